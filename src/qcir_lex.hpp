// The QCIR-G14 scanner and where its bytes come from.
#pragma once

#include <cstddef>
#include <string>

// Token codes returned by qcir_lex; 0 is the end of the input.
enum Token : int {
  T_END = 0,
  T_IDENT = 258,
  T_HEADER,
  T_NUMBER,
  T_EOL,
  T_FORALL,
  T_EXISTS,
  T_FREE,
  T_XOR,
  T_AND,
  T_OR,
  T_ITE,
  T_OUTPUT,
  T_LPAREN,
  T_RPAREN,
  T_EQUALS,
  T_SEMICOLON,
  T_PLUS,
  T_MINUS,
  T_COMMA,
  T_OVERFLOW,
};

// The value of the last token: the NUL-terminated text of an identifier
// (T_IDENT), valid until the next call of qcir_lex, or a number of the first
// line (T_NUMBER, T_OVERFLOW).
union TokenValue {
  char* str;
  long num;
};
extern TokenValue qcir_lval;
// The length of the last identifier's text.
extern std::size_t qcir_leng;

// Current line (1-based) and the bytes consumed on it; read by every message
// of the reader.
extern int qcir_line;
extern int qcir_column;

// The input function in use: places at most max bytes in buf and returns the
// count, 0 at the end of the input.
extern int (*yy_input)(char* buf, int max);
int yy_input_gz(char* buf, int max);
int yy_input_stdin(char* buf, int max);

// Chooses the input: standard input for "-", otherwise the named file through
// zlib (plain or gzip). An unopenable file ends the run with status 100.
void start_qcir_lex(const std::string& name);

// Called, when set, right before the scanner ends the run with an error of
// its own: the reader may hold statements back, and their errors come first.
extern void (*qcir_before_failing)();

// Returns the code of the next token. A byte that starts no token ends the
// run with status 1.
int qcir_lex();
