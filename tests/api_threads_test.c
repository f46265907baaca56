/* Distinct handles used from different threads at once: each thread's
 * results are those of the same work done alone. scripts/test.sh also runs
 * this test under ThreadSanitizer.
 *
 *   api_threads_test [CASE]
 *
 * four_threads: four threads each read a formula of their own (a file, a
 * gzip file, gzip data in memory, a function fed one byte at a time), with
 * a progress function, inspect it and write it in the three modes into
 * streams and functions of their own, then read a file with an error and
 * their formula again.
 * two_reads: two threads read two formulas at the same moment, and their
 * handles are then inspected and written from the main thread. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "api_support.h"
#include "qcirfmt.h"

enum { threads = 4, rounds = 2 };

/* The inputs, made once before any thread starts and only read after. */
static buffer texts[threads];
static buffer packed[threads];
static const char *const paths[threads] = {"t0.qcir", "t1.qcir.gz", "t2.qcir.gz", "t3.qcir"};

static void make_inputs(long gates) {
  int i;
  work_in_temp_dir();
  for (i = 0; i < threads; ++i) {
    char name[32];
    texts[i].data = NULL;
    texts[i].size = texts[i].capacity = 0;
    generate_formula(&texts[i], 100 + (unsigned long)i, gates);
    write_file(paths[i], texts[i].data, texts[i].size);
    if (i == 1 || i == 2) {
      write_gzip(paths[i], texts[i].data, texts[i].size);
      packed[i] = read_file(paths[i]);
    }
    sprintf(name, "bad%d.qcir", i);
    /* An error after the whole formula: the last gate defined again. */
    buffer_printf(&texts[i], "g%ld = and(v%d)\n", gates - 1, i);
    write_file(name, texts[i].data, texts[i].size);
    texts[i].size -= strlen(strrchr(texts[i].data, 'g'));
    texts[i].data[texts[i].size] = '\0';
  }
}

static void free_inputs(void) {
  int i;
  for (i = 0; i < threads; ++i) {
    buffer_free(&texts[i]);
    buffer_free(&packed[i]);
  }
}

static int count_progress(void *state, uint64_t bytes, uint64_t total) {
  (void)bytes;
  (void)total;
  ++*(long *)state;
  return 0;
}

/* Thread i's formula, read its own way. */
static int read_own(qcirfmt *q, int i) {
  switch (i) {
    case 0:
    case 1: return qcirfmt_read_path(q, paths[i]);
    case 2: return qcirfmt_read_memory(q, paths[i], packed[i].data, packed[i].size);
    default: return read_fed(q, paths[i], texts[i].data, texts[i].size, 1);
  }
}

/* What thread i does, as one text: every result it got. */
static buffer work(int i) {
  qcirfmt *q = qcirfmt_new();
  buffer log = {0}, part;
  char bad[32];
  long reports = 0;
  sprintf(bad, "bad%d.qcir", i);
  qcirfmt_set_progress(q, count_progress, &reports);
  part = read_and_describe(q, read_own(q, i));
  buffer_append(&log, part.data, part.size);
  buffer_free(&part);
  part = read_and_describe(q, qcirfmt_read_path(q, bad));
  buffer_append(&log, part.data, part.size);
  buffer_free(&part);
  qcirfmt_set_progress(q, NULL, NULL);
  part = read_and_describe(q, read_own(q, i));
  buffer_append(&log, part.data, part.size);
  buffer_free(&part);
  /* The same text through a function. */
  if (qcirfmt_write_qdimacs_function(q, buffer_write, &log, 1) != 0) buffer_append_text(&log, qcirfmt_error(q));
  buffer_printf(&log, "progress reported: %s\n", reports > 0 ? "yes" : "no");
  qcirfmt_delete(q);
  return log;
}

/* All threads wait here, so that they start at the same moment. */
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t go = PTHREAD_COND_INITIALIZER;
static int ready, started;

static void start_together(void) {
  pthread_mutex_lock(&lock);
  ++ready;
  pthread_cond_broadcast(&go);
  while (!started) pthread_cond_wait(&go, &lock);
  pthread_mutex_unlock(&lock);
}

static void release(int count) {
  pthread_mutex_lock(&lock);
  while (ready < count) pthread_cond_wait(&go, &lock);
  started = 1;
  pthread_cond_broadcast(&go);
  pthread_mutex_unlock(&lock);
}

static void reset_start(void) {
  ready = 0;
  started = 0;
}

typedef struct {
  int index;
  buffer log;
  qcirfmt *q;
  int status;
} job;

static void *run_work(void *arg) {
  job *j = arg;
  start_together();
  j->log = work(j->index);
  return NULL;
}

static int four_threads(void) {
  buffer alone[threads];
  job jobs[threads];
  pthread_t ids[threads];
  int i, round;
  make_inputs(5000);
  for (i = 0; i < threads; ++i) alone[i] = work(i);
  for (round = 0; round < rounds; ++round) {
    reset_start();
    for (i = 0; i < threads; ++i) {
      jobs[i].index = i;
      if (pthread_create(&ids[i], NULL, run_work, &jobs[i]) != 0) abort();
    }
    release(threads);
    for (i = 0; i < threads; ++i) pthread_join(ids[i], NULL);
    for (i = 0; i < threads; ++i) {
      context("round %d, thread %d", round, i);
      CHECK_BUFFER(jobs[i].log, alone[i]);
      buffer_free(&jobs[i].log);
    }
  }
  context("%s", "");
  /* The lone runs did what they were meant to. */
  for (i = 0; i < threads; ++i) {
    char message[64];
    sprintf(message, "bad%d.qcir:%ld:", i, 5000L + 5);
    CHECK(strstr(alone[i].data, "read: status 0") == alone[i].data);
    CHECK(strstr(alone[i].data, message) != NULL);
    CHECK(strstr(alone[i].data, "progress reported: yes") != NULL);
    buffer_free(&alone[i]);
  }
  free_inputs();
  return 0;
}

static void *run_read(void *arg) {
  job *j = arg;
  start_together();
  j->status = j->index == 0 ? qcirfmt_read_path(j->q, paths[1]) : qcirfmt_read_path(j->q, paths[0]);
  return NULL;
}

static int two_reads(void) {
  buffer alone[2];
  job jobs[2];
  pthread_t ids[2];
  int i, round;
  make_inputs(12000);
  for (i = 0; i < 2; ++i) {
    qcirfmt *q = qcirfmt_new();
    alone[i] = read_and_describe(q, qcirfmt_read_path(q, paths[i == 0 ? 1 : 0]));
    qcirfmt_delete(q);
  }
  for (round = 0; round < rounds + 1; ++round) {
    reset_start();
    for (i = 0; i < 2; ++i) {
      jobs[i].index = i;
      jobs[i].q = qcirfmt_new();
      if (pthread_create(&ids[i], NULL, run_read, &jobs[i]) != 0) abort();
    }
    release(2);
    for (i = 0; i < 2; ++i) pthread_join(ids[i], NULL);
    for (i = 0; i < 2; ++i) {
      buffer b = read_and_describe(jobs[i].q, jobs[i].status);
      context("round %d, thread %d", round, i);
      CHECK_BUFFER(b, alone[i]);
      buffer_free(&b);
      qcirfmt_delete(jobs[i].q);
    }
  }
  context("%s", "");
  for (i = 0; i < 2; ++i) buffer_free(&alone[i]);
  free_inputs();
  return 0;
}

static const test_case cases[] = {
    {"four_threads", four_threads},
    {"two_reads", two_reads},
};

int main(int argc, char **argv) { return run_cases(cases, sizeof cases / sizeof cases[0], argc, argv); }
