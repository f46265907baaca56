// Prints every token of one input, one per line: the code, the value for
// identifiers and numbers, and the position after the token; a scanner
// error as the program reports it.
#include <cstdio>
#include <string>

#include "failure.hpp"
#include "qcir_lex.hpp"

int main(int argc, char** argv) {
  const std::string name = argc > 1 ? argv[1] : "-";
  QcirLexer lexer(name);
  try {
    lexer.start_qcir_lex(name);
    for (;;) {
      const int token = lexer.qcir_lex();
      std::printf("%d", token);
      if (token == T_IDENT) std::printf(" %s", lexer.qcir_lval.str);
      if (token == T_NUMBER || token == T_OVERFLOW) std::printf(" %ld", lexer.qcir_lval.num);
      std::printf(" @%d:%d\n", lexer.qcir_line, lexer.qcir_column);
      if (token == T_END) return 0;
    }
  } catch (const Failure& failure) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", failure.message.c_str());
    return failure.status;
  }
}
