/* The program's conversion through the library alone:
 *
 *   api_client [-c] [-n] [FILE]
 *
 * reads FILE (none or "-": standard input) with qcirfmt_read_path, writes
 * it to standard output as QCIR-G14, or as QDIMACS with -c (negated with
 * -c -n), and on failure prints qcirfmt_error() and a newline on standard
 * error and exits with the status. Run on the same input, it must give what
 * the program gives, byte for byte; the agreement test and
 * scripts/differential.sh (DIFF_NEW=library) hold it to that. */
#include <stdio.h>
#include <string.h>

#include "qcirfmt.h"

int main(int argc, char **argv) {
  const char *path = "-";
  int qdimacs = 0, negated = 0, i, status;
  qcirfmt *q;
  for (i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-c") == 0) {
      qdimacs = 1;
    } else if (strcmp(argv[i], "-n") == 0) {
      negated = 1;
    } else if (i == argc - 1) {
      path = argv[i];
    } else {
      fprintf(stderr, "usage: %s [-c] [-n] [FILE]\n", argv[0]);
      return 2;
    }
  }
  q = qcirfmt_new();
  if (q == NULL) {
    fputs("E: out of memory\n", stderr);
    return 100;
  }
  status = qcirfmt_read_path(q, path);
  if (status == 0) status = qdimacs ? qcirfmt_write_qdimacs(q, stdout, negated) : qcirfmt_write_qcir(q, stdout);
  if (status != 0) fprintf(stderr, "%s\n", qcirfmt_error(q));
  qcirfmt_delete(q);
  return status;
}
