/*
 * Runs the program and the library on the same input and compares what they give, byte for byte.
 * Both sides end in a result of status, output and error text, and a whole formula can be turned
 * into one text through the library's queries, so that two handles compare as two buffers. A
 * failed check is counted and the test goes on, until run_cases() turns the count into an exit
 * status; a broken set-up aborts instead. Program runs use fixed file names in the current
 * directory, so they must not overlap, and work_in_temp_dir() belongs before them.
 */
#include "api_support.h"

#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

/* ------------------------------------------------------------------------
 * Bytes */

static void *checked(void *p) {
  if (p == NULL) {
    fprintf(stderr, "test support: out of memory\n");
    abort();
  }
  return p;
}

/* Keeps a zero byte after the contents that size does not count, so data can be used as a C
   string. Appending nothing to an empty buffer thus gives "" instead of NULL, which other
   functions here use. The data must not lie in b itself, as realloc() may move it. */
void buffer_append(buffer *b, const void *data, size_t size) {
  if (b->size + size + 1 > b->capacity) {
    /* Doubles from 256 until the contents and the zero byte fit: 200 bytes held and 400 added need
       601, so the capacity becomes 1024. */
    size_t capacity = b->capacity != 0 ? b->capacity : 256;
    while (b->size + size + 1 > capacity) capacity *= 2;
    b->data = checked(realloc(b->data, capacity));
    b->capacity = capacity;
  }
  if (size != 0) memcpy(b->data + b->size, data, size);
  b->size += size;
  b->data[b->size] = '\0';
}

void buffer_append_text(buffer *b, const char *text) { buffer_append(b, text, strlen(text)); }

void buffer_printf(buffer *b, const char *format, ...) {
  va_list args;
  int length;
  char small[256];
  va_start(args, format);
  /* vsnprintf() returns the full length even when it cuts the text, so this first try also
     measures: 255 characters fit, 256 go to the heap. */
  length = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) abort();
  if ((size_t)length < sizeof small) {
    buffer_append(b, small, (size_t)length);
  } else {
    char *large = checked(malloc((size_t)length + 1));
    /* The first pass used up the argument list, so it has to be started again. */
    va_start(args, format);
    vsnprintf(large, (size_t)length + 1, format, args);
    va_end(args);
    buffer_append(b, large, (size_t)length);
    free(large);
  }
}

/* Leaves an empty buffer that can be filled again. */
void buffer_free(buffer *b) {
  free(b->data);
  b->data = NULL;
  b->size = b->capacity = 0;
}

/* An append in the form of a write callback, with the buffer as its state. It has no failure to
   return, since running out of memory aborts. */
int buffer_write(void *state, const void *data, size_t size) {
  buffer_append(state, data, size);
  return 0;
}

/* ------------------------------------------------------------------------
 * Files */

void work_in_temp_dir(void) {
  const char *base = getenv("TMPDIR");
  buffer pattern = {0};
  buffer_printf(&pattern, "%s/qcirfmt-api-XXXXXX", base != NULL ? base : "/tmp");
  /* mkdtemp() writes the chosen name into the pattern itself, so the same bytes then serve
     chdir(). Relative paths used later land in this directory. */
  if (mkdtemp(pattern.data) == NULL || chdir(pattern.data) != 0) {
    perror(pattern.data);
    abort();
  }
  buffer_free(&pattern);
}

void write_file(const char *path, const void *data, size_t size) {
  FILE *file = fopen(path, "wb");
  /* fclose() is checked too, because buffered bytes may fail to reach the disk only then. */
  if (file == NULL || fwrite(data, 1, size, file) != size || fclose(file) != 0) {
    perror(path);
    abort();
  }
}

void write_text(const char *path, const char *text) { write_file(path, text, strlen(text)); }

void write_gzip(const char *path, const void *data, size_t size) {
  gzFile file = gzopen(path, "wb");
  /* gzwrite() returns 0 on error, so an empty write is left out rather than judged by its return
     value. gzclose() writes the rest of the stream and can fail as well. */
  if (file == NULL || (size != 0 && gzwrite(file, data, (unsigned)size) != (int)size) || gzclose(file) != Z_OK) {
    fprintf(stderr, "cannot write %s\n", path);
    abort();
  }
}

static buffer read_stream(FILE *file) {
  buffer b = {0};
  char chunk[65536];
  size_t n;
  /* Gives an empty file the text "" instead of a NULL pointer. */
  buffer_append(&b, "", 0);
  while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) buffer_append(&b, chunk, n);
  return b;
}

buffer read_file(const char *path) {
  FILE *file = fopen(path, "rb");
  buffer b;
  if (file == NULL) {
    perror(path);
    abort();
  }
  b = read_stream(file);
  fclose(file);
  return b;
}

/* Takes over a file just written: reads it from its start and closes it, so the caller must not
   use it again. For a file from tmpfile() closing also deletes it. */
buffer read_back(FILE *file) {
  buffer b;
  rewind(file);
  b = read_stream(file);
  fclose(file);
  return b;
}

/* ------------------------------------------------------------------------
 * Formulas */

/* A small generator of its own, so that every platform makes the same. */
static unsigned long next_random(unsigned long *state) {
  *state = (*state * 1103515245ul + 12345ul) & 0x7ffffffful;
  /* The low bits of such a generator repeat after few steps, so they are dropped; callers take
     small remainders. From state 1 the next state is 1103527590 and the result 4310654. */
  return *state >> 8;
}

/* Appends a formula that depends on seed and gates alone. There must be at least one gate, since
   the output is the last one. Each gate refers only to v0 to v7 and to gates before it. */
void generate_formula(buffer *b, unsigned long seed, long gates) {
  static const char *const kinds[] = {"and", "or", "xor", "ite"};
  static const int arity[] = {3, 2, 2, 3};
  unsigned long state = seed;
  long i;
  int j;
  /* The header's number counts the eight variables and the gates. */
  buffer_printf(b, "#QCIR-G14 %ld\nforall(v0, v1, v2, v3)\nexists(v4, v5, v6, v7)\noutput(-g%ld)\n", gates + 8,
                gates - 1);
  for (i = 0; i < gates; ++i) {
    const unsigned long r = next_random(&state);
    const int kind = (int)(r % 4);
    buffer_printf(b, "g%ld = %s(", i, kinds[kind]);
    /* And and or get up to two literals more than their base of three, while xor and ite keep
       their fixed arity. With r = 20 the kind is 0, and 20 / 4 % 3 adds 2, so the and has five. */
    for (j = 0; j < arity[kind] + (kind < 2 ? (int)(r / 4 % 3) : 0); ++j) {
      const unsigned long s = next_random(&state);
      const char *sign = s % 2 != 0 ? "-" : "";
      /* The first literal is the gate just before, which chains all gates to the output, so none
         is left out of the formula. Of the others about one in five is a variable: s = 35 gives
         "-v1". */
      if (j == 0 && i > 0)
        buffer_printf(b, "%sg%ld", sign, i - 1);
      else if (i == 0 || s % 5 == 0)
        buffer_printf(b, "%sv%lu", sign, s / 2 % 8);
      else
        buffer_printf(b, "%sg%lu", sign, s / 2 % (unsigned long)i);
      if (j + 1 < arity[kind] + (kind < 2 ? (int)(r / 4 % 3) : 0)) buffer_append_text(b, ", ");
    }
    buffer_append_text(b, ")\n");
  }
}

/* ------------------------------------------------------------------------
 * The program */

/* The program ends without freeing its formula, by design; a leak check
 * there would report it. */
static void program_environment(void) {
  static int done;
  const char *options = getenv("ASAN_OPTIONS");
  buffer value = {0};
  /* The environment is inherited by later children, so it is set once; a second pass would append
     the option again. */
  if (done) return;
  done = 1;
  if (options != NULL && *options != '\0') buffer_printf(&value, "%s:", options);
  /* Placed last because a later setting overrides an earlier one in this list. */
  buffer_append_text(&value, "detect_leaks=0");
  setenv("ASAN_OPTIONS", value.data, 1);
  buffer_free(&value);
}

/* Runs the program in a child and waits for it. A NULL stdin_path means empty input, a NULL
   stdout_path means that the output is captured in the result, and a limit of 0 means none. The
   caller frees the result. */
static result run(const char *const *args, const char *stdin_path, const char *stdout_path,
                  long long address_space_limit) {
  static const char out_path[] = ".program.out", err_path[] = ".program.err";
  const char *argv[64];
  size_t n = 0;
  pid_t pid;
  int wstatus = 0;
  result r = {{0}, {0}, 0};
  program_environment();
  /* The array holds the program's name, up to 62 arguments and the closing NULL. */
  argv[n++] = "qcirfmt";
  while (*args != NULL && n < 63) argv[n++] = *args++;
  argv[n] = NULL;
  fflush(NULL);
  pid = fork();
  if (pid < 0) {
    perror("fork");
    abort();
  }
  if (pid == 0) {
    const int in = open(stdin_path != NULL ? stdin_path : "/dev/null", O_RDONLY);
    const int out = open(stdout_path != NULL ? stdout_path : out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    /* The child leaves by _exit(), so that it neither runs the test's exit handlers nor flushes
       its copied buffers. Status 126 stands for a failed set-up and 127 for a failed exec. */
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    if (address_space_limit > 0) {
      struct rlimit limit;
      getrlimit(RLIMIT_AS, &limit);
      /* Only the soft limit is lowered, and only in the child; it stays in force across execv(). */
      limit.rlim_cur = (rlim_t)address_space_limit;
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    execv(QCIRFMT_PATH, (char *const *)argv);
    _exit(127);
  }
  if (waitpid(pid, &wstatus, 0) != pid) abort();
  /* A death by signal becomes 128 plus its number, as in a shell: signal 11 gives 139. */
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  if (stdout_path == NULL) {
    r.out = read_file(out_path);
    unlink(out_path);
  } else {
    /* The output went to the caller's file, so the result holds "" here. */
    buffer_append(&r.out, "", 0);
  }
  r.err = read_file(err_path);
  unlink(err_path);
  return r;
}

result run_program_with(const char *const *args, const char *stdin_path, const char *stdout_path) {
  return run(args, stdin_path, stdout_path, 0);
}

result run_program_limited(const char *const *args, long long address_space_limit) {
  return run(args, NULL, NULL, address_space_limit);
}

const char *mode_option(const char *mode) {
  if (strcmp(mode, "cnf") == 0) return "-c";
  if (strcmp(mode, "neg") == 0) return "-cn";
  return "-v"; /* changes nothing, and keeps the argument list one long */
}

/* Writes through a temporary file and returns the outcome in the form of a program run, with the
   library's message and a newline as its standard error when the write fails. */
result library_write(qcirfmt *q, const char *mode) {
  result r = {{0}, {0}, 0};
  FILE *out = tmpfile();
  if (out == NULL) abort();
  if (strcmp(mode, "qcir") == 0)
    r.status = qcirfmt_write_qcir(q, out);
  else
    r.status = qcirfmt_write_qdimacs(q, out, strcmp(mode, "neg") == 0);
  r.out = read_back(out);
  buffer_append(&r.err, "", 0);
  if (r.status != 0) buffer_printf(&r.err, "%s\n", qcirfmt_error(q));
  return r;
}

/* After a failed read nothing is written: the read's status and message make the result, with
   empty output. */
result library_result(qcirfmt *q, int read_status, const char *mode) {
  result r = {{0}, {0}, 0};
  if (read_status == 0) return library_write(q, mode);
  r.status = read_status;
  buffer_append(&r.out, "", 0);
  buffer_printf(&r.err, "%s\n", qcirfmt_error(q));
  return r;
}

void result_free(result *r) {
  buffer_free(&r->out);
  buffer_free(&r->err);
}

/* ------------------------------------------------------------------------
 * Formulas compared whole */

const char *const modes[3] = {"qcir", "cnf", "neg"};

/* Hands out at most chunk bytes a call, and no more than size. Ten bytes in chunks of 4 come as 4,
   4, 2 and then 0, or -1 at the end if fail_at_end is set. A chunk of 0 would look like the end of
   the data. */
long feed_read(void *state, void *into, size_t size) {
  feed *f = state;
  size_t n = f->size - f->at;
  if (n == 0) return f->fail_at_end ? -1 : 0;
  if (n > f->chunk) n = f->chunk;
  if (n > size) n = size;
  memcpy(into, f->data + f->at, n);
  f->at += n;
  return (long)n;
}

int read_fed(qcirfmt *q, const char *name, const char *data, size_t size, size_t chunk) {
  /* Lives on the stack, so the reader's state is valid only during the call below. */
  feed f;
  f.data = data;
  f.size = size;
  f.at = 0;
  f.chunk = chunk;
  f.fail_at_end = 0;
  return qcirfmt_read_function(q, name, feed_read, &f);
}


/* The value of a name that is a number as the name table keeps them:
 * decimal digits below 2^31, no leading zero but in "0"; -1 otherwise. */
static long name_number(const char *name) {
  long value = 0;
  size_t i, length = strlen(name);
  /* The largest accepted value, 2147483647, has ten digits. "0" passes, "07" does not. */
  if (length == 0 || length > 10 || (name[0] == '0' && length > 1)) return -1;
  for (i = 0; i < length; ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    value = 10 * value + (name[i] - '0');
  }
  return value < 2147483648L ? value : -1;
}

/* The bulk views against the per-id calls: each defined gate once, with
 * its kind, and its literals where qcirfmt_gate_literals has them, one gate
 * after the other in the pool; the numbers against the names. */
static void check_views(qcirfmt *q) {
  const int *ids = qcirfmt_gate_ids(q), *pool = qcirfmt_gate_pool(q);
  const unsigned char *kinds = qcirfmt_gate_kinds(q);
  const size_t *starts = qcirfmt_gate_starts(q);
  const size_t n = qcirfmt_gates(q);
  const int max = qcirfmt_max_id(q);
  /* One flag for each id from 0 to max, to catch a gate listed twice. */
  char *seen = calloc((size_t)max + 1, 1);
  size_t k, defined = 0;
  int id;
  CHECK(seen != NULL);
  /* The ids just outside the range must have no number. */
  CHECK(qcirfmt_number(q, 0) == -1 && qcirfmt_number(q, max + 1) == -1);
  for (id = 1; id <= max && seen != NULL; ++id) {
    CHECK_INT(qcirfmt_number(q, id), name_number(qcirfmt_name(q, id)));
    defined += qcirfmt_gate_kind(q, id) >= 0;
  }
  CHECK_INT(defined, n);
  /* Missing views are accepted only if all four are missing and the formula has no ids. */
  if (ids == NULL || kinds == NULL || starts == NULL || pool == NULL) {
    CHECK(ids == NULL && kinds == NULL && starts == NULL && pool == NULL && max == 0);
    free(seen);
    return;
  }
  CHECK_INT(starts[0], 0);
  for (k = 0; k < n && seen != NULL; ++k) {
    const int gate = ids[k];
    /* With n gates defined, n entries and none repeated, the list holds each defined gate exactly
       once. */
    CHECK(gate >= 1 && gate <= max && !seen[gate]);
    /* The check above does not end the loop, so a bad id must stop here before it indexes seen. */
    if (gate < 1 || gate > max) break;
    seen[gate] = 1;
    CHECK_INT(kinds[k], qcirfmt_gate_kind(q, gate));
    /* starts has n + 1 entries; the last one closes the last gate. */
    CHECK_INT(starts[k + 1] - starts[k], qcirfmt_gate_size(q, gate));
    /* The pointers must be equal, not just the literals. A gate without literals has nothing to
       point at and is passed over. */
    CHECK(starts[k + 1] == starts[k] || pool + starts[k] == qcirfmt_gate_literals(q, gate));
  }
  free(seen);
}

/* Equal dumps mean that the queries made here answered alike. The views are checked on the way, so
   a call can also add to failures. */
buffer dump_by_id(qcirfmt *q) {
  buffer b = {0};
  const int max = qcirfmt_max_id(q);
  size_t i, j;
  int id, status;
  buffer_printf(&b, "max_id %d output %d variables %lu gates %lu blocks %lu\n", max, qcirfmt_output(q),
                (unsigned long)qcirfmt_variables(q), (unsigned long)qcirfmt_gates(q),
                (unsigned long)qcirfmt_blocks(q));
  for (i = 0; i < qcirfmt_blocks(q); ++i) {
    const int *vars = qcirfmt_block_variables(q, i);
    buffer_printf(&b, "block %d:", qcirfmt_block_quantifier(q, i));
    for (j = 0; j < qcirfmt_block_size(q, i); ++j) buffer_printf(&b, " %d", vars[j]);
    buffer_append_text(&b, "\n");
  }
  for (id = 1; id <= max; ++id) {
    const int *lits = qcirfmt_gate_literals(q, id);
    buffer_printf(&b, "%d %s var %d kind %d:", id, qcirfmt_name(q, id), qcirfmt_is_variable(q, id),
                  qcirfmt_gate_kind(q, id));
    for (j = 0; j < qcirfmt_gate_size(q, id); ++j) buffer_printf(&b, " %d", lits[j]);
    buffer_printf(&b, " number %ld\n", qcirfmt_number(q, id));
  }
  check_views(q);
  buffer_append_text(&b, "defined:");
  for (i = 0; i < qcirfmt_gates(q); ++i) buffer_printf(&b, " %d", qcirfmt_gate_ids(q)[i]);
  /* Called before the print, since C leaves the order of evaluating arguments open and the error
     calls must come after the check. */
  status = qcirfmt_check(q);
  buffer_printf(&b, "\ncheck: status %d kind %d %s\n", status, qcirfmt_error_kind(q), qcirfmt_error(q));
  return b;
}

/* Works out each variable's block, binder and level from the blocks and gates, then compares them
   with the library's direct answers. */
void check_bindings(qcirfmt *q) {
  const int max = qcirfmt_max_id(q);
  size_t counts[6] = {0}, i, j;
  /* Indexed from 0 to max + 1, hence two more than max. */
  long *block = malloc(((size_t)max + 2) * sizeof *block), level = 0;
  int *binder = malloc(((size_t)max + 2) * sizeof *binder), id, kind, last = -1;
  /* The extra element keeps the size above zero when there are no blocks. */
  long *levels = malloc((qcirfmt_blocks(q) + 1) * sizeof *levels);
  if (block == NULL || binder == NULL || levels == NULL) abort();
  for (id = 0; id <= max + 1; ++id) block[id] = -1, binder[id] = 0;
  for (i = 0; i < qcirfmt_blocks(q); ++i) {
    const int quantifier = qcirfmt_block_quantifier(q, i);
    /* Neighbouring blocks of one quantifier share a level, and a free block has level 0 without
       breaking the run: exists, free, exists, forall give 1, 0, 1, 2. */
    if (quantifier != QCIRFMT_FREE && quantifier != last) ++level;
    if (quantifier != QCIRFMT_FREE) last = quantifier;
    levels[i] = quantifier == QCIRFMT_FREE ? 0 : level;
    for (j = 0; j < qcirfmt_block_size(q, i); ++j) block[qcirfmt_block_variables(q, i)[j]] = (long)i;
  }
  for (id = 1; id <= max; ++id) {
    kind = qcirfmt_gate_kind(q, id);
    if (kind >= 0) ++counts[kind];
    /* Literal 0 of a quantified gate is its body; the variables it binds follow from index 1. */
    if (kind == QCIRFMT_FORALL_GATE || kind == QCIRFMT_EXISTS_GATE)
      for (j = 1; j < qcirfmt_gate_size(q, id); ++j) binder[qcirfmt_gate_literals(q, id)[j]] = id;
  }
  for (kind = -1; kind <= 6; ++kind)
    CHECK_INT(qcirfmt_gate_count(q, kind), kind >= 0 && kind < 6 ? counts[kind] : 0);
  /* Starts at -1 and ends at max + 1 to include ids out of range. The range tests come first in
     each condition below, so the arrays are not read there. */
  for (id = -1; id <= max + 1; ++id) {
    const int bound = id >= 1 && id <= max && (block[id] >= 0 || binder[id] != 0);
    /* A block decides before a binding gate does. */
    const int quantifier = !bound                          ? -1
                           : block[id] >= 0               ? qcirfmt_block_quantifier(q, (size_t)block[id])
                           : qcirfmt_gate_kind(q, binder[id]) == QCIRFMT_FORALL_GATE ? QCIRFMT_FORALL
                                                                                    : QCIRFMT_EXISTS;
    const int in_range = id >= 1 && id <= max;
    /* Puts the id into the message of a check that fails below. */
    context("bindings of id %d", id);
    CHECK_INT(qcirfmt_is_variable(q, id), bound);
    CHECK_INT(qcirfmt_variable_block(q, id), in_range ? block[id] : -1);
    CHECK_INT(qcirfmt_variable_binder(q, id), in_range ? binder[id] : 0);
    CHECK_INT(qcirfmt_variable_quantifier(q, id), quantifier);
    CHECK_INT(qcirfmt_variable_level(q, id), in_range && block[id] >= 0 ? levels[block[id]] : -1);
  }
  context("%s", "");
  free(block);
  free(binder);
  free(levels);
}

/* Adds the output of all three write modes to the dump, with status and message, so that a failed
   write is compared too. */
buffer everything(qcirfmt *q) {
  buffer b = dump_by_id(q);
  size_t i;
  for (i = 0; i < 3; ++i) {
    result r = library_write(q, modes[i]);
    buffer_printf(&b, "%s: status %d\n", modes[i], r.status);
    buffer_append(&b, r.out.data, r.out.size);
    buffer_append(&b, r.err.data, r.err.size);
    result_free(&r);
  }
  return b;
}

buffer read_and_describe(qcirfmt *q, int status) {
  buffer b = {0}, rest;
  /* The read's message is taken first, because the calls in everything() may replace it. */
  buffer_printf(&b, "read: status %d, message \"%s\"\n", status, qcirfmt_error(q));
  rest = everything(q);
  buffer_append(&b, rest.data, rest.size);
  buffer_free(&rest);
  return b;
}

/* ------------------------------------------------------------------------
 * Checks */

int failures;
/* Added to each failure message until it is set again; longer texts are cut to fit. */
static char context_text[512];

void context(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(context_text, sizeof context_text, format, args);
  va_end(args);
}

/* Counts and prints, then returns, so code after a failed check must still cope with the bad
   value. */
static void failed(const char *file, int line, const char *what) {
  ++failures;
  fprintf(stderr, "%s:%d: check failed: %s", file, line, what);
  if (context_text[0] != '\0') fprintf(stderr, " [%s]", context_text);
  fputc('\n', stderr);
}

void check(int ok, const char *file, int line, const char *what) {
  if (!ok) failed(file, line, what);
}

void check_int(long long a, long long b, const char *file, int line, const char *what) {
  if (a == b) return;
  failed(file, line, what);
  fprintf(stderr, "  %lld != %lld\n", a, b);
}

/* Shows a text with its bytes escaped, at most limit of them. */
static void show(const char *label, const char *text, size_t size) {
  size_t i;
  fprintf(stderr, "  %s (%lu bytes): \"", label, (unsigned long)size);
  for (i = 0; i < size && i < 600; ++i) {
    /* Unsigned, so that bytes from 128 up do not turn negative and print as longer escapes. */
    const unsigned char c = (unsigned char)text[i];
    if (c == '\n')
      fputs("\\n", stderr);
    else if (c < 32 || c >= 127 || c == '"' || c == '\\')
      fprintf(stderr, "\\x%02x", c);
    else
      fputc(c, stderr);
  }
  /* If the loop stopped at 600 bytes, dots after the quote tell that the text goes on. */
  fputs(i < size ? "\"...\n" : "\"\n", stderr);
}

void check_bytes(const char *a, size_t a_size, const char *b, size_t b_size, const char *file, int line,
                 const char *what) {
  /* An empty side may be a NULL pointer, which memcmp() must not be given. */
  if (a_size == b_size && (a_size == 0 || memcmp(a, b, a_size) == 0)) return;
  failed(file, line, what);
  show("left", a, a_size);
  show("right", b, b_size);
}

/* Two NULLs are equal, and a NULL differs from every text, even an empty one. */
void check_text_at(const char *a, const char *b, const char *file, int line, const char *what) {
  if (a == NULL || b == NULL) {
    if (a != b) failed(file, line, what);
    if (a != b) fprintf(stderr, "  %s != %s\n", a != NULL ? a : "NULL", b != NULL ? b : "NULL");
    return;
  }
  check_bytes(a, strlen(a), b, strlen(b), file, line, what);
}

/* The three parts are checked separately, so one pair of results can count as up to three
   failures. */
void check_result(const result *a, const result *b, const char *file, int line) {
  check_int(a->status, b->status, file, line, "status");
  check_bytes(a->out.data, a->out.size, b->out.data, b->out.size, file, line, "standard output");
  check_bytes(a->err.data, a->err.size, b->err.data, b->err.size, file, line, "standard error");
}

/* ------------------------------------------------------------------------
 * Cases */

int run_cases(const test_case *cases, size_t count, int argc, char **argv) {
  size_t i;
  int ran = 0, skipped = 0;
  for (i = 0; i < count; ++i) {
    /* The count before the case tells whether this one failed; a failure outweighs a skip in the
       printed word. */
    const int before = failures;
    int status;
    /* An argument selects the case of exactly that name. */
    if (argc > 1 && strcmp(argv[1], cases[i].name) != 0) continue;
    context("%s", "");
    status = cases[i].run();
    ++ran;
    if (status == SKIPPED) ++skipped;
    printf("%s: %s\n", cases[i].name, failures != before ? "FAILED" : status == SKIPPED ? "skipped" : "ok");
    fflush(stdout);
  }
  if (ran == 0) {
    fprintf(stderr, "no case named %s; the cases:", argv[1]);
    for (i = 0; i < count; ++i) fprintf(stderr, " %s", cases[i].name);
    fputc('\n', stderr);
    return 2;
  }
  if (failures != 0) {
    printf("%d checks failed\n", failures);
    return 1;
  }
  /* Skipped only if every case that ran was skipped; one that passed makes the whole run 0. */
  return skipped == ran ? SKIPPED : 0;
}

/* Tells whether the tests themselves are built with a sanitizer. The __has_feature test is nested
   because a compiler without it could not parse the call in the same condition. */
int sanitized(void) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return 1;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  return 1;
#else
  return 0;
#endif
#else
  return 0;
#endif
}
