/*
 * qcirfmt-fuzz: the library's reader and writers in-process, for AFL++'s
 * persistent mode.
 *
 *   qcirfmt-fuzz [-f] MODE [FILE...]
 *
 * MODE     default  qcirfmt_read_memory, then qcirfmt_write_qcir_function
 *          cnf      qcirfmt_read_memory, then qcirfmt_write_qdimacs_function
 *          neg      the same, negated
 *          stdin    qcirfmt_read_function (fed in pieces of 1 to 61 bytes),
 *                   then the QDIMACS writer: the program's -c < input
 * -f       a new handle for each input; otherwise one handle reads them all,
 *          so that every read after the first goes into a used handle
 * FILE...  runs each file as one input, in order, and exits (replay)
 *
 * Without FILE, under afl-fuzz the inputs come through shared memory, many
 * in one process (__AFL_LOOP); outside it one input is read from standard
 * input. The written text goes to a function that discards it.
 *
 * Besides what the sanitizers catch, the harness checks the header's
 * promises and aborts, so that AFL++ records a crash, when one is broken:
 * statuses 0, 1, 2 or 100; a message after a failure and none after a
 * success; no formula in the handle after a failed read ("E: no output" on
 * writing it); a writer never handed 0 bytes; progress that only grows and
 * never passes the known total; and no file descriptor left open or closed
 * by a read or a write.
 */
#define _POSIX_C_SOURCE 200809L

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "qcirfmt.h"

#ifndef __AFL_FUZZ_TESTCASE_LEN
/* A compiler other than afl-clang-fast: the input comes from files or, once,
 * from standard input. */
#define QCIRFMT_NO_AFL 1
#endif

#ifndef QCIRFMT_NO_AFL
__AFL_FUZZ_INIT();
#endif

enum mode { MODE_DEFAULT, MODE_CNF, MODE_NEG, MODE_STDIN };

static void broken(const char *what, const char *detail) {
  fprintf(stderr, "qcirfmt-fuzz: %s%s%s\n", what, detail != NULL ? ": " : "", detail != NULL ? detail : "");
  abort();
}

/* The writers' sink: counts and forgets. */
static int discard(void *state, const void *data, size_t size) {
  (void)data;
  if (size == 0) broken("a writer handed over 0 bytes", NULL);
  *(size_t *)state += size;
  return 0;
}

/* The stdin mode's source: the input in pieces of varying size. */
struct source {
  const unsigned char *data;
  size_t size;
  size_t at;
  size_t piece;
};

static long feed(void *state, void *buffer, size_t size) {
  struct source *s = state;
  size_t n = s->size - s->at;
  s->piece = s->piece % 61 + 1;
  if (n > s->piece) n = s->piece;
  if (n > size) n = size;
  memcpy(buffer, s->data + s->at, n);
  s->at += n;
  return (long)n;
}

struct progress {
  uint64_t bytes;
  unsigned long calls;
};

static int on_progress(void *state, uint64_t bytes, uint64_t total) {
  struct progress *p = state;
  if (bytes < p->bytes) broken("progress went back", NULL);
  if (total != 0 && bytes > total) broken("progress passed the total", NULL);
  p->bytes = bytes;
  p->calls++;
  return 0;
}

/* The lowest free file descriptor: a read or a write must leave it as it
 * was. */
static int lowest_free_fd(int probe) {
  int fd = fcntl(probe, F_DUPFD, 0);
  if (fd < 0) broken("fcntl(F_DUPFD) failed", NULL);
  close(fd);
  return fd;
}

static int status_known(int status) { return status == 0 || status == 1 || status == 2 || status == 100; }

static void check_message(qcirfmt *q, int status, const char *call) {
  const char *message = qcirfmt_error(q);
  if (message == NULL) broken(call, "qcirfmt_error gave NULL");
  if (status == 0 && message[0] != '\0') broken(call, "a message after a success");
  if (status != 0 && message[0] == '\0') broken(call, "no message after a failure");
  if (strchr(message, '\n') != NULL) broken(call, "a newline in the message");
}

static void one_input(qcirfmt *q, enum mode mode, const unsigned char *data, size_t size) {
  static const char name[] = "fuzz.qcir";
  struct progress progress = {0, 0};
  size_t written = 0;
  int read_status, write_status;

  qcirfmt_set_progress(q, on_progress, &progress);
  if (mode == MODE_STDIN) {
    struct source source = {data, size, 0, 0};
    read_status = qcirfmt_read_function(q, name, feed, &source);
    if (read_status == 0 && source.at != size) broken("qcirfmt_read_function", "succeeded before the input's end");
  } else {
    read_status = qcirfmt_read_memory(q, name, data, size);
  }
  if (!status_known(read_status)) broken("the read", "an unknown status");
  check_message(q, read_status, "the read");
  if (read_status != 0 && (qcirfmt_max_id(q) != 0 || qcirfmt_output(q) != 0))
    broken("the read", "a formula left after a failure");

  if (mode == MODE_DEFAULT)
    write_status = qcirfmt_write_qcir_function(q, discard, &written);
  else
    write_status = qcirfmt_write_qdimacs_function(q, discard, &written, mode == MODE_NEG);
  if (write_status != 0 && write_status != 100) broken("the write", "a status other than 0 or 100");
  check_message(q, write_status, "the write");
  if (read_status != 0 && (write_status != 100 || strcmp(qcirfmt_error(q), "E: no output") != 0 || written != 0))
    broken("the write", "a handle without a formula was written");
  qcirfmt_set_progress(q, NULL, NULL);
}

static unsigned char *read_file(const char *path, size_t *size) {
  FILE *file = fopen(path, "rb");
  unsigned char *data = NULL;
  size_t used = 0, room = 0, n;
  if (file == NULL) {
    perror(path);
    exit(2);
  }
  do {
    if (used == room) {
      unsigned char *bigger;
      room = room != 0 ? 2 * room : 65536;
      bigger = realloc(data, room);
      if (bigger == NULL) {
        fprintf(stderr, "qcirfmt-fuzz: %s: out of memory\n", path);
        exit(2);
      }
      data = bigger;
    }
    n = fread(data + used, 1, room - used, file);
    used += n;
  } while (n != 0);
  if (ferror(file)) {
    perror(path);
    exit(2);
  }
  fclose(file);
  *size = used;
  return data;
}

static qcirfmt *new_handle(void) {
  qcirfmt *q = qcirfmt_new();
  if (q == NULL) broken("qcirfmt_new", "out of memory");
  return q;
}

static void usage(void) {
  fputs("usage: qcirfmt-fuzz [-f] default|cnf|neg|stdin [FILE...]\n", stderr);
  exit(2);
}

int main(int argc, char **argv) {
  int fresh = 0, probe, free_fd, i;
  enum mode mode;
  qcirfmt *q = NULL;

  i = 1;
  if (i < argc && strcmp(argv[i], "-f") == 0) {
    fresh = 1;
    ++i;
  }
  if (i >= argc) usage();
  if (strcmp(argv[i], "default") == 0)
    mode = MODE_DEFAULT;
  else if (strcmp(argv[i], "cnf") == 0)
    mode = MODE_CNF;
  else if (strcmp(argv[i], "neg") == 0)
    mode = MODE_NEG;
  else if (strcmp(argv[i], "stdin") == 0)
    mode = MODE_STDIN;
  else
    usage();
  ++i;

  probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (probe < 0) broken("cannot open /dev/null", NULL);

  if (i < argc) {
    free_fd = lowest_free_fd(probe);
    for (; i < argc; ++i) {
      size_t size;
      unsigned char *data = read_file(argv[i], &size);
      if (q == NULL) q = new_handle();
      one_input(q, mode, data, size);
      free(data);
      if (fresh) {
        qcirfmt_delete(q);
        q = NULL;
      }
      if (lowest_free_fd(probe) != free_fd) broken("a file descriptor left open or closed", argv[i]);
    }
    qcirfmt_delete(q);
    close(probe);
    return 0;
  }

#ifdef QCIRFMT_NO_AFL
  {
    size_t size;
    unsigned char *data = read_file("/dev/stdin", &size);
    q = new_handle();
    one_input(q, mode, data, size);
    free(data);
  }
#else
  {
    const unsigned char *data;
    __AFL_INIT();
    /* After __AFL_INIT: the buffer is AFL++'s shared memory from now on. */
    data = __AFL_FUZZ_TESTCASE_BUF;
    free_fd = lowest_free_fd(probe);
    while (__AFL_LOOP(10000)) {
      size_t size = (size_t)__AFL_FUZZ_TESTCASE_LEN;
      if (q == NULL) q = new_handle();
      one_input(q, mode, data, size);
      if (fresh) {
        qcirfmt_delete(q);
        q = NULL;
      }
      if (lowest_free_fd(probe) != free_fd) broken("a file descriptor left open or closed", NULL);
    }
  }
#endif
  qcirfmt_delete(q);
  close(probe);
  return 0;
}
