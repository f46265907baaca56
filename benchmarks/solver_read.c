/* Reads a QCIR file through the library as a solver does, to time it and
 * measure its peak memory beside the read alone:
 *
 *   solver_read read FILE   qcirfmt_read_path alone
 *   solver_read walk FILE   the read, qcirfmt_check, and a walk of the gates
 *                           in definition order into arrays of its own
 *
 * The walk builds what a solver keeps of a circuit: per gate its kind and
 * its literals, every id turned into the file's own number where its name
 * is a number (kept otherwise). It prints the gate and literal counts, a
 * checksum of the arrays, so that the work cannot be left out, and the
 * bytes those arrays take: a solver's own copy of the circuit, which its
 * peak memory holds beside the library's formula. */
#include <qcirfmt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* A circuit as a solver keeps it. */
struct circuit {
  size_t gates;
  unsigned char *kinds;
  size_t *starts; /* gates + 1 offsets into literals */
  int *literals;
};

/* The literal with its id turned into the file's number of the name, where
 * the name is a number. */
static int file_literal(const qcirfmt *q, int literal) {
  long number = qcirfmt_number(q, literal < 0 ? -literal : literal);
  if (number < 0) return literal;
  return literal < 0 ? -(int)number : (int)number;
}

static int build(const qcirfmt *q, struct circuit *c) {
  const int *ids = qcirfmt_gate_ids(q), *pool = qcirfmt_gate_pool(q);
  const unsigned char *kinds = qcirfmt_gate_kinds(q);
  const size_t *starts = qcirfmt_gate_starts(q);
  size_t k, n = qcirfmt_gates(q), size;
  if (ids == NULL || kinds == NULL || starts == NULL || pool == NULL) return 1;
  size = starts[n];
  c->gates = n;
  c->kinds = malloc(n + 1);
  c->starts = malloc((n + 1) * sizeof *c->starts);
  c->literals = malloc((size + 1) * sizeof *c->literals);
  if (c->kinds == NULL || c->starts == NULL || c->literals == NULL) return 1;
  memcpy(c->kinds, kinds, n);
  memcpy(c->starts, starts, (n + 1) * sizeof *starts);
  for (k = 0; k < size; k++) c->literals[k] = file_literal(q, pool[k]);
  return 0;
}

int main(int argc, char **argv) {
  struct circuit c = {0, NULL, NULL, NULL};
  unsigned long sum = 0;
  size_t k, literals;
  int walk = argc == 3 && strcmp(argv[1], "walk") == 0;
  qcirfmt *q = qcirfmt_new();
  int status;
  if (argc != 3 || (!walk && strcmp(argv[1], "read") != 0)) {
    fprintf(stderr, "usage: solver_read read|walk FILE\n");
    return 2;
  }
  status = q != NULL ? qcirfmt_read_path(q, argv[2]) : 100;
  if (status == 0 && walk) status = qcirfmt_check(q);
  if (status == 0 && walk && build(q, &c) != 0) {
    fprintf(stderr, "E: out of memory\n");
    return 100;
  }
  if (status != 0) {
    fprintf(stderr, "%s\n", q != NULL ? qcirfmt_error(q) : "E: out of memory");
    return status;
  }
  for (k = 0; k < c.gates; k++) {
    sum = 31 * sum + c.kinds[k];
    if (c.starts[k] < c.starts[k + 1]) sum += (unsigned)c.literals[c.starts[k]];
  }
  literals = c.gates > 0 ? c.starts[c.gates] : 0;
  printf("%zu gates, %zu literals, checksum %lu, own arrays %zu bytes\n", c.gates, literals, sum,
         c.gates == 0 ? 0 : (c.gates + 1) * (1 + sizeof *c.starts) + (literals + 1) * sizeof *c.literals);
  free(c.kinds);
  free(c.starts);
  free(c.literals);
  qcirfmt_delete(q);
  return 0;
}
