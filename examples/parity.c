/* Builds a formula through the library and writes it as QCIR: exists x1..x4
 * such that x1 xor x2 xor x3 xor x4, as a chain of xor gates p2, p3, p4. */
#include <qcirfmt.h>
#include <stdio.h>

int main(void) {
  static const char *vars[] = {"x1", "x2", "x3", "x4"};
  char gates[4][8];
  const char *inputs[2];
  int i, status;
  qcirfmt *q = qcirfmt_new();
  if (q == NULL) return 100;
  status = qcirfmt_add_block(q, QCIRFMT_EXISTS, vars, 4);
  if (status == 0) status = qcirfmt_set_output(q, "p4");
  for (i = 1; i < 4 && status == 0; i++) {
    inputs[0] = i == 1 ? vars[0] : gates[i - 1];
    inputs[1] = vars[i];
    sprintf(gates[i], "p%d", i + 1);
    status = qcirfmt_add_gate(q, gates[i], QCIRFMT_XOR, inputs, 2);
  }
  if (status == 0) status = qcirfmt_write_qcir(q, stdout);
  if (status != 0) fprintf(stderr, "%s\n", qcirfmt_error(q));
  qcirfmt_delete(q);
  return status;
}
