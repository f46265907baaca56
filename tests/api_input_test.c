/* The library's inputs as they misbehave: a read function that gives more
 * than it was asked for or is asked again after its end; memory that must
 * read as the same bytes in a file, gzip damaged, cut short or followed by
 * other bytes; a FIFO whose writer stays open after an error or stalls.
 *
 *   api_input_test [CASE]
 */
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "api_support.h"
#include "qcirfmt.h"

#define COUNT(array) (sizeof(array) / sizeof((array)[0]))

static const char good[] = "#QCIR-G14\nexists(x, y)\noutput(g)\ng = and(x, -y)\n";

/* ------------------------------------------------------------------------
 * Read functions */

typedef struct {
  const char *text;
  size_t at;
  size_t piece; /* bytes a call at most */
  long extra;   /* the first call claims the size asked and this many more */
  int ended;    /* it has returned 0 */
  int asked_after_end;
} misfeed;

static long misfeed_read(void *state, void *into, size_t size) {
  misfeed *f = state;
  size_t n = strlen(f->text) - f->at;
  if (f->ended) ++f->asked_after_end;
  if (n > f->piece) n = f->piece;
  if (n > size) n = size;
  memcpy(into, f->text + f->at, n);
  f->at += n;
  if (n == 0) f->ended = 1;
  if (f->extra != 0 && f->at == n) return (long)size + f->extra;
  return (long)n;
}

static int read_functions(void) {
  /* A count beyond the size asked fails the read, whatever the excess. */
  static const long extras[] = {1, 8192, 1L << 30};
  /* Pieces smaller than the scanner's block, and one larger: the function
   * is never asked again once it has given the end. */
  static const size_t pieces[] = {1, 7, 100, 100000};
  size_t i;
  qcirfmt *q = qcirfmt_new();
  for (i = 0; i < COUNT(extras); ++i) {
    misfeed f = {good, 0, 1000, 0, 0, 0};
    f.extra = extras[i];
    context("%ld bytes too many", extras[i]);
    CHECK_INT(qcirfmt_read_function(q, "fed", misfeed_read, &f), 100);
    CHECK_TEXT(qcirfmt_error(q), "E: Can't read file fed");
    CHECK_INT(qcirfmt_error_kind(q), QCIRFMT_ERROR_READ);
    CHECK_INT(qcirfmt_error_errno(q), 0);
    CHECK_INT(qcirfmt_max_id(q), 0);
  }
  for (i = 0; i < COUNT(pieces); ++i) {
    misfeed f = {good, 0, 0, 0, 0, 0};
    f.piece = pieces[i];
    context("%lu bytes a call", (unsigned long)pieces[i]);
    CHECK_INT(qcirfmt_read_function(q, "fed", misfeed_read, &f), 0);
    CHECK(f.ended);
    CHECK_INT(f.asked_after_end, 0);
    CHECK_INT(qcirfmt_output(q), 3);
  }
  qcirfmt_delete(q);
  return 0;
}

/* ------------------------------------------------------------------------
 * Memory read as the same bytes in a file */

static void append_gzip(buffer *b, const char *text, size_t size, int level) {
  z_stream s;
  unsigned char out[1 << 16];
  memset(&s, 0, sizeof s);
  deflateInit2(&s, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  s.next_in = (unsigned char *)text;
  s.avail_in = (unsigned)size;
  do {
    s.next_out = out;
    s.avail_out = sizeof out;
    deflate(&s, Z_FINISH);
    buffer_append(b, out, sizeof out - s.avail_out);
  } while (s.avail_out == 0);
  deflateEnd(&s);
}

static int memory_as_file(void) {
  buffer big = {0}, packed = {0}, variants[12];
  size_t i, n = 0, cut;
  generate_formula(&big, 5, 30000);
  append_gzip(&packed, big.data, big.size, 6);
  work_in_temp_dir();
  memset(variants, 0, sizeof variants);
  buffer_append(&variants[n++], big.data, big.size); /* plain */
  buffer_append(&variants[n++], packed.data, packed.size); /* gzip */
  /* Members one after the other: the text cut in three. */
  cut = big.size / 3;
  append_gzip(&variants[n], big.data, cut, 1);
  append_gzip(&variants[n], big.data + cut, cut, 9);
  append_gzip(&variants[n++], big.data + 2 * cut, big.size - 2 * cut, 0);
  /* Cut short inside the data, and inside the trailer. */
  buffer_append(&variants[n++], packed.data, packed.size / 2);
  buffer_append(&variants[n++], packed.data, packed.size - 3);
  /* Damaged in the middle, and in the trailer's check value. */
  buffer_append(&variants[n], packed.data, packed.size);
  variants[n].data[packed.size / 2] ^= 0x55;
  ++n;
  buffer_append(&variants[n], packed.data, packed.size);
  variants[n].data[packed.size - 6] ^= 0x01;
  ++n;
  /* Followed by bytes that start no member, few and many, by a lone
   * magic byte, and by a member whose header is damaged. */
  buffer_append(&variants[n], packed.data, packed.size);
  buffer_append_text(&variants[n++], "trailing garbage\n");
  buffer_append(&variants[n], packed.data, packed.size);
  buffer_append(&variants[n++], big.data, big.size);
  buffer_append(&variants[n], packed.data, packed.size);
  buffer_append(&variants[n++], "\x1f", 1);
  buffer_append(&variants[n], packed.data, packed.size);
  buffer_append(&variants[n++], "\x1f\x8b\x07\x00junk", 8);
  /* Plain bytes that start as gzip does not. */
  buffer_append(&variants[n++], "\x1f#QCIR-G14\n", 11);

  for (i = 0; i < n; ++i) {
    qcirfmt *from_path = qcirfmt_new(), *from_memory = qcirfmt_new();
    buffer by_path, by_memory;
    int status;
    context("input %lu", (unsigned long)i);
    write_file("in.qcir", variants[i].data, variants[i].size);
    status = qcirfmt_read_path(from_path, "in.qcir");
    by_path = read_and_describe(from_path, status);
    by_memory = read_and_describe(from_memory, qcirfmt_read_memory(from_memory, "in.qcir", variants[i].data,
                                                                   variants[i].size));
    CHECK_BUFFER(by_memory, by_path);
    /* Those that the table means to fail do: damage in the middle may
     * first give bytes that start no token. */
    if (i >= 3 && i <= 6) CHECK(status != 0);
    if (i >= 3 && i <= 6 && i != 5) CHECK(strstr(by_memory.data, "E: Can't read file in.qcir") != NULL);
    buffer_free(&by_path);
    buffer_free(&by_memory);
    buffer_free(&variants[i]);
    qcirfmt_delete(from_path);
    qcirfmt_delete(from_memory);
  }
  buffer_free(&big);
  buffer_free(&packed);
  return 0;
}

/* ------------------------------------------------------------------------
 * FIFOs whose writer stays open */

/* A child that opens the FIFO, writes size bytes of data and then holds it
 * open for two minutes, far longer than any read here may take. */
static pid_t start_writer(const char *path, const char *data, size_t size) {
  pid_t child = fork();
  if (child == 0) {
    int fd;
    size_t at = 0;
    signal(SIGPIPE, SIG_IGN);
    fd = open(path, O_WRONLY);
    while (fd >= 0 && at < size) {
      ssize_t written = write(fd, data + at, size - at);
      if (written <= 0) break;
      at += (size_t)written;
    }
    sleep(120);
    _exit(0);
  }
  return child;
}

/* Whether the writer still held the FIFO; it is ended either way. */
static int stop_writer(pid_t writer) {
  int was_open = waitpid(writer, NULL, WNOHANG) == 0;
  kill(writer, SIGKILL);
  waitpid(writer, NULL, 0);
  return was_open;
}

/* An error ends the read while the writer still holds the FIFO open, with
 * what a regular file of the same bytes gives. */
static int fifo_errors(void) {
  static const struct {
    const char *name;
    const char *data;
    size_t size;
  } cases[] = {
      {"unrecognized byte", "x\n", 2},
      {"syntax error", "#QCIR-G14\noutput(\n", 18},
      {"gzip of an unknown method", "\x1f\x8b\x07\x00", 4},
  };
  size_t i;
  qcirfmt *q = qcirfmt_new();
  work_in_temp_dir();
  for (i = 0; i < COUNT(cases); ++i) {
    /* More than one block that zlib hands out follows, and then nothing. */
    buffer data = {0}, from_file, from_fifo;
    pid_t writer;
    buffer_append(&data, cases[i].data, cases[i].size);
    while (data.size < 20000) buffer_append_text(&data, "          ");
    context("%s", cases[i].name);
    write_file("fifo", data.data, data.size);
    from_file = read_and_describe(q, qcirfmt_read_path(q, "fifo"));
    CHECK(qcirfmt_error_kind(q) != QCIRFMT_ERROR_NONE);
    unlink("fifo");
    CHECK_INT(mkfifo("fifo", 0600), 0);
    writer = start_writer("fifo", data.data, data.size);
    from_fifo = read_and_describe(q, qcirfmt_read_path(q, "fifo"));
    CHECK(stop_writer(writer));
    CHECK_BUFFER(from_fifo, from_file);
    unlink("fifo");
    buffer_free(&data);
    buffer_free(&from_file);
    buffer_free(&from_fifo);
  }
  qcirfmt_delete(q);
  return 0;
}

typedef struct {
  int calls;
  uint64_t bytes, total;
  int same; /* calls in a row with the bytes of the call before */
} stall_log;

/* Stops the read once the bytes have stayed the same for three calls. */
static int stop_when_stalled(void *state, uint64_t bytes, uint64_t total) {
  stall_log *log = state;
  log->same = log->calls > 0 && bytes == log->bytes ? log->same + 1 : 0;
  ++log->calls;
  log->bytes = bytes;
  log->total = total;
  return log->same >= 3;
}

static int fifo_stalled(void) {
  /* Nothing at all, and a large start of a formula, then nothing. */
  static const long lines[] = {0, 40000};
  size_t i;
  qcirfmt *q = qcirfmt_new();
  work_in_temp_dir();
  for (i = 0; i < COUNT(lines); ++i) {
    buffer data = {0};
    stall_log log;
    pid_t writer;
    long k;
    memset(&log, 0, sizeof log);
    if (lines[i] > 0) buffer_append_text(&data, "#QCIR-G14\nexists(x)\noutput(g0)\n");
    for (k = 0; k < lines[i]; ++k) buffer_printf(&data, "g%ld = and(x)\n", k);
    context("%ld lines", lines[i]);
    CHECK_INT(mkfifo("fifo", 0600), 0);
    writer = start_writer("fifo", data.data, data.size);
    qcirfmt_set_progress(q, stop_when_stalled, &log);
    CHECK_INT(qcirfmt_read_path(q, "fifo"), QCIRFMT_STOPPED);
    CHECK_TEXT(qcirfmt_error(q), "E: read stopped");
    CHECK_INT(qcirfmt_error_kind(q), QCIRFMT_ERROR_STOPPED);
    CHECK(stop_writer(writer));
    /* The waits report what was read, and no total: none is known, and
     * only the end's call has bytes == total. */
    CHECK(log.calls >= 4);
    CHECK(lines[i] == 0 ? log.bytes == 0 : log.bytes > 0 && log.bytes <= data.size);
    CHECK(log.total != log.bytes);
    CHECK_INT(log.total, lines[i] == 0 ? UINT64_MAX : 0);
    qcirfmt_set_progress(q, NULL, NULL);
    unlink("fifo");
    buffer_free(&data);
  }
  qcirfmt_delete(q);
  return 0;
}

static const test_case cases[] = {
    {"read_functions", read_functions},
    {"memory_as_file", memory_as_file},
    {"fifo_errors", fifo_errors},
    {"fifo_stalled", fifo_stalled},
};

int main(int argc, char **argv) { return run_cases(cases, COUNT(cases), argc, argv); }
