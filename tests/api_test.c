/* The library through its C interface, as a C99 client sees it: every
 * error as a status and a message, those of the program on the same input;
 * several formulas in one process; inspection; building that reads back;
 * the reader fed by a function; progress; and running out of memory.
 *
 *   api_test [CASE]
 *
 * runs the named case, or all of them. Each case works in a fresh
 * directory and frees every handle it makes, so that a leak check at exit
 * finds what the library leaks. */
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "api_support.h"
#include "qcirfmt.h"

#define COUNT(array) (sizeof(array) / sizeof((array)[0]))

/* ------------------------------------------------------------------------
 * Inputs */

typedef struct {
  const char *name;
  const char *text;
  size_t size; /* 0: strlen(text) */
} input;

static size_t input_size(const input *in) { return in->size != 0 ? in->size : strlen(in->text); }

static const char and_text[] = "#QCIR-G14\nexists(x, y)\noutput(g)\ng = and(x, -y)\n";
/* Numbered names beside names that only look like numbers. Ids: 1 1, 0 2,
 * x1 3, 2147483647 4, 01 5, 5 6, 2147483648 7, 00 8. */
static const char numbered_text[] =
    "#QCIR-G14\nexists(1, 0, x1)\nforall(2147483647, 01)\noutput(5)\n5 = and(1, -0, 2147483648, 00)\n"
    "2147483648 = or(x1, -2147483647, 01)\n00 = xor(1, 0)\n";

/* Every class of error the reader and the writers report, and formulas
 * that convert, as the command-line tests have them. */
static const input program_inputs[] = {
    /* Status 1: a byte that starts no token. */
    {"crlf_line_ends", "#QCIR-G14\r\noutput(x)\r\n", 0},
    {"nul_byte", "#QCIR-G14\nexists(x\0)\n", 21},
    {"high_byte", "#QCIR-G14\nexists(\xc3\xa9)\n", 0},
    {"comment_after_a_statement", "#QCIR-G14\nexists(x) # x\noutput(x)\n", 0},
    /* Status 100: syntax. */
    {"empty_input", "", 0},
    {"no_final_newline", "#QCIR-G14\noutput(x)", 0},
    {"empty_first_line", "\n#QCIR-G14\noutput(x)\n", 0},
    {"two_outputs", "#QCIR-G14\noutput(x, y)\n", 0},
    {"gate_before_output", "#QCIR-G14\ng = and()\noutput(g)\n", 0},
    {"header_number_out_of_range", "#QCIR-G14 99999999999999999999\n", 0},
    {"ite_with_two_operands", "#QCIR-G14\noutput(g)\ng = ite(a, b)\n", 0},
    /* Status 100: names. */
    {"variable_declared_twice", "#QCIR-G14\nexists(x, y)\nforall(x)\n", 0},
    {"bound_variable_used_before", "#QCIR-G14\noutput(g)\ng = and(z)\nh = forall(z; g)\n", 0},
    {"gate_named_like_a_variable", "#QCIR-G14\nexists(x)\noutput(x)\nx = and()\n", 0},
    {"gate_defined_twice", "#QCIR-G14\noutput(g)\ng = and()\ng = and()\n", 0},
    {"gate_error_before_syntax_error", "#QCIR-G14\nexists(x)\noutput(g)\ng = and(x)\ng = or(x)\nh = and(x, .)\n", 0},
    {"gate_error_before_unrecognized_byte", "#QCIR-G14\nexists(x)\noutput(g)\ng = and(x)\nx = or(g)\n.\n", 0},
    /* Status 100 from the writers, after what they wrote before. */
    {"cycle", "#QCIR-G14\nexists(x)\noutput(g1)\ng1 = and(x, g2)\ng2 = or(-g1)\n", 0},
    {"undefined_gate", "#QCIR-G14\nexists(x)\noutput(g1)\ng1 = and(g2, g3)\ng2 = and(x)\ng3 = or(missing)\n", 0},
    {"undefined_output", "#QCIR-G14\noutput(x)\n", 0},
    {"quantified_gate", "#QCIR-G14\nexists(x)\noutput(g)\ng = and(x, n)\nn = forall(z; x)\n", 0},
    /* Formulas that convert. */
    {"and_gate", and_text, 0},
    {"unreachable_faults_ignored", "#QCIR-G14\nexists(x)\noutput(x)\na = and(b)\nb = and(a)\nc = and(nowhere)\n", 0},
    {"numbered_names", numbered_text, 0},
    {"blocks_and_empty_gates",
     "#QCIR-G14\nfree(a)\nexists()\nexists(b)\nforall(c)\noutput(top)\ntop = and(e0, o0, a, a, -u)\ne0 = and()\n"
     "o0 = or()\nu = xor(b, c)\ndead = ite(a, b, c)\n",
     0},
};

/* The inspection fixture: every kind of block and gate, a bound variable,
 * a gate used before its definition and one the output does not reach.
 * Ids: f 1, x 2, y 3, u 4, top 5, a 6, q 7, i 8, o 9, z 10, a2 11, dead 12. */
static const char fixture[] =
    "#QCIR-G14 12\n"
    "free(f)\n"
    "exists(x, y)\n"
    "forall(u)\n"
    "exists()\n"
    "output(-top)\n"
    "top = or(a, -q, i)\n"
    "a = and(x, -y, +f)\n"
    "i = ite(u, o, -a)\n"
    "o = xor(y, u)\n"
    "q = exists(z; a2)\n"
    "a2 = and(z, -x)\n"
    "dead = or(top)\n";

/* ------------------------------------------------------------------------
 * Formulas compared whole */

static const char *const kind_names[] = {"and", "or", "xor", "ite", "forall", "exists"};

static void put_literal_by_name(buffer *b, qcirfmt *q, int literal) {
  const char *name = qcirfmt_name(q, literal < 0 ? -literal : literal);
  buffer_printf(b, " %s%s", literal < 0 ? "-" : "", name != NULL ? name : "?");
}

/* The formula by names, for formulas whose ids differ: the prefix, the
 * output and the gates the output depends on in the writers' order. */
static buffer dump_by_name(qcirfmt *q) {
  buffer b = {0};
  const int *order = NULL;
  size_t count = 0, i, j;
  const int status = qcirfmt_order(q, &order, &count);
  buffer_printf(&b, "variables %lu blocks %lu output", (unsigned long)qcirfmt_variables(q),
                (unsigned long)qcirfmt_blocks(q));
  put_literal_by_name(&b, q, qcirfmt_output(q));
  buffer_printf(&b, "\norder status %d\n", status);
  for (i = 0; i < qcirfmt_blocks(q); ++i) {
    const int *vars = qcirfmt_block_variables(q, i);
    buffer_printf(&b, "block %d:", qcirfmt_block_quantifier(q, i));
    for (j = 0; j < qcirfmt_block_size(q, i); ++j) put_literal_by_name(&b, q, vars[j]);
    buffer_append_text(&b, "\n");
  }
  for (i = 0; i < count; ++i) {
    const int *lits = qcirfmt_gate_literals(q, order[i]);
    buffer_printf(&b, "%s = %s(", qcirfmt_name(q, order[i]), kind_names[qcirfmt_gate_kind(q, order[i])]);
    for (j = 0; j < qcirfmt_gate_size(q, order[i]); ++j) put_literal_by_name(&b, q, lits[j]);
    buffer_append_text(&b, ")\n");
  }
  return b;
}

/* ------------------------------------------------------------------------
 * Errors as values, as the program reports them */

/* The input read from a file, plain and gzip-compressed, from memory, and
 * through a function as standard input, in every mode, against the
 * program on the file and on standard input. */
static void compare_with_program(const input *in) {
  const size_t size = input_size(in);
  buffer packed;
  size_t m;
  write_file("in.qcir", in->text, size);
  write_gzip("in.qcir.gz", in->text, size);
  packed = read_file("in.qcir.gz");
  for (m = 0; m < COUNT(modes); ++m) {
    result from_file = run_program(mode_option(modes[m]), "in.qcir");
    result from_stdin = run_program_with((const char *const[]){mode_option(modes[m]), NULL}, "in.qcir", NULL);
    result gz = run_program(mode_option(modes[m]), "in.qcir.gz");
    qcirfmt *q = qcirfmt_new();
    result r;
    CHECK(q != NULL);
    /* The gzip file says so only in the messages that name it. */
    context("%s, %s, program on the gzip file", in->name, modes[m]);
    if (from_file.err.size > 8 && strncmp(from_file.err.data, "in.qcir:", 8) == 0) {
      buffer renamed = {0};
      buffer_printf(&renamed, "in.qcir.gz:%s", from_file.err.data + 8);
      CHECK_BUFFER(gz.err, renamed);
      buffer_free(&renamed);
    } else {
      CHECK_BUFFER(gz.err, from_file.err);
    }
    CHECK_BUFFER(gz.out, from_file.out);
    CHECK_INT(gz.status, from_file.status);

    context("%s, %s, qcirfmt_read_path", in->name, modes[m]);
    r = library_result(q, qcirfmt_read_path(q, "in.qcir"), modes[m]);
    CHECK_RESULT(&r, &from_file);
    result_free(&r);
    /* The gates in order fail where the QCIR-G14 writer fails, and so. */
    if (m == 0 && qcirfmt_read_path(q, "in.qcir") == 0) {
      const int *ids;
      size_t count;
      buffer message = {0};
      const int status = qcirfmt_order(q, &ids, &count);
      if (status != 0) buffer_printf(&message, "%s\n", qcirfmt_error(q));
      context("%s, qcirfmt_order", in->name);
      CHECK_INT(status, from_file.status);
      CHECK_TEXT(message.data != NULL ? message.data : "", from_file.err.data);
      buffer_free(&message);
    }

    context("%s, %s, qcirfmt_read_path of the gzip file", in->name, modes[m]);
    r = library_result(q, qcirfmt_read_path(q, "in.qcir.gz"), modes[m]);
    CHECK_RESULT(&r, &gz);
    result_free(&r);

    context("%s, %s, qcirfmt_read_memory", in->name, modes[m]);
    r = library_result(q, qcirfmt_read_memory(q, "in.qcir", in->text, size), modes[m]);
    CHECK_RESULT(&r, &from_file);
    result_free(&r);

    context("%s, %s, qcirfmt_read_memory of gzip data", in->name, modes[m]);
    r = library_result(q, qcirfmt_read_memory(q, "in.qcir", packed.data, packed.size), modes[m]);
    CHECK_RESULT(&r, &from_file);
    result_free(&r);

    context("%s, %s, qcirfmt_read_function against standard input", in->name, modes[m]);
    r = library_result(q, read_fed(q, "-", in->text, size, 4096), modes[m]);
    CHECK_RESULT(&r, &from_stdin);
    result_free(&r);

    qcirfmt_delete(q);
    result_free(&from_file);
    result_free(&from_stdin);
    result_free(&gz);
  }
  buffer_free(&packed);
  context("%s", "");
}

static int program_errors(void) {
  size_t i;
  work_in_temp_dir();
  for (i = 0; i < COUNT(program_inputs); ++i) compare_with_program(&program_inputs[i]);
  return 0;
}

/* An input that cannot be read: the library's read against the program's
 * run with the same argument and standard input. */
static void compare_unreadable(const char *what, const char *path, const char *stdin_path, int read_status,
                               qcirfmt *q) {
  result program = run_program_with((const char *const[]){"-c", path, NULL}, stdin_path, NULL);
  result r = library_result(q, read_status, "cnf");
  context("%s", what);
  CHECK_RESULT(&r, &program);
  CHECK_INT(program.status, 100);
  CHECK_INT(qcirfmt_max_id(q), 0);
  result_free(&r);
  result_free(&program);
  context("%s", "");
}

static void holds_good(qcirfmt *q, const buffer *packed) {
  CHECK_INT(qcirfmt_read_memory(q, "good.qcir.gz", packed->data, packed->size), 0);
  CHECK_INT(qcirfmt_gates(q), 1);
}

static int read_errors(void) {
  static const char formula[] = "#QCIR-G14\nexists(x)\noutput(g)\ng = and(x)\n";
  qcirfmt *q = qcirfmt_new();
  buffer packed, corrupt, cut;
  size_t i;
  feed failing;
  work_in_temp_dir();
  write_gzip("good.qcir.gz", formula, strlen(formula));
  packed = read_file("good.qcir.gz");
  corrupt = read_file("good.qcir.gz");
  for (i = 10; i + 8 < corrupt.size; ++i) corrupt.data[i] = (char)(corrupt.data[i] ^ 0x5a);
  write_file("corrupt.qcir.gz", corrupt.data, corrupt.size);
  cut = read_file("good.qcir.gz");
  cut.size /= 2;
  write_file("cut.qcir.gz", cut.data, cut.size);

  /* Each failing read comes after a good one: the handle then holds no
   * formula. */
  holds_good(q, &packed);
  compare_unreadable("missing file", "missing.qcir", NULL, qcirfmt_read_path(q, "missing.qcir"), q);
  holds_good(q, &packed);
  compare_unreadable("directory", ".", NULL, qcirfmt_read_path(q, "."), q);
  holds_good(q, &packed);
  compare_unreadable("corrupt gzip file", "corrupt.qcir.gz", NULL, qcirfmt_read_path(q, "corrupt.qcir.gz"), q);
  holds_good(q, &packed);
  compare_unreadable("gzip file cut short", "cut.qcir.gz", NULL, qcirfmt_read_path(q, "cut.qcir.gz"), q);
  holds_good(q, &packed);
  compare_unreadable("corrupt gzip data in memory", "corrupt.qcir.gz", NULL,
                     qcirfmt_read_memory(q, "corrupt.qcir.gz", corrupt.data, corrupt.size), q);
  holds_good(q, &packed);
  compare_unreadable("gzip data cut short in memory", "cut.qcir.gz", NULL,
                     qcirfmt_read_memory(q, "cut.qcir.gz", cut.data, cut.size), q);
  /* A function that fails reads as standard input that cannot be read. */
  failing.data = formula;
  failing.size = strlen(formula);
  failing.at = 0;
  failing.chunk = 5;
  failing.fail_at_end = 1;
  holds_good(q, &packed);
  compare_unreadable("failing read function", "-", "/", qcirfmt_read_function(q, "-", feed_read, &failing), q);
  /* The handle reads on after every failure. */
  holds_good(q, &packed);
  CHECK_TEXT(qcirfmt_error(q), "");
  qcirfmt_delete(q);
  buffer_free(&packed);
  buffer_free(&corrupt);
  buffer_free(&cut);
  return 0;
}

/* A write that fails: the writers' own errors beyond those of the formula. */
static int write_fails(void *state, const void *data, size_t size) {
  int *calls = state;
  (void)data;
  (void)size;
  ++*calls;
  return 1;
}

static int write_errors(void) {
  static const char formula[] = "#QCIR-G14\nexists(x, y)\noutput(g)\ng = and(x, -y)\n";
  static const char *const names[] = {"x"};
  qcirfmt *q = qcirfmt_new();
  buffer text = {0};
  FILE *full;
  size_t m;
  int calls = 0;
  work_in_temp_dir();
  write_text("in.qcir", formula);

  /* No formula, a failed read, a formula built without its output. */
  for (m = 0; m < 3; ++m) {
    if (m == 1) CHECK_INT(qcirfmt_read_memory(q, "in.qcir", "#QCIR-G14\n", 10), 100);
    if (m == 2) CHECK_INT(qcirfmt_add_block(q, QCIRFMT_EXISTS, names, 1), 0);
    context("no output, %s", m == 0 ? "new handle" : m == 1 ? "after a failed read" : "built without output");
    CHECK_INT(qcirfmt_write_qcir(q, stdout), 100);
    CHECK_TEXT(qcirfmt_error(q), "E: no output");
    CHECK_INT(qcirfmt_write_qdimacs(q, stdout, 1), 100);
    CHECK_TEXT(qcirfmt_error(q), "E: no output");
    CHECK_INT(qcirfmt_write_qcir_function(q, buffer_write, &text), 100);
    CHECK_INT(qcirfmt_write_qdimacs_function(q, buffer_write, &text, 0), 100);
    CHECK_TEXT(qcirfmt_error(q), "E: no output");
    CHECK_INT(text.size, 0);
  }
  context("%s", "");

  /* A function that refuses the text. */
  CHECK_INT(qcirfmt_read_path(q, "in.qcir"), 0);
  CHECK_INT(qcirfmt_write_qcir_function(q, write_fails, &calls), 100);
  CHECK_TEXT(qcirfmt_error(q), "E: Can't write the output");
  CHECK_INT(qcirfmt_write_qdimacs_function(q, write_fails, &calls, 1), 100);
  CHECK_TEXT(qcirfmt_error(q), "E: Can't write the output");
  CHECK_INT(calls, 2);

  /* A full disk: a stream of the caller's, and standard output as the
   * program has it. */
  full = fopen("/dev/full", "w");
  if (full != NULL) {
    result program = run_program_with((const char *const[]){"-c", "in.qcir", NULL}, NULL, "/dev/full");
    buffer message = {0};
    int saved;
    CHECK_INT(qcirfmt_write_qdimacs(q, full, 0), 100);
    CHECK_TEXT(qcirfmt_error(q), "E: Can't write the output: No space left on device");
    fclose(full);

    fflush(stdout);
    saved = dup(STDOUT_FILENO);
    full = fopen("/dev/full", "w");
    CHECK(saved >= 0 && full != NULL && dup2(fileno(full), STDOUT_FILENO) >= 0);
    CHECK_INT(qcirfmt_write_qdimacs(q, stdout, 0), 100);
    buffer_printf(&message, "%s\n", qcirfmt_error(q));
    clearerr(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    fclose(full);
    CHECK_INT(program.status, 100);
    CHECK_BUFFER(message, program.err);
    buffer_free(&message);
    result_free(&program);
  }

  /* After all of these the formula is still there, and writes. */
  CHECK_INT(qcirfmt_write_qcir_function(q, buffer_write, &text), 0);
  CHECK_TEXT(qcirfmt_error(q), "");
  CHECK_TEXT(text.data, "#QCIR-G14\nexists( x,y)\noutput( g)\ng = and(  x,-y)\n");
  qcirfmt_delete(q);
  buffer_free(&text);
  return 0;
}

/* ------------------------------------------------------------------------
 * Building: the reader's checks, with its messages */

/* The message of the program on the file, without its position. */
static buffer program_message(const char *text) {
  result r;
  buffer message = {0};
  const char *p;
  write_text("in.qcir", text);
  r = run_program("in.qcir");
  CHECK_INT(r.status, 100);
  p = strstr(r.err.data, ": ");
  buffer_append_text(&message, p != NULL ? p + 2 : r.err.data);
  if (message.size > 0) message.data[--message.size] = '\0'; /* the newline */
  result_free(&r);
  return message;
}

/* A failed building call: its status, its message, and nothing changed. */
static void check_refused(qcirfmt *q, int status, const char *message, const buffer *before, int line) {
  buffer after;
  check_int(status, 100, __FILE__, line, "status of a refused call");
  check_text_at(qcirfmt_error(q), message, __FILE__, line, "message of a refused call");
  after = everything(q);
  check_bytes(after.data, after.size, before->data, before->size, __FILE__, line, "formula after a refused call");
  buffer_free(&after);
}

static int building_errors(void) {
  static const char *const xy[] = {"x", "y"}, *const x[] = {"x"}, *const w[] = {"w"}, *const z[] = {"z"};
  static const char *const lits_ok[] = {"x", "-y"}, *const one[] = {"x"}, *const three[] = {"x", "y", "x"};
  /* Each bad name, and as its message shows it: bytes outside printable
   * ASCII escaped, so that the message stays one line. */
  static const char *const bad_names[][2] = {
      {"", ""},           {"a.b", "a.b"},         {"and", "and"},           {"OR", "OR"},
      {"Exists", "Exists"}, {"-x", "-x"},         {"x y", "x y"},           {"\xc3\xa9", "\\xc3\\xa9"},
      {"x\n", "x\\n"},     {"a\tb\r", "a\\tb\\r"}, {"a\\b", "a\\\\b"},       {"\x01\x7f", "\\x01\\x7f"}};
  static const char *const bad_literals[] = {"", "--x", "+-x", "-", "a.b", "xor"};
  qcirfmt *q = qcirfmt_new();
  buffer before, expected;
  size_t i;
  int status;
  const char *name;
  work_in_temp_dir();

  CHECK_INT(qcirfmt_add_block(q, QCIRFMT_FREE, w, 1), 0);
  CHECK_INT(qcirfmt_add_block(q, QCIRFMT_EXISTS, xy, 2), 0);
  before = everything(q);

  /* Order of the calls, and arguments that no file could hold. */
  status = qcirfmt_add_block(q, QCIRFMT_FREE, z, 1);
  check_refused(q, status, "free block after another block", &before, __LINE__);
  status = qcirfmt_add_block(q, 7, z, 1);
  check_refused(q, status, "not a quantifier 7", &before, __LINE__);
  for (i = 0; i < COUNT(bad_names); ++i) {
    buffer message = {0};
    buffer_printf(&message, "not a name '%s'", bad_names[i][1]);
    context("name '%s'", bad_names[i][1]);
    status = qcirfmt_add_block(q, QCIRFMT_FORALL, &bad_names[i][0], 1);
    check_refused(q, status, message.data, &before, __LINE__);
    status = qcirfmt_add_gate(q, bad_names[i][0], QCIRFMT_AND, one, 1);
    CHECK_INT(qcirfmt_error_kind(q), QCIRFMT_ERROR_ARGUMENT);
    check_refused(q, status, message.data, &before, __LINE__);
    buffer_free(&message);
  }
  for (i = 0; i < COUNT(bad_literals); ++i) {
    const char *literal = bad_literals[i];
    const char *const lits[] = {"x", literal};
    buffer message = {0};
    buffer_printf(&message, "not a name '%s'", literal + (*literal == '-' || *literal == '+'));
    context("literal '%s'", literal);
    status = qcirfmt_add_gate(q, "g", QCIRFMT_OR, lits, 2);
    check_refused(q, status, message.data, &before, __LINE__);
    status = qcirfmt_set_output(q, literal);
    check_refused(q, status, message.data, &before, __LINE__);
    buffer_free(&message);
  }
  context("%s", "");
  name = NULL;
  status = qcirfmt_add_block(q, QCIRFMT_FORALL, &name, 1);
  check_refused(q, status, "no name", &before, __LINE__);
  status = qcirfmt_set_output(q, NULL);
  check_refused(q, status, "no literal", &before, __LINE__);
  status = qcirfmt_add_gate(q, "g", 9, one, 1);
  check_refused(q, status, "not a gate kind 9", &before, __LINE__);
  status = qcirfmt_add_gate(q, "g", QCIRFMT_XOR, one, 1);
  check_refused(q, status, "xor takes 2 literals", &before, __LINE__);
  status = qcirfmt_add_gate(q, "g", QCIRFMT_ITE, lits_ok, 2);
  check_refused(q, status, "ite takes 3 literals", &before, __LINE__);
  status = qcirfmt_add_quantified_gate(q, "g", QCIRFMT_FREE, z, 1, "x");
  check_refused(q, status, "not a quantifier 2", &before, __LINE__);

  /* The naming errors of the reader, with its words. */
  expected = program_message("#QCIR-G14\nfree(w)\nexists(x, y)\nforall(x)\noutput(x)\n");
  status = qcirfmt_add_block(q, QCIRFMT_FORALL, x, 1);
  check_refused(q, status, expected.data, &before, __LINE__);
  buffer_free(&expected);
  expected = program_message("#QCIR-G14\nexists(z, z)\noutput(z)\n");
  {
    static const char *const twice[] = {"z", "z"};
    status = qcirfmt_add_block(q, QCIRFMT_FORALL, twice, 2);
    check_refused(q, status, expected.data, &before, __LINE__);
  }
  buffer_free(&expected);
  expected = program_message("#QCIR-G14\nexists(x, y)\noutput(x)\nx = and()\n");
  status = qcirfmt_add_gate(q, "x", QCIRFMT_AND, NULL, 0);
  check_refused(q, status, expected.data, &before, __LINE__);
  buffer_free(&expected);
  expected = program_message("#QCIR-G14\nexists(x, y)\noutput(g)\ng = exists(y; x)\n");
  status = qcirfmt_add_quantified_gate(q, "g", QCIRFMT_EXISTS, &xy[1], 1, "x");
  check_refused(q, status, expected.data, &before, __LINE__);
  buffer_free(&expected);
  expected = program_message("#QCIR-G14\noutput(o)\ng = exists(g; x)\n");
  {
    static const char *const self[] = {"g"};
    status = qcirfmt_add_quantified_gate(q, "g", QCIRFMT_EXISTS, self, 1, "x");
    check_refused(q, status, expected.data, &before, __LINE__);
  }
  buffer_free(&expected);

  /* Into the gates: the output once, no block any more, each gate once,
   * and a variable once even when bound by a quantified gate. */
  CHECK_INT(qcirfmt_set_output(q, "-g"), 0);
  CHECK_INT(qcirfmt_add_gate(q, "g", QCIRFMT_ITE, three, 3), 0);
  CHECK_INT(qcirfmt_add_quantified_gate(q, "h", QCIRFMT_FORALL, z, 1, "g"), 0);
  buffer_free(&before);
  before = everything(q);
  status = qcirfmt_set_output(q, "x");
  check_refused(q, status, "output already set", &before, __LINE__);
  status = qcirfmt_add_block(q, QCIRFMT_EXISTS, z, 1);
  check_refused(q, status, "block after the output or a gate", &before, __LINE__);
  expected = program_message("#QCIR-G14\noutput(g)\ng = and()\ng = and()\n");
  status = qcirfmt_add_gate(q, "g", QCIRFMT_AND, NULL, 0);
  check_refused(q, status, expected.data, &before, __LINE__);
  buffer_free(&expected);
  expected = program_message("#QCIR-G14\noutput(h)\nh = forall(z; g)\nz = and()\n");
  status = qcirfmt_add_gate(q, "z", QCIRFMT_OR, NULL, 0);
  check_refused(q, status, expected.data, &before, __LINE__);
  buffer_free(&expected);
  expected = program_message("#QCIR-G14\noutput(g)\ng = and(z)\nh = forall(z; g)\n");
  status = qcirfmt_add_quantified_gate(q, "k", QCIRFMT_EXISTS, z, 1, "x");
  check_refused(q, status, expected.data, &before, __LINE__);
  buffer_free(&expected);

  /* What was built writes as the program writes its file. */
  {
    result program, r = library_write(q, "qcir");
    write_text("built.qcir", "#QCIR-G14\nfree(w)\nexists(x, y)\noutput(-g)\ng = ite(x, y, x)\nh = forall(z; g)\n");
    program = run_program("-v", "built.qcir");
    CHECK_RESULT(&r, &program);
    result_free(&r);
    result_free(&program);
  }
  qcirfmt_delete(q);
  buffer_free(&before);
  return 0;
}

/* ------------------------------------------------------------------------
 * Several formulas in one process */

static int several_formulas(void) {
  static const char *const paths[] = {"fixture.qcir", "generated.qcir.gz", "broken.qcir", "numbered.qcir",
                                      "fixture.qcir", "and.qcir"};
  enum { formulas = sizeof paths / sizeof paths[0] };
  buffer generated = {0}, alone[formulas], read_lines[formulas];
  qcirfmt *one = qcirfmt_new(), *handles[formulas];
  size_t i, round;
  work_in_temp_dir();
  write_text("fixture.qcir", fixture);
  generate_formula(&generated, 7, 3000);
  write_gzip("generated.qcir.gz", generated.data, generated.size);
  write_text("broken.qcir", "#QCIR-G14\nexists(x)\noutput(g)\ng = and(x)\ng = or(x)\n");
  write_text("numbered.qcir", numbered_text);
  write_text("and.qcir", and_text);

  /* Each formula read by a handle of its own, alone. */
  for (i = 0; i < formulas; ++i) {
    qcirfmt *q = qcirfmt_new();
    alone[i] = read_and_describe(q, qcirfmt_read_path(q, paths[i]));
    qcirfmt_delete(q);
  }
  /* One after the other into one handle, twice over. */
  for (round = 0; round < 2; ++round) {
    for (i = 0; i < formulas; ++i) {
      buffer b = read_and_describe(one, qcirfmt_read_path(one, paths[i]));
      context("one handle, round %lu, %s", (unsigned long)round, paths[i]);
      CHECK_BUFFER(b, alone[i]);
      check_bindings(one); /* nothing kept from the formula before */
      buffer_free(&b);
    }
  }
  /* All at once in handles of their own: all read, then all used, the
   * last read first. */
  for (i = 0; i < formulas; ++i) {
    const int status = qcirfmt_read_path(handles[i] = qcirfmt_new(), paths[i]);
    read_lines[i].data = NULL;
    read_lines[i].size = read_lines[i].capacity = 0;
    buffer_printf(&read_lines[i], "read: status %d, message \"%s\"\n", status, qcirfmt_error(handles[i]));
  }
  for (i = formulas; i-- > 0;) {
    buffer rest = everything(handles[i]);
    buffer_append(&read_lines[i], rest.data, rest.size);
    context("several handles, %s", paths[i]);
    CHECK_BUFFER(read_lines[i], alone[i]);
    buffer_free(&rest);
    buffer_free(&read_lines[i]);
  }
  for (i = 0; i < formulas; ++i) {
    qcirfmt_delete(handles[i]);
    buffer_free(&alone[i]);
  }
  qcirfmt_delete(one);
  buffer_free(&generated);
  return 0;
}

/* ------------------------------------------------------------------------
 * Inspection of the fixture */

static void check_literals(qcirfmt *q, const char *name, int kind, const int *expected, size_t count) {
  const int id = qcirfmt_id(q, name);
  const int *lits = qcirfmt_gate_literals(q, id);
  size_t i;
  context("gate %s", name);
  CHECK_INT(qcirfmt_gate_kind(q, id), kind);
  CHECK_INT(qcirfmt_gate_size(q, id), count);
  CHECK(lits != NULL);
  for (i = 0; lits != NULL && i < count && i < qcirfmt_gate_size(q, id); ++i) CHECK_INT(lits[i], expected[i]);
  context("%s", "");
}

static int inspection(void) {
  static const char *const names[] = {NULL, "f", "x", "y", "u", "top", "a", "q", "i", "o", "z", "a2", "dead"};
  static const int top[] = {6, -7, 8}, a[] = {2, -3, 1}, i_[] = {4, 9, -6}, o[] = {3, 4}, q_[] = {11, 10},
                   a2[] = {10, -2}, dead[] = {5}, order[] = {6, 11, 7, 9, 8, 5};
  qcirfmt *q = qcirfmt_new();
  const int *ids;
  size_t count, i;
  int id;
  result program;

  /* A new handle holds nothing, and asking for what is not there is safe. */
  CHECK_TEXT(qcirfmt_version(), QCIRFMT_VERSION);
  {
    char numbers[32];
    snprintf(numbers, sizeof numbers, "%d.%d.%d", QCIRFMT_VERSION_MAJOR, QCIRFMT_VERSION_MINOR, QCIRFMT_VERSION_PATCH);
    CHECK_TEXT(numbers, QCIRFMT_VERSION);
  }
  qcirfmt_delete(NULL);
  CHECK_TEXT(qcirfmt_error(q), "");
  CHECK_INT(qcirfmt_max_id(q), 0);
  CHECK_INT(qcirfmt_output(q), 0);
  CHECK_INT(qcirfmt_variables(q), 0);
  CHECK_INT(qcirfmt_gates(q), 0);
  CHECK_INT(qcirfmt_blocks(q), 0);
  CHECK_INT(qcirfmt_block_quantifier(q, 0), -1);
  CHECK(qcirfmt_block_variables(q, 0) == NULL);
  CHECK_INT(qcirfmt_is_variable(q, 1), 0);
  CHECK_INT(qcirfmt_gate_kind(q, 1), -1);
  CHECK(qcirfmt_name(q, 1) == NULL);
  CHECK_INT(qcirfmt_id(q, "x"), 0);
  CHECK_INT(qcirfmt_order(q, &ids, &count), 100);
  CHECK_TEXT(qcirfmt_error(q), "E: no output");
  CHECK(ids == NULL && count == 0);

  work_in_temp_dir();
  write_text("fixture.qcir", fixture);
  CHECK_INT(qcirfmt_read_path(q, "fixture.qcir"), 0);
  CHECK_TEXT(qcirfmt_error(q), "");
  CHECK_INT(qcirfmt_max_id(q), 12);
  CHECK_INT(qcirfmt_output(q), -5);
  CHECK_INT(qcirfmt_variables(q), 5);
  CHECK_INT(qcirfmt_gates(q), 7);

  /* The prefix as read: the free block first, the empty block kept. */
  CHECK_INT(qcirfmt_blocks(q), 4);
  CHECK_INT(qcirfmt_block_quantifier(q, 0), QCIRFMT_FREE);
  CHECK_INT(qcirfmt_block_quantifier(q, 1), QCIRFMT_EXISTS);
  CHECK_INT(qcirfmt_block_quantifier(q, 2), QCIRFMT_FORALL);
  CHECK_INT(qcirfmt_block_quantifier(q, 3), QCIRFMT_EXISTS);
  CHECK_INT(qcirfmt_block_quantifier(q, 4), -1);
  CHECK_INT(qcirfmt_block_size(q, 0), 1);
  CHECK_INT(qcirfmt_block_size(q, 1), 2);
  CHECK_INT(qcirfmt_block_size(q, 2), 1);
  CHECK_INT(qcirfmt_block_size(q, 3), 0);
  CHECK_INT(qcirfmt_block_size(q, 4), 0);
  CHECK_INT(qcirfmt_block_variables(q, 0)[0], 1);
  CHECK_INT(qcirfmt_block_variables(q, 1)[0], 2);
  CHECK_INT(qcirfmt_block_variables(q, 1)[1], 3);
  CHECK_INT(qcirfmt_block_variables(q, 2)[0], 4);
  CHECK(qcirfmt_block_variables(q, 4) == NULL);

  /* Names and ids, both ways; ids in the order names first appear. */
  for (id = 1; id <= 12; ++id) {
    context("id %d", id);
    CHECK_TEXT(qcirfmt_name(q, id), names[id]);
    CHECK_INT(qcirfmt_id(q, names[id]), id);
    CHECK_INT(qcirfmt_is_variable(q, id), id <= 4 || id == 10);
    CHECK_INT(qcirfmt_gate_kind(q, id) >= 0, id > 4 && id != 10);
  }
  context("%s", "");
  CHECK(qcirfmt_name(q, 0) == NULL);
  CHECK(qcirfmt_name(q, -1) == NULL);
  CHECK(qcirfmt_name(q, 13) == NULL);
  CHECK_INT(qcirfmt_id(q, "nowhere"), 0);
  CHECK_INT(qcirfmt_id(q, "TOP"), 0);
  CHECK_INT(qcirfmt_id(q, "-top"), 0);
  CHECK_INT(qcirfmt_id(q, ""), 0);
  CHECK_INT(qcirfmt_id(q, NULL), 0);
  CHECK_INT(qcirfmt_is_variable(q, 0), 0);
  CHECK_INT(qcirfmt_is_variable(q, -2), 0);
  CHECK_INT(qcirfmt_is_variable(q, 13), 0);
  CHECK_INT(qcirfmt_gate_kind(q, 0), -1);
  CHECK_INT(qcirfmt_gate_kind(q, 13), -1);

  /* Gates by kind, and where each variable is bound: f free (level 0), x
   * and y in the first exists block (1), u in the forall block (2), z by
   * the gate q; the empty exists block after u would be level 3. */
  {
    static const size_t kinds[] = {2, 2, 1, 1, 0, 1};
    static const struct {
      int id;
      long block;
      int binder, quantifier;
      long level;
    } bound[] = {{1, 0, 0, QCIRFMT_FREE, 0},   {2, 1, 0, QCIRFMT_EXISTS, 1}, {3, 1, 0, QCIRFMT_EXISTS, 1},
                 {4, 2, 0, QCIRFMT_FORALL, 2}, {10, -1, 7, QCIRFMT_EXISTS, -1}, {5, -1, 0, -1, -1}};
    for (i = 0; i < COUNT(kinds); ++i) CHECK_INT(qcirfmt_gate_count(q, (int)i), kinds[i]);
    for (i = 0; i < COUNT(bound); ++i) {
      context("bindings of %s", names[bound[i].id]);
      CHECK_INT(qcirfmt_variable_block(q, bound[i].id), bound[i].block);
      CHECK_INT(qcirfmt_variable_binder(q, bound[i].id), bound[i].binder);
      CHECK_INT(qcirfmt_variable_quantifier(q, bound[i].id), bound[i].quantifier);
      CHECK_INT(qcirfmt_variable_level(q, bound[i].id), bound[i].level);
    }
    check_bindings(q);
  }
  CHECK_INT(qcirfmt_gate_size(q, 2), 0);
  CHECK(qcirfmt_gate_literals(q, 2) == NULL);
  CHECK(qcirfmt_gate_literals(q, -6) == NULL);

  /* Each gate's literals in source order; a quantified gate's body, then
   * the variables it binds. */
  check_literals(q, "top", QCIRFMT_OR, top, 3);
  check_literals(q, "a", QCIRFMT_AND, a, 3);
  check_literals(q, "i", QCIRFMT_ITE, i_, 3);
  check_literals(q, "o", QCIRFMT_XOR, o, 2);
  check_literals(q, "q", QCIRFMT_EXISTS_GATE, q_, 2);
  check_literals(q, "a2", QCIRFMT_AND, a2, 2);
  check_literals(q, "dead", QCIRFMT_OR, dead, 1);

  /* The gates the output depends on, in the order the program writes
   * them, without the one it does not reach. */
  CHECK_INT(qcirfmt_order(q, &ids, &count), 0);
  CHECK_TEXT(qcirfmt_error(q), "");
  CHECK_INT(count, COUNT(order));
  for (i = 0; i < count && i < COUNT(order); ++i) CHECK_INT(ids[i], order[i]);
  program = run_program("-v", "fixture.qcir");
  /* The program's gate lines name the same gates in the same order. */
  {
    const char *p = program.out.data;
    size_t k = 0;
    while ((p = strchr(p, '\n')) != NULL && *++p != '\0') {
      const char *eq = strstr(p, " = ");
      const char *end = strchr(p, '\n');
      const char *name = k < count ? qcirfmt_name(q, ids[k]) : "";
      if (eq == NULL || eq > end) continue;
      context("gate line %lu of the program", (unsigned long)k);
      CHECK(k < count);
      check_bytes(p, (size_t)(eq - p), name, strlen(name), __FILE__, __LINE__, "gate name");
      ++k;
    }
    CHECK_INT(k, count);
    context("%s", "");
  }
  result_free(&program);

  /* Numbered names are names: each spelling its own id. */
  CHECK_INT(qcirfmt_read_memory(q, "numbered", numbered_text, strlen(numbered_text)), 0);
  {
    static const char *const numbered[] = {NULL, "1", "0", "x1", "2147483647", "01", "5", "2147483648", "00"};
    for (id = 1; id <= 8; ++id) {
      context("numbered id %d", id);
      CHECK_TEXT(qcirfmt_name(q, id), numbered[id]);
      CHECK_INT(qcirfmt_id(q, numbered[id]), id);
    }
    context("%s", "");
    CHECK_INT(qcirfmt_id(q, "000"), 0);
    CHECK_INT(qcirfmt_id(q, "2"), 0);
    CHECK_INT(qcirfmt_id(q, "2147483649"), 0);
    CHECK_INT(qcirfmt_max_id(q), 8);
  }

  /* A read formula takes more gates: the next id, the reader's checks. */
  CHECK_INT(qcirfmt_read_path(q, "fixture.qcir"), 0);
  {
    static const char *const lits[] = {"x", "-fresh"};
    CHECK_INT(qcirfmt_add_gate(q, "extra", QCIRFMT_OR, lits, 2), 0);
    CHECK_INT(qcirfmt_id(q, "fresh"), 13);
    CHECK_INT(qcirfmt_id(q, "extra"), 14);
    CHECK_INT(qcirfmt_gates(q), 8);
    CHECK_INT(qcirfmt_add_gate(q, "top", QCIRFMT_OR, lits, 2), 100);
    CHECK_TEXT(qcirfmt_error(q), "gate redefinition 'top'");
    CHECK_INT(qcirfmt_order(q, &ids, &count), 0);
    CHECK_INT(count, COUNT(order));
  }
  qcirfmt_delete(q);
  return 0;
}

/* ------------------------------------------------------------------------
 * Building by numbers */

static const int one_number[] = {1}, zero_number[] = {0}, minus_three[] = {-3}, with_zero[] = {1, 0},
                 with_int_min[] = {INT_MIN}, four[] = {4}, two[] = {2};
static int block_zero(qcirfmt *q) { return qcirfmt_add_block_numbers(q, QCIRFMT_FORALL, zero_number, 1); }
static int block_negative(qcirfmt *q) { return qcirfmt_add_block_numbers(q, QCIRFMT_FORALL, minus_three, 1); }
static int block_null(qcirfmt *q) { return qcirfmt_add_block_numbers(q, QCIRFMT_FORALL, NULL, 1); }
static int block_kind(qcirfmt *q) { return qcirfmt_add_block_numbers(q, 7, four, 1); }
static int block_free(qcirfmt *q) { return qcirfmt_add_block_numbers(q, QCIRFMT_FREE, four, 1); }
static int block_again(qcirfmt *q) { return qcirfmt_add_block_numbers(q, QCIRFMT_FORALL, two, 1); }
static int output_zero(qcirfmt *q) { return qcirfmt_set_output_number(q, 0); }
static int output_int_min(qcirfmt *q) { return qcirfmt_set_output_number(q, INT_MIN); }
static int gate_zero(qcirfmt *q) { return qcirfmt_add_gate_numbers(q, 0, QCIRFMT_AND, one_number, 1); }
static int gate_negative(qcirfmt *q) { return qcirfmt_add_gate_numbers(q, -5, QCIRFMT_AND, one_number, 1); }
static int gate_literal_zero(qcirfmt *q) { return qcirfmt_add_gate_numbers(q, 9, QCIRFMT_OR, with_zero, 2); }
static int gate_int_min(qcirfmt *q) { return qcirfmt_add_gate_numbers(q, 9, QCIRFMT_AND, with_int_min, 1); }
static int gate_null(qcirfmt *q) { return qcirfmt_add_gate_numbers(q, 9, QCIRFMT_AND, NULL, 2); }
static int gate_kind(qcirfmt *q) { return qcirfmt_add_gate_numbers(q, 9, 9, one_number, 1); }
static int gate_xor(qcirfmt *q) { return qcirfmt_add_gate_numbers(q, 9, QCIRFMT_XOR, one_number, 1); }
static int gate_variable(qcirfmt *q) { return qcirfmt_add_gate_numbers(q, 2, QCIRFMT_AND, one_number, 1); }
static int qgate_zero(qcirfmt *q) { return qcirfmt_add_quantified_gate_numbers(q, 0, QCIRFMT_EXISTS, four, 1, 4); }
static int qgate_free(qcirfmt *q) { return qcirfmt_add_quantified_gate_numbers(q, 9, QCIRFMT_FREE, four, 1, 4); }
static int qgate_variable_zero(qcirfmt *q) {
  return qcirfmt_add_quantified_gate_numbers(q, 9, QCIRFMT_EXISTS, zero_number, 1, 4);
}
static int qgate_null(qcirfmt *q) { return qcirfmt_add_quantified_gate_numbers(q, 9, QCIRFMT_EXISTS, NULL, 1, 4); }
static int qgate_body_zero(qcirfmt *q) {
  return qcirfmt_add_quantified_gate_numbers(q, 9, QCIRFMT_EXISTS, four, 1, 0);
}
static int qgate_body_int_min(qcirfmt *q) {
  return qcirfmt_add_quantified_gate_numbers(q, 9, QCIRFMT_EXISTS, four, 1, INT_MIN);
}
static int qgate_bound(qcirfmt *q) { return qcirfmt_add_quantified_gate_numbers(q, 9, QCIRFMT_EXISTS, one_number, 1, 4); }

static int building_by_numbers(void) {
  /* Each refused call on the formula "exists(1, 2)", by names: its message,
   * and nothing changed. */
  static const struct {
    int (*call)(qcirfmt *q);
    int kind;
    const char *message;
  } refused[] = {
      {block_zero, QCIRFMT_ERROR_ARGUMENT, "not a name number 0"},
      {block_negative, QCIRFMT_ERROR_ARGUMENT, "not a name number -3"},
      {block_null, QCIRFMT_ERROR_ARGUMENT, "no names"},
      {block_kind, QCIRFMT_ERROR_ARGUMENT, "not a quantifier 7"},
      {block_free, QCIRFMT_ERROR_ARGUMENT, "free block after another block"},
      {block_again, QCIRFMT_ERROR_NAME, "var redefinition '2'"},
      {output_zero, QCIRFMT_ERROR_ARGUMENT, "not a name number 0"},
      {output_int_min, QCIRFMT_ERROR_ARGUMENT, "not a name number -2147483648"},
      {gate_zero, QCIRFMT_ERROR_ARGUMENT, "not a name number 0"},
      {gate_negative, QCIRFMT_ERROR_ARGUMENT, "not a name number -5"},
      {gate_literal_zero, QCIRFMT_ERROR_ARGUMENT, "not a name number 0"},
      {gate_int_min, QCIRFMT_ERROR_ARGUMENT, "not a name number -2147483648"},
      {gate_null, QCIRFMT_ERROR_ARGUMENT, "no literals"},
      {gate_kind, QCIRFMT_ERROR_ARGUMENT, "not a gate kind 9"},
      {gate_xor, QCIRFMT_ERROR_ARGUMENT, "xor takes 2 literals"},
      {gate_variable, QCIRFMT_ERROR_NAME, "trying to define a variable '2'"},
      {qgate_zero, QCIRFMT_ERROR_ARGUMENT, "not a name number 0"},
      {qgate_free, QCIRFMT_ERROR_ARGUMENT, "not a quantifier 2"},
      {qgate_variable_zero, QCIRFMT_ERROR_ARGUMENT, "not a name number 0"},
      {qgate_null, QCIRFMT_ERROR_ARGUMENT, "no variables"},
      {qgate_body_zero, QCIRFMT_ERROR_ARGUMENT, "not a name number 0"},
      {qgate_body_int_min, QCIRFMT_ERROR_ARGUMENT, "not a name number -2147483648"},
      {qgate_bound, QCIRFMT_ERROR_NAME, "var redefinition '1'"},
  };
  static const char *const one_two[] = {"1", "2"};
  static const int names[] = {3, 10, 11}, gate[] = {-1, 10, 12};
  qcirfmt *q = qcirfmt_new();
  buffer before, line = {0};
  const char *kept;
  size_t i;
  int id, status;

  CHECK_INT(qcirfmt_add_block(q, QCIRFMT_EXISTS, one_two, 2), 0);
  before = everything(q);
  for (i = 0; i < COUNT(refused); ++i) {
    context("refused call %lu", (unsigned long)i);
    status = refused[i].call(q);
    CHECK_INT(qcirfmt_error_kind(q), refused[i].kind);
    check_refused(q, status, refused[i].message, &before, __LINE__);
    CHECK_INT(refused[i].call(NULL), 100);
  }
  context("%s", "");
  buffer_free(&before);

  /* By text and by number one name: "7" read back as 7, 3 found as "3". */
  CHECK_INT(qcirfmt_add_block_numbers(q, QCIRFMT_FORALL, names, COUNT(names)), 0);
  CHECK_INT(qcirfmt_id(q, "3"), 3);
  CHECK_INT(qcirfmt_add_gate_numbers(q, 7, QCIRFMT_AND, gate, COUNT(gate)), 0);
  CHECK_INT(qcirfmt_set_output(q, "-7"), 0);
  CHECK_INT(qcirfmt_output(q), -7);
  CHECK_INT(qcirfmt_max_id(q), 7);
  CHECK_TEXT(qcirfmt_name(q, 6), "12");

  /* Names stay valid as more are asked for: two in one printf, and one
   * after a thousand others. */
  buffer_printf(&line, "%s %s", qcirfmt_name(q, 1), qcirfmt_name(q, 7));
  CHECK_TEXT(line.data, "1 7");
  buffer_free(&line);
  {
    enum { many = 1100 };
    int *variables = malloc(many * sizeof *variables);
    for (id = 0; id < many; ++id) variables[id] = 100 + id;
    CHECK_INT(qcirfmt_add_gate_numbers(q, 99, QCIRFMT_OR, variables, many), 0);
    free(variables);
  }
  kept = qcirfmt_name(q, 4);
  for (id = 9; id < 9 + 1000; ++id) CHECK(qcirfmt_name(q, id) != NULL);
  CHECK_TEXT(kept, "10");
  CHECK_TEXT(qcirfmt_name(q, 8), "100");
  check_bindings(q);
  qcirfmt_delete(q);
  return 0;
}

/* ------------------------------------------------------------------------
 * Building reads back */

static result write_mode(qcirfmt *q, const char *mode) { return library_write(q, mode); }

/* Writes q as QCIR, reads that into a new handle, and compares. With
 * same_ids, the ids must agree too, and so the QDIMACS texts. */
static void check_reads_back(qcirfmt *q, int same_ids, const char *expected_qcir) {
  qcirfmt *back = qcirfmt_new();
  result qcir = write_mode(q, "qcir"), again;
  buffer a, b;
  CHECK_INT(qcir.status, 0);
  if (expected_qcir != NULL) CHECK_TEXT(qcir.out.data, expected_qcir);
  CHECK_INT(qcirfmt_read_memory(back, "built", qcir.out.data, qcir.out.size), 0);
  CHECK_TEXT(qcirfmt_error(back), "");
  again = write_mode(back, "qcir");
  CHECK_RESULT(&again, &qcir);
  a = dump_by_name(q);
  b = dump_by_name(back);
  CHECK_BUFFER(a, b);
  buffer_free(&a);
  buffer_free(&b);
  if (same_ids) {
    a = everything(q);
    b = everything(back);
    CHECK_BUFFER(a, b);
    buffer_free(&a);
    buffer_free(&b);
  }
  /* The program reads it too, and writes it back unchanged. */
  write_file("built.qcir", qcir.out.data, qcir.out.size);
  {
    result program = run_program("-v", "built.qcir");
    CHECK_RESULT(&program, &qcir);
    result_free(&program);
  }
  result_free(&qcir);
  result_free(&again);
  qcirfmt_delete(back);
}

static int build_reads_back(void) {
  static const char *const f[] = {"f"}, *const xy[] = {"x", "y"}, *const u[] = {"u"}, *const z[] = {"z"};
  static const char *const a[] = {"x", "-y", "+f"}, *const o[] = {"y", "u"}, *const i[] = {"u", "o", "-a"},
                           *const top[] = {"a", "-q", "i"};
  static const char written[] =
      "#QCIR-G14\nfree( f)\nexists( x,y)\nforall( u)\nexists()\noutput(-top)\na = and(  x,-y, f)\n"
      "o = xor(  y, u)\nq = exists( z; o)\ni = ite(  u, o,-a)\ntop = or(  a,-q, i)\n";
  qcirfmt *q = qcirfmt_new();
  long k;
  work_in_temp_dir();

  /* Built in the order of the file that the writer writes: the same ids. */
  CHECK_INT(qcirfmt_add_block(q, QCIRFMT_FREE, f, 1), 0);
  CHECK_INT(qcirfmt_add_block(q, QCIRFMT_EXISTS, xy, 2), 0);
  CHECK_INT(qcirfmt_add_block(q, QCIRFMT_FORALL, u, 1), 0);
  CHECK_INT(qcirfmt_add_block(q, QCIRFMT_EXISTS, NULL, 0), 0);
  CHECK_INT(qcirfmt_set_output(q, "-top"), 0);
  CHECK_INT(qcirfmt_add_gate(q, "a", QCIRFMT_AND, a, 3), 0);
  CHECK_INT(qcirfmt_add_gate(q, "o", QCIRFMT_XOR, o, 2), 0);
  CHECK_INT(qcirfmt_add_quantified_gate(q, "q", QCIRFMT_EXISTS, z, 1, "o"), 0);
  CHECK_INT(qcirfmt_add_gate(q, "i", QCIRFMT_ITE, i, 3), 0);
  CHECK_INT(qcirfmt_add_gate(q, "top", QCIRFMT_OR, top, 3), 0);
  CHECK_TEXT(qcirfmt_error(q), "");
  CHECK_INT(qcirfmt_max_id(q), 10);
  CHECK_INT(qcirfmt_id(q, "z"), 8);
  CHECK_INT(qcirfmt_id(q, "q"), 9);
  context("built in file order");
  check_reads_back(q, 1, written);

  /* Built in another order: the gates before the output, each before the
   * gates that use it; the same formula by names. */
  qcirfmt_delete(q);
  q = qcirfmt_new();
  CHECK_INT(qcirfmt_add_block(q, QCIRFMT_FREE, f, 1), 0);
  CHECK_INT(qcirfmt_add_block(q, QCIRFMT_EXISTS, xy, 2), 0);
  CHECK_INT(qcirfmt_add_block(q, QCIRFMT_FORALL, u, 1), 0);
  CHECK_INT(qcirfmt_add_block(q, QCIRFMT_EXISTS, NULL, 0), 0);
  CHECK_INT(qcirfmt_add_gate(q, "top", QCIRFMT_OR, top, 3), 0);
  CHECK_INT(qcirfmt_add_gate(q, "i", QCIRFMT_ITE, i, 3), 0);
  CHECK_INT(qcirfmt_add_quantified_gate(q, "q", QCIRFMT_EXISTS, z, 1, "o"), 0);
  CHECK_INT(qcirfmt_add_gate(q, "a", QCIRFMT_AND, a, 3), 0);
  CHECK_INT(qcirfmt_add_gate(q, "o", QCIRFMT_XOR, o, 2), 0);
  CHECK_INT(qcirfmt_set_output(q, "-top"), 0);
  CHECK_INT(qcirfmt_id(q, "top"), 8);
  context("built in another order");
  check_reads_back(q, 0, written);

  /* Numbered names, built in the order of their file: the formula read
   * from it. */
  qcirfmt_delete(q);
  q = qcirfmt_new();
  {
    static const char *const e[] = {"1", "0", "x1"}, *const a2[] = {"2147483647", "01"};
    static const char *const g5[] = {"1", "-0", "2147483648", "00"}, *const g2[] = {"x1", "-2147483647", "01"},
                             *const g0[] = {"1", "0"};
    qcirfmt *read = qcirfmt_new();
    buffer built, from_text;
    CHECK_INT(qcirfmt_add_block(q, QCIRFMT_EXISTS, e, 3), 0);
    CHECK_INT(qcirfmt_add_block(q, QCIRFMT_FORALL, a2, 2), 0);
    CHECK_INT(qcirfmt_set_output(q, "5"), 0);
    CHECK_INT(qcirfmt_add_gate(q, "5", QCIRFMT_AND, g5, 4), 0);
    CHECK_INT(qcirfmt_add_gate(q, "2147483648", QCIRFMT_OR, g2, 3), 0);
    CHECK_INT(qcirfmt_add_gate(q, "00", QCIRFMT_XOR, g0, 2), 0);
    CHECK_INT(qcirfmt_read_memory(read, "numbered", numbered_text, strlen(numbered_text)), 0);
    built = everything(q);
    from_text = everything(read);
    context("numbered names");
    CHECK_BUFFER(built, from_text);
    buffer_free(&built);
    buffer_free(&from_text);
    qcirfmt_delete(read);
  }

  /* A generator's formula: a chain of many gates, each built after the
   * gates it uses, as the writer writes them: the same ids again. */
  qcirfmt_delete(q);
  q = qcirfmt_new();
  CHECK_INT(qcirfmt_add_block(q, QCIRFMT_EXISTS, xy, 2), 0);
  CHECK_INT(qcirfmt_set_output(q, "g0"), 0);
  for (k = 19999; k >= 0; --k) {
    char name[32], next[32], other[32];
    const char *lits[3];
    sprintf(name, "g%ld", k);
    sprintf(next, "-g%ld", k + 1);
    sprintf(other, "%sg%ld", k % 3 == 0 ? "-" : "", k + 2);
    lits[0] = k % 2 == 0 ? "x" : "-y";
    lits[1] = k < 19999 ? next : "y";
    lits[2] = k < 19998 ? other : "x";
    if (qcirfmt_add_gate(q, name, k % 4 == 3 ? QCIRFMT_XOR : k % 4 == 2 ? QCIRFMT_ITE : QCIRFMT_OR, lits,
                         k % 4 == 3 ? 2 : 3) != 0) {
      CHECK_TEXT(qcirfmt_error(q), "");
      break;
    }
  }
  context("a chain of 20000 gates");
  CHECK_INT(qcirfmt_gates(q), 20000);
  check_reads_back(q, 1, NULL);
  qcirfmt_delete(q);
  return 0;
}

/* ------------------------------------------------------------------------
 * The reader fed by a function */

static int function_reader(void) {
  static const size_t chunks[] = {1, 2, 3, 4095, 8193, 1 << 20};
  buffer generated = {0};
  size_t i, c;
  work_in_temp_dir();
  generate_formula(&generated, 11, 20000);
  for (i = 0; i <= COUNT(program_inputs) + 1; ++i) {
    const char *text = i < COUNT(program_inputs) ? program_inputs[i].text : i == COUNT(program_inputs) ? fixture
                                                                                                         : generated.data;
    const size_t size = i < COUNT(program_inputs) ? input_size(&program_inputs[i]) : strlen(text);
    qcirfmt *q = qcirfmt_new();
    buffer from_file;
    write_file("in.qcir", text, size);
    from_file = read_and_describe(q, qcirfmt_read_path(q, "in.qcir"));
    for (c = 0; c < COUNT(chunks); ++c) {
      buffer fed;
      context("input %s, %lu bytes a read",
              i < COUNT(program_inputs) ? program_inputs[i].name : i == COUNT(program_inputs) ? "fixture"
                                                                                              : "generated",
              (unsigned long)chunks[c]);
      /* The larger reads on the small inputs only. */
      if (chunks[c] > 1 && i > COUNT(program_inputs) && c < 3) continue;
      fed = read_and_describe(q, read_fed(q, "in.qcir", text, size, chunks[c]));
      CHECK_BUFFER(fed, from_file);
      buffer_free(&fed);
    }
    buffer_free(&from_file);
    qcirfmt_delete(q);
  }
  buffer_free(&generated);
  return 0;
}

/* ------------------------------------------------------------------------
 * Progress */

typedef struct {
  int calls;
  int stop_at; /* the call that returns nonzero; 0: none */
  unsigned long long last_bytes;
  unsigned long long total;
  int went_back; /* bytes fewer than the call before */
  int total_changes; /* calls whose total differs from the call before */
  int changed_at;    /* the last such call */
  int reached_total; /* a call before the last had bytes == total */
} progress_log;

static int log_progress(void *state, uint64_t bytes, uint64_t total) {
  progress_log *log = state;
  ++log->calls;
  if (bytes < log->last_bytes) log->went_back = 1;
  if (log->calls > 1 && total != log->total) {
    ++log->total_changes;
    log->changed_at = log->calls;
  }
  if (log->calls > 1 && log->last_bytes == log->total) log->reached_total = 1;
  log->last_bytes = bytes;
  log->total = total;
  return log->calls == log->stop_at;
}

static progress_log read_logged(qcirfmt *q, int how, const buffer *data, const char *path, int stop_at,
                                int *status) {
  progress_log log;
  memset(&log, 0, sizeof log);
  log.stop_at = stop_at;
  qcirfmt_set_progress(q, log_progress, &log);
  if (how == 0)
    *status = qcirfmt_read_path(q, path);
  else if (how == 1)
    *status = qcirfmt_read_memory(q, path, data->data, data->size);
  else
    *status = read_fed(q, path, data->data, data->size, 1000);
  qcirfmt_set_progress(q, NULL, NULL);
  return log;
}

static int progress(void) {
  static const char *const hows[] = {"path", "memory", "function"};
  buffer text = {0}, packed, expected_qcir;
  qcirfmt *q = qcirfmt_new();
  int how, gz, status;
  work_in_temp_dir();
  generate_formula(&text, 3, 400000); /* about 10 MiB, 3 packed */
  write_file("big.qcir", text.data, text.size);
  write_gzip("big.qcir.gz", text.data, text.size);
  packed = read_file("big.qcir.gz");
  CHECK(text.size > (size_t)3 << 20);
  CHECK(packed.size > (size_t)1 << 20);
  CHECK_INT(qcirfmt_read_path(q, "big.qcir"), 0);
  {
    result r = library_write(q, "qcir");
    expected_qcir = r.out;
    buffer_free(&r.err);
  }

  for (how = 0; how < 3; ++how) {
    for (gz = 0; gz < 2; ++gz) {
      const buffer *data = gz ? &packed : &text;
      progress_log log;
      if (how == 2 && gz) continue; /* a function's bytes are read raw */
      context("%s, %s", hows[how], gz ? "gzip" : "plain");
      log = read_logged(q, how, data, gz ? "big.qcir.gz" : "big.qcir", 0, &status);
      CHECK_INT(status, 0);
      /* About once per MiB of input as stored, and once at its end with
       * all of it as bytes and total; the total before only when it is
       * known, and no call but the last with bytes == total. */
      CHECK(log.calls >= (int)(data->size >> 20));
      CHECK(log.calls <= (int)(data->size >> 20) + 3);
      CHECK(!log.went_back);
      /* Unknown, the total is 0 until the last call. */
      CHECK_INT(log.total_changes, how == 2);
      if (how == 2) CHECK_INT(log.changed_at, log.calls);
      CHECK(!log.reached_total);
      CHECK_INT(log.last_bytes, data->size);
      CHECK_INT(log.total, data->size);
      {
        result r = library_write(q, "qcir");
        CHECK_BUFFER(r.out, expected_qcir);
        result_free(&r);
      }

      /* Stopped at the first report and at a later one: the handle then
       * holds no formula, and reads on. */
      for (status = 1; status <= 2; ++status) {
        int stopped;
        log = read_logged(q, how, data, gz ? "big.qcir.gz" : "big.qcir", status, &stopped);
        CHECK_INT(stopped, QCIRFMT_STOPPED);
        CHECK_TEXT(qcirfmt_error(q), "E: read stopped");
        CHECK_INT(log.calls, status);
        CHECK(log.last_bytes < data->size);
        CHECK_INT(qcirfmt_max_id(q), 0);
        CHECK_INT(qcirfmt_write_qcir(q, stdout), 100);
        CHECK_TEXT(qcirfmt_error(q), "E: no output");
      }
    }
  }
  context("%s", "");
  /* Removed, it is called no more. */
  {
    progress_log log;
    memset(&log, 0, sizeof log);
    qcirfmt_set_progress(q, log_progress, &log);
    qcirfmt_set_progress(q, NULL, &log);
    CHECK_INT(qcirfmt_read_path(q, "big.qcir"), 0);
    CHECK_INT(log.calls, 0);
  }
  /* A small input is reported once, at its end, in each way of reading. */
  {
    buffer small = {0};
    buffer_append_text(&small, fixture);
    write_file("fixture", small.data, small.size);
    for (how = 0; how < 3; ++how) {
      progress_log log;
      int read_status;
      context("%s, small", hows[how]);
      log = read_logged(q, how, &small, "fixture", 0, &read_status);
      CHECK_INT(read_status, 0);
      CHECK_INT(log.calls, 1);
      CHECK_INT(log.last_bytes, small.size);
      CHECK_INT(log.total, small.size);
    }
    buffer_free(&small);
  }
  qcirfmt_delete(q);
  buffer_free(&text);
  buffer_free(&packed);
  buffer_free(&expected_qcir);
  return 0;
}

/* ------------------------------------------------------------------------
 * Out of memory */

/* What a child under the limit reports back through its pipe. */
typedef struct {
  int new_failed;   /* qcirfmt_new gave NULL */
  int status;       /* of the call under the limit */
  int kind;         /* and its kind of failure */
  char message[128];
  int max_id_after; /* what the handle held after the failure */
  int usable;       /* a later read and write under no limit gave the right text */
} limited_outcome;

/* A read, a gate of many literals built, or gates of long names built
 * until memory runs out. */
enum { READ_PATH, BUILD, BUILD_NAMES };

/* Available address space above what the process uses now, in bytes, or
 * -1 where that is not known. */
static long long address_space_in_use(void) {
  FILE *statm = fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  int n;
  if (statm == NULL) return -1;
  n = fscanf(statm, "%lu", &pages);
  fclose(statm);
  return n == 1 ? (long long)pages * sysconf(_SC_PAGESIZE) : -1;
}

/* In a child: under a limit of headroom bytes above the address space in
 * use, reads path (or builds a gate of many literals); then, with the
 * limit lifted, reads and writes a small formula with the same handle. */
static limited_outcome under_limit(int what, const char *path, long long headroom) {
  static const char small[] = "#QCIR-G14\nexists(x, y)\noutput(g)\ng = and(x, -y)\n";
  static const char small_qcir[] = "#QCIR-G14\nexists( x,y)\noutput( g)\ng = and(  x,-y)\n";
  limited_outcome outcome;
  int channel[2];
  pid_t pid;
  int wstatus;
  memset(&outcome, 0, sizeof outcome);
  outcome.status = -100;
  if (pipe(channel) != 0) abort();
  fflush(NULL);
  pid = fork();
  if (pid < 0) abort();
  if (pid == 0) {
    struct rlimit limit, lifted;
    const char **literals = NULL;
    char *long_name = NULL;
    size_t count = 25000000, i;
    qcirfmt *q;
    buffer out = {0};
    close(channel[0]);
    if (what == BUILD) {
      literals = malloc(count * sizeof *literals);
      if (literals == NULL) _exit(3);
      for (i = 0; i < count; ++i) literals[i] = i % 2 ? "x" : "-y";
    }
    if (what == BUILD_NAMES) {
      long_name = malloc(300001);
      if (long_name == NULL) _exit(3);
      memset(long_name, 'n', 300000);
      long_name[300000] = '\0';
    }
    getrlimit(RLIMIT_AS, &lifted);
    limit = lifted;
    limit.rlim_cur = (rlim_t)(address_space_in_use() + headroom);
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    q = qcirfmt_new();
    if (q == NULL) {
      outcome.new_failed = 1;
    } else if (what == READ_PATH) {
      outcome.status = qcirfmt_read_path(q, path);
    } else if (what == BUILD_NAMES) {
      static const char *const x[] = {"x"};
      char number[16];
      outcome.status = qcirfmt_add_block(q, QCIRFMT_EXISTS, x, 1);
      for (i = 0; outcome.status == 0 && i < 1000000; ++i) {
        sprintf(number, "%08lu", (unsigned long)i);
        memcpy(long_name, number, 8);
        outcome.status = qcirfmt_add_gate(q, long_name, QCIRFMT_AND, NULL, 0);
      }
    } else {
      static const char *const xy[] = {"x", "y"};
      outcome.status = qcirfmt_add_block(q, QCIRFMT_EXISTS, xy, 2);
      if (outcome.status == 0) outcome.status = qcirfmt_set_output(q, "g");
      if (outcome.status == 0) outcome.status = qcirfmt_add_gate(q, "g", QCIRFMT_AND, literals, count);
    }
    if (q != NULL) {
      strncpy(outcome.message, qcirfmt_error(q), sizeof outcome.message - 1);
      outcome.kind = qcirfmt_error_kind(q);
      outcome.max_id_after = qcirfmt_max_id(q);
    }
    setrlimit(RLIMIT_AS, &lifted);
    if (q == NULL) q = qcirfmt_new();
    outcome.usable = q != NULL && qcirfmt_read_memory(q, "small", small, strlen(small)) == 0 &&
                     qcirfmt_write_qcir_function(q, buffer_write, &out) == 0 &&
                     strcmp(out.data, small_qcir) == 0;
    qcirfmt_delete(q);
    if (write(channel[1], &outcome, sizeof outcome) != (ssize_t)sizeof outcome) _exit(4);
    _exit(0);
  }
  close(channel[1]);
  if (read(channel[0], &outcome, sizeof outcome) != (ssize_t)sizeof outcome) outcome.status = -200;
  close(channel[0]);
  waitpid(pid, &wstatus, 0);
  /* Ended by a signal or an abort: never. */
  CHECK(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  return outcome;
}

/* The library's status and message against the program's on the same file
 * under a limit of 64 MiB, which neither file fits in. */
static void compare_limited(const limited_outcome *o, const char *path, int status) {
  result program = run_program_limited((const char *const[]){path, NULL}, (long long)64 << 20);
  buffer message = {0};
  buffer_printf(&message, "%s\n", o->message);
  CHECK_INT(program.status, status);
  CHECK_INT(o->status, program.status);
  CHECK_BUFFER(message, program.err);
  buffer_free(&message);
  result_free(&program);
}

static int out_of_memory(void) {
  static const long long mib = 1 << 20;
  static const long long headrooms[] = {0, 1, 4, 16, 32, 64, 128, 256, 512};
  buffer text = {0};
  size_t i;
  int failed = 0;
  limited_outcome o;
  if (sanitized()) {
    printf("skipped: address-space limits say nothing under sanitizers\n");
    return SKIPPED;
  }
  if (address_space_in_use() < 0) {
    printf("skipped: the address space in use is not known here\n");
    return SKIPPED;
  }
  work_in_temp_dir();
  /* One gate of ten million literals: the literals outgrow any limit
   * below a hundred MiB, while the names are two. */
  buffer_append_text(&text, "#QCIR-G14\nexists(x, y)\noutput(g)\ng = and(x");
  for (i = 0; i < 10000000; ++i) buffer_append_text(&text, ", -y");
  buffer_append_text(&text, ")\n");
  write_file("wide.qcir", text.data, text.size);
  /* A name of 100 million bytes: the scanner's own memory runs out. */
  text.size = 0;
  buffer_append_text(&text, "#QCIR-G14\nexists(x)\noutput(g)\ng = and(");
  for (i = 0; i < 100000000 / 50; ++i) buffer_append_text(&text, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
  buffer_append_text(&text, ")\n");
  write_file("long_name.qcir", text.data, text.size);
  buffer_free(&text);

  o = under_limit(READ_PATH, "wide.qcir", 32 * mib);
  if (o.status == 0) {
    printf("skipped: the address-space limit is not enforced here\n");
    return SKIPPED;
  }
  context("wide gate, 32 MiB");
  CHECK(!o.new_failed);
  CHECK_INT(o.max_id_after, 0);
  CHECK(o.usable);
  compare_limited(&o, "wide.qcir", 100);

  context("long name, 32 MiB");
  o = under_limit(READ_PATH, "long_name.qcir", 32 * mib);
  CHECK_INT(o.max_id_after, 0);
  CHECK(o.usable);
  compare_limited(&o, "long_name.qcir", 2);

  context("building a wide gate, 32 MiB");
  o = under_limit(BUILD, NULL, 32 * mib);
  CHECK_INT(o.status, 100);
  CHECK_TEXT(o.message, "E: out of memory");
  CHECK_INT(o.kind, QCIRFMT_ERROR_MEMORY);
  CHECK_INT(o.max_id_after, 0); /* the formula dropped */
  CHECK(o.usable);

  /* The names' own memory runs out: the same, however the names are kept. */
  context("building gates of long names, 32 MiB");
  o = under_limit(BUILD_NAMES, NULL, 32 * mib);
  CHECK_INT(o.status, 100);
  CHECK_TEXT(o.message, "E: out of memory");
  CHECK_INT(o.kind, QCIRFMT_ERROR_MEMORY);
  CHECK_INT(o.max_id_after, 0);
  CHECK(o.usable);

  /* Wherever memory runs out, a status and a message; the handle lives on. */
  for (i = 0; i < COUNT(headrooms); ++i) {
    const char *const paths[] = {"wide.qcir", "long_name.qcir"};
    size_t p;
    for (p = 0; p < 2; ++p) {
      context("%s, %lld MiB", paths[p], headrooms[i]);
      o = under_limit(READ_PATH, paths[p], headrooms[i] * mib);
      printf("%s, %lld MiB more: %s%d %s\n", paths[p], headrooms[i], o.new_failed ? "no handle, " : "", o.status,
             o.message);
      CHECK(o.usable);
      if (o.new_failed) continue;
      if (o.status == 0) continue;
      ++failed;
      CHECK_INT(o.max_id_after, 0);
      if (o.status == 100)
        CHECK_TEXT(o.message, "E: out of memory");
      else if (o.status == 2)
        CHECK(strcmp(o.message, "fatal error - scanner input buffer overflow") == 0 ||
              strcmp(o.message, "out of dynamic memory in qcir__create_buffer()") == 0);
      else
        CHECK_INT(o.status, 100);
    }
  }
  context("%s", "");
  CHECK(failed > 0);
  return 0;
}

static const test_case cases[] = {
    {"program_errors", program_errors},
    {"read_errors", read_errors},
    {"write_errors", write_errors},
    {"building_errors", building_errors},
    {"building_by_numbers", building_by_numbers},
    {"several_formulas", several_formulas},
    {"inspection", inspection},
    {"build_reads_back", build_reads_back},
    {"function_reader", function_reader},
    {"progress", progress},
    {"out_of_memory", out_of_memory},
};

int main(int argc, char **argv) { return run_cases(cases, COUNT(cases), argc, argv); }
