// Standard output goes through one large buffer instead of a flush per line.
// Every line on standard error is written through warn() or fail(), which
// first hand that buffer to the system, so the bytes on each stream and their
// order relative to each other are those of a flush after every line.
#pragma once

#include <ostream>
#include <string>

// The buffered standard output stream.
std::ostream& standard_output();

// Hands all buffered output to the system before a normal exit. A failed
// write is reported on standard error and ends the run with status 100.
void finish_output();

// finish_output(), then ends the process with the given status at once.
[[noreturn]] void exit_after_output(int status);

// Writes one line on standard error and goes on.
void warn(const std::string& line);

// Writes one line on standard error and ends the run with the given status.
// The form taking a C string allocates nothing.
[[noreturn]] void fail(int status, const std::string& line);
[[noreturn]] void fail(int status, const char* line);
