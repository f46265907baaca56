/* Reads one file through the library, with repair on or off, and prints
 * the formula's largest id: the read alone, for timing the two against
 * each other (see README.md, "Benchmarks").
 *
 *   read_bench [--repair] FILE */
#include <stdio.h>
#include <string.h>

#include "qcirfmt.h"

int main(int argc, char **argv) {
  const int repair = argc == 3 && strcmp(argv[1], "--repair") == 0;
  if (argc != 2 + repair) {
    fputs("usage: read_bench [--repair] FILE\n", stderr);
    return 2;
  }
  qcirfmt *q = qcirfmt_new();
  if (q == NULL) return 100;
  qcirfmt_set_repair(q, repair);
  const int status = qcirfmt_read_path(q, argv[argc - 1]);
  if (status != 0)
    fprintf(stderr, "%s\n", qcirfmt_error(q));
  else
    printf("%d\n", qcirfmt_max_id(q));
  qcirfmt_delete(q);
  return status;
}
