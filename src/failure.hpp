// How every error of reading and writing a formula travels: as one value,
// thrown where the error is found and caught in one place, which turns it
// into a line on standard error and an exit status (the program) or into a
// return value (the library).
#pragma once

#include <string>

struct Failure {
  int status;           // the exit status: 1, 2 or 100
  std::string message;  // the line for standard error, without newline
};

// Status 100 with the message.
[[noreturn]] inline void failure(const std::string& message) { throw Failure{100, message}; }
