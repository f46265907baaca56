// The QCIR-G14 parser: reads a whole file into qcir_qfla.
#pragma once

#include <string>

// Reads the named input ("-": standard input) into qcir_qfla. Every failure
// ends the run with its message; 0 means the input was a well-formed file.
int read_qcir(std::string name);

// Parses the input chosen by start_qcir_lex.
int qcir_parse();

// "file:line:column: message" on standard error, then status 100.
[[noreturn]] void qcir_error(const char* message);
