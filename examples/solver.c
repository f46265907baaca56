/* Reads a QCIR file as a solver does, leniently (mending what qcirfmt-repair
 * mends, and saying what on standard error), through the bulk views: counts
 * the gates by kind and lists the and-gates in AIGER style, each gate and
 * its inputs as 2 * variable, + 1 when negated, where a variable is the
 * file's number of a numbered name and the id of any other. */
#include <qcirfmt.h>
#include <stdio.h>

/* numbers: qcirfmt_numbers, the file's number of each id's name, or -1. */
static long aiger(const int *numbers, int literal) {
  int id = literal < 0 ? -literal : literal;
  long variable = numbers[id] >= 0 ? numbers[id] : id;
  return 2 * variable + (literal < 0);
}

int main(int argc, char **argv) {
  static const char *names[] = {"and", "or", "xor", "ite", "forall", "exists"};
  size_t counts[6] = {0}, n, k, i;
  const int *ids, *pool, *numbers;
  const unsigned char *kinds;
  const size_t *starts;
  qcirfmt *q = qcirfmt_new();
  int status;
  if (q == NULL) {
    fprintf(stderr, "E: out of memory\n");
    return 100;
  }
  qcirfmt_set_repair(q, 1);
  status = qcirfmt_read_path(q, argc > 1 ? argv[1] : "-");
  if (*qcirfmt_repairs(q) != '\0') fprintf(stderr, "%s\n", qcirfmt_repairs(q));
  /* Every gate defined, no cycle: the walk below may follow any literal. */
  if (status == 0) status = qcirfmt_check(q);
  if (status == 0) {
    n = qcirfmt_gates(q);
    ids = qcirfmt_gate_ids(q);
    kinds = qcirfmt_gate_kinds(q);
    starts = qcirfmt_gate_starts(q);
    pool = qcirfmt_gate_pool(q);
    numbers = qcirfmt_numbers(q);
    if (kinds == NULL || starts == NULL || numbers == NULL) {
      fprintf(stderr, "E: out of memory\n");
      qcirfmt_delete(q);
      return 100;
    }
    for (k = 0; k < n; k++) {
      counts[kinds[k]]++;
      if (kinds[k] != QCIRFMT_AND) continue;
      printf("%ld", aiger(numbers, ids[k]));
      for (i = starts[k]; i < starts[k + 1]; i++) printf(" %ld", aiger(numbers, pool[i]));
      printf("\n");
    }
    for (i = 0; i < 6; i++) printf("c %s %zu\n", names[i], counts[i]);
  }
  if (status != 0) fprintf(stderr, "%s\n", qcirfmt_error(q));
  qcirfmt_delete(q);
  return status;
}
