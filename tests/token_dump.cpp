// Prints every token of one input, one per line: the code, the value for
// identifiers and numbers, and the position after the token.
#include <cstdio>
#include <string>

#include "qcir_actions.hpp"
#include "qcir_lex.hpp"

int main(int argc, char** argv) {
  filename = argc > 1 ? argv[1] : "-";
  start_qcir_lex(filename);
  for (;;) {
    const int token = qcir_lex();
    std::printf("%d", token);
    if (token == T_IDENT) std::printf(" %s", qcir_lval.str);
    if (token == T_NUMBER || token == T_OVERFLOW) std::printf(" %ld", qcir_lval.num);
    std::printf(" @%d:%d\n", qcir_line, qcir_column);
    std::fflush(stdout);  // a scanner error ends the process without flushing
    if (token == T_END) return 0;
  }
}
