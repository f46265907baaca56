/* Reads a QCIR file (plain or gzip), counts the gates that the output
 * depends on by kind, and writes the formula as QDIMACS to standard output. */
#include <qcirfmt.h>
#include <stdio.h>

int main(int argc, char **argv) {
  static const char *kinds[] = {"and", "or", "xor", "ite", "forall", "exists"};
  size_t counts[6] = {0}, n, i;
  const int *ids;
  qcirfmt *q = qcirfmt_new();
  int status = q ? qcirfmt_read_path(q, argc > 1 ? argv[1] : "-") : 100;
  if (status == 0) status = qcirfmt_order(q, &ids, &n);
  if (status == 0) {
    for (i = 0; i < n; i++) counts[qcirfmt_gate_kind(q, ids[i])]++;
    for (i = 0; i < 6; i++) fprintf(stderr, "%s %zu\n", kinds[i], counts[i]);
    status = qcirfmt_write_qdimacs(q, stdout, 0);
  }
  if (status != 0) fprintf(stderr, "%s\n", q ? qcirfmt_error(q) : "E: out of memory");
  qcirfmt_delete(q);
  return status;
}
