// The QCIR-G14 scanner and where its bytes come from.
#pragma once

#include <string>

// Current line (1-based) and the bytes consumed on it; read by every message
// of the reader.
extern int qcir_line;
extern int qcir_column;

// The input function in use: fills at most max bytes, returns the count, 0 at
// the end of the input.
extern int (*yy_input)(char* buf, int max);
int yy_input_gz(char* buf, int max);
int yy_input_stdin(char* buf, int max);

// Chooses the input: standard input for "-", otherwise the named file through
// zlib (plain or gzip). An unopenable file ends the run with status 100.
void start_qcir_lex(const std::string& name);

// Returns the code of the next token, 0 at the end of the input.
int qcir_lex();
