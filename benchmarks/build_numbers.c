/* Times building a numbered formula through the library three ways: by
 * numbers (qcirfmt_add_gate_numbers and its kin), by names (each number
 * written with sprintf first, as a generator without the number calls
 * would), and reading the same formula's file with qcirfmt_read_path.
 *
 *   build_numbers [GATES [RUNS]]     (default 1000000 gates, 5 runs)
 *
 * The formula: 20,000 variables in four alternating blocks, named 1 to
 * 20000; GATES and gates of 2 to 4 literals, each a random earlier gate
 * (7 in 10) or a variable with a random sign, named by the numbers after
 * the variables; the output is the last gate, as the numbered circuits of
 * generate.cpp. The file goes into a temporary directory and is removed.
 * The three ways run in turn, run by run; each run times the build or the
 * read alone on a new handle. Printed: each way's median and smallest
 * seconds, and the medians of the run-by-run ratios numbers/read and
 * names/numbers. Every way must give the same formula (checked by its
 * counts and its written QCIR text's size). */
#define _POSIX_C_SOURCE 200809L
#include <qcirfmt.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { variables = 20000, blocks = 4, max_runs = 101 };

static long gates;
static int *sizes;    /* literals of gate g */
static int *literals; /* all gates' literals, 4 a gate */

static unsigned long long random_state = 12345;
static long below(long n) {
  random_state = random_state * 6364136223846793005ull + 1442695040888963407ull;
  return (long)((random_state >> 33) % (unsigned long long)n);
}

static int gate_number(long g) { return (int)(variables + g + 1); }
static int output_number(void) { return gate_number(gates - 1); }

static void make_formula(void) {
  long g;
  int i;
  sizes = malloc((size_t)gates * sizeof *sizes);
  literals = malloc((size_t)gates * 4 * sizeof *literals);
  if (sizes == NULL || literals == NULL) exit(2);
  for (g = 0; g < gates; ++g) {
    sizes[g] = 2 + (int)below(3);
    for (i = 0; i < sizes[g]; ++i) {
      const int name = g > 0 && below(10) < 7 ? gate_number(below(g)) : (int)(1 + below(variables));
      literals[4 * g + i] = below(2) ? -name : name;
    }
  }
}

static void block_range(int block, int *first, int *last) {
  *first = block * variables / blocks + 1;
  *last = (block + 1) * variables / blocks;
}

static void write_file(const char *path) {
  FILE *out = fopen(path, "w");
  int block, v, i;
  long g;
  if (out == NULL) exit(2);
  fprintf(out, "#QCIR-G14\n");
  for (block = 0; block < blocks; ++block) {
    int first, last;
    block_range(block, &first, &last);
    fprintf(out, "%s(", block % 2 == 0 ? "forall" : "exists");
    for (v = first; v <= last; ++v) fprintf(out, "%s%d", v == first ? "" : ", ", v);
    fprintf(out, ")\n");
  }
  fprintf(out, "output(%d)\n", output_number());
  for (g = 0; g < gates; ++g) {
    fprintf(out, "%d = and(", gate_number(g));
    for (i = 0; i < sizes[g]; ++i) fprintf(out, "%s%d", i > 0 ? ", " : "", literals[4 * g + i]);
    fprintf(out, ")\n");
  }
  if (fclose(out) != 0) exit(2);
}

static void check(qcirfmt *q, int status) {
  if (status != 0) {
    fprintf(stderr, "%s\n", qcirfmt_error(q));
    exit(1);
  }
}

static void build_by_numbers(qcirfmt *q) {
  int block, names[variables];
  long g;
  for (block = 0; block < blocks; ++block) {
    int first, last, v;
    block_range(block, &first, &last);
    for (v = first; v <= last; ++v) names[v - first] = v;
    check(q, qcirfmt_add_block_numbers(q, block % 2 == 0 ? QCIRFMT_FORALL : QCIRFMT_EXISTS, names,
                                       (size_t)(last - first + 1)));
  }
  check(q, qcirfmt_set_output_number(q, output_number()));
  for (g = 0; g < gates; ++g)
    check(q, qcirfmt_add_gate_numbers(q, gate_number(g), QCIRFMT_AND, &literals[4 * g], (size_t)sizes[g]));
}

static void build_by_names(qcirfmt *q) {
  static char texts[variables][12];
  const char *names[variables];
  char name[12], output[12], gate_texts[4][12];
  const char *gate_literals[4];
  int block, i;
  long g;
  for (block = 0; block < blocks; ++block) {
    int first, last, v;
    block_range(block, &first, &last);
    for (v = first; v <= last; ++v) {
      sprintf(texts[v - first], "%d", v);
      names[v - first] = texts[v - first];
    }
    check(q, qcirfmt_add_block(q, block % 2 == 0 ? QCIRFMT_FORALL : QCIRFMT_EXISTS, names,
                               (size_t)(last - first + 1)));
  }
  sprintf(output, "%d", output_number());
  check(q, qcirfmt_set_output(q, output));
  for (i = 0; i < 4; ++i) gate_literals[i] = gate_texts[i];
  for (g = 0; g < gates; ++g) {
    sprintf(name, "%d", gate_number(g));
    for (i = 0; i < sizes[g]; ++i) sprintf(gate_texts[i], "%d", literals[4 * g + i]);
    check(q, qcirfmt_add_gate(q, name, QCIRFMT_AND, gate_literals, (size_t)sizes[g]));
  }
}

static const char *file_path;
static void read_file(qcirfmt *q) { check(q, qcirfmt_read_path(q, file_path)); }

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

static long written_size;
static int write_count(void *state, const void *data, size_t size) {
  (void)data;
  *(long *)state += (long)size;
  return 0;
}

/* One timed run; the formula is checked against the first way's. */
static double timed(void (*way)(qcirfmt *)) {
  qcirfmt *q = qcirfmt_new();
  double start, seconds;
  long size = 0;
  if (q == NULL) exit(2);
  start = now();
  way(q);
  seconds = now() - start;
  check(q, qcirfmt_write_qcir_function(q, write_count, &size));
  if (qcirfmt_gates(q) != (size_t)gates || qcirfmt_variables(q) != variables ||
      (written_size != 0 && size != written_size)) {
    fprintf(stderr, "the ways built different formulas\n");
    exit(1);
  }
  written_size = size;
  qcirfmt_delete(q);
  return seconds;
}

static int by_value(const void *a, const void *b) {
  const double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

static double median(double *values, int count) {
  qsort(values, (size_t)count, sizeof *values, by_value);
  return values[count / 2];
}

static void show(const char *way, double *seconds, int runs) {
  const double middle = median(seconds, runs);
  printf("  %s  %.3f (%.3f)\n", way, middle, seconds[0]);
}

int main(int argc, char **argv) {
  static double numbers[max_runs], names[max_runs], reads[max_runs], vs_read[max_runs], vs_names[max_runs];
  char directory[] = "/tmp/build_numbers.XXXXXX", path[64];
  int runs, r;
  gates = argc > 1 ? atol(argv[1]) : 1000000;
  runs = argc > 2 ? atoi(argv[2]) : 5;
  if (gates < 1 || runs < 1 || runs > max_runs || mkdtemp(directory) == NULL) {
    fprintf(stderr, "usage: build_numbers [GATES [RUNS (1 to %d)]]\n", max_runs);
    return 2;
  }
  snprintf(path, sizeof path, "%s/numbered.qcir", directory);
  file_path = path;
  make_formula();
  write_file(path);
  timed(read_file); /* a warm-up: the file into the page cache */
  for (r = 0; r < runs; ++r) {
    reads[r] = timed(read_file);
    numbers[r] = timed(build_by_numbers);
    names[r] = timed(build_by_names);
    vs_read[r] = numbers[r] / reads[r];
    vs_names[r] = names[r] / numbers[r];
  }
  unlink(path);
  rmdir(directory);
  printf("%ld gates, %d runs: median (smallest) seconds\n", gates, runs);
  show("read_path ", reads, runs);
  show("by numbers", numbers, runs);
  show("by names  ", names, runs);
  printf("  numbers / read_path  %.2f (median of run-by-run ratios)\n", median(vs_read, runs));
  printf("  names / numbers      %.2f\n", median(vs_names, runs));
  free(sizes);
  free(literals);
  return 0;
}
