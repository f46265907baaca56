/* Reads a QCIR file through the library as a solver does, to time it and
 * measure its peak memory beside the read alone:
 *
 *   solver_read read FILE   qcirfmt_read_path alone
 *   solver_read walk FILE   the read, qcirfmt_check, and a walk of the bulk
 *                           views into arrays of its own
 *   solver_read take FILE   the read, and qcirfmt_take_gates into arrays of
 *                           its own, the library's gates given back as they
 *                           are copied
 *
 * Both build what a solver keeps of a circuit: per gate its kind and its
 * literals, every id turned into the file's own number where its name is a
 * number (kept otherwise). It prints the gate and literal counts, a
 * checksum of the arrays, so that the work cannot be left out, and the
 * bytes those arrays take: a solver's own copy of the circuit, which its
 * peak memory holds beside what is left of the library's formula. */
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
  size_t capacity; /* of literals */
  const int *numbers; /* the library's numbers of the names, by id */
};

/* The literal with its id turned into the file's number of the name, where
 * the name is a number. */
static int file_literal(const int *numbers, int literal) {
  int number = numbers[literal < 0 ? -literal : literal];
  if (number < 0) return literal;
  return literal < 0 ? -number : number;
}

static int walk(const qcirfmt *q, struct circuit *c) {
  const int *pool = qcirfmt_gate_pool(q);
  const unsigned char *kinds = qcirfmt_gate_kinds(q);
  const size_t *starts = qcirfmt_gate_starts(q);
  size_t k, n = qcirfmt_gates(q), size;
  if (kinds == NULL || starts == NULL || pool == NULL || c->numbers == NULL) return 1;
  size = starts[n];
  c->gates = n;
  c->kinds = malloc(n + 1);
  c->starts = malloc((n + 1) * sizeof *c->starts);
  c->literals = malloc((size + 1) * sizeof *c->literals);
  if (c->kinds == NULL || c->starts == NULL || c->literals == NULL) return 1;
  memcpy(c->kinds, kinds, n);
  memcpy(c->starts, starts, (n + 1) * sizeof *starts);
  for (k = 0; k < size; k++) c->literals[k] = file_literal(c->numbers, pool[k]);
  return 0;
}

/* Takes one gate: its literals go after those of the gates before it. */
static int take(void *state, int id, int kind, const int *literals, size_t count) {
  struct circuit *c = state;
  size_t k, start = c->starts[c->gates];
  (void)id;
  if (start + count > c->capacity) {
    size_t capacity = 2 * c->capacity + count;
    int *grown = realloc(c->literals, capacity * sizeof *grown);
    if (grown == NULL) return 1;
    c->literals = grown;
    c->capacity = capacity;
  }
  for (k = 0; k < count; k++) c->literals[start + k] = file_literal(c->numbers, literals[k]);
  c->kinds[c->gates] = (unsigned char)kind;
  c->starts[++c->gates] = start + count;
  return 0;
}

static int take_all(qcirfmt *q, struct circuit *c) {
  size_t n = qcirfmt_gates(q);
  int status;
  c->kinds = malloc(n + 1);
  c->starts = malloc((n + 1) * sizeof *c->starts);
  if (c->kinds == NULL || c->starts == NULL) return 100;
  c->starts[0] = 0;
  status = qcirfmt_take_gates(q, take, c);
  if (status == QCIRFMT_STOPPED) fprintf(stderr, "E: out of memory\n");
  else if (status != 0) fprintf(stderr, "%s\n", qcirfmt_error(q));
  return status;
}

int main(int argc, char **argv) {
  struct circuit c = {0, NULL, NULL, NULL, 0, NULL};
  unsigned long sum = 0;
  size_t k, literals;
  const char *mode = argc == 3 ? argv[1] : "";
  int own = strcmp(mode, "walk") == 0 || strcmp(mode, "take") == 0;
  qcirfmt *q = qcirfmt_new();
  int status;
  if (!own && strcmp(mode, "read") != 0) {
    fprintf(stderr, "usage: solver_read read|walk|take FILE\n");
    return 2;
  }
  status = q != NULL ? qcirfmt_read_path(q, argv[2]) : 100;
  if (status != 0) {
    fprintf(stderr, "%s\n", q != NULL ? qcirfmt_error(q) : "E: out of memory");
    return status;
  }
  if (own) c.numbers = qcirfmt_numbers(q);
  if (strcmp(mode, "walk") == 0) {
    status = qcirfmt_check(q);
    if (status != 0) {
      fprintf(stderr, "%s\n", qcirfmt_error(q));
      return status;
    }
    if (walk(q, &c) != 0) {
      fprintf(stderr, "E: out of memory\n");
      return 100;
    }
  } else if (strcmp(mode, "take") == 0) {
    if (c.numbers == NULL) {
      fprintf(stderr, "E: out of memory\n");
      return 100;
    }
    status = take_all(q, &c);
    if (status != 0) return status;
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
