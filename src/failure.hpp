// How every error of reading, building and writing a formula travels: as
// one value, thrown where the error is found and caught in one place, which
// turns it into a line on standard error and an exit status (the program)
// or into a return value (the library). The kind is decided where the error
// is raised, so that no caller ever has to tell one from the message.
#pragma once

#include <string>

// The values are the library's QCIRFMT_ERROR_* constants.
enum class FailureKind {
  none = 0,
  memory = 1,     // out of memory
  read = 2,       // the input cannot be opened or read
  write = 3,      // the output cannot be written
  stopped = 4,    // a caller's function asked to stop
  busy = 5,       // a call on a handle that is inside one of its callbacks
  argument = 6,   // a call's argument is unusable (NULL, no such kind, not a name, out of order)
  scanner = 7,    // a byte that starts no token
  syntax = 8,     // the input breaks the grammar
  name = 9,       // a name used against its declaration: redefinitions
  structure = 10  // no output, an undefined gate, a cycle, a quantified gate in QDIMACS
};

struct Failure {
  int status;           // the exit status: 1, 2 or 100 (-1: stopped)
  std::string message;  // the line for standard error, without newline
  FailureKind kind;
  int system_error = 0;  // errno of a failed read or write, 0 when none is known
  // What the message points at, for callers that want it as data: the
  // position of its "FILE:LINE:COLUMN: " prefix (0 and 0 without one) and
  // the name it is about, as written in the input ("" when it names none).
  long line = 0;
  long column = 0;
  std::string name = std::string();
};

// Status 100 with the message.
[[noreturn]] inline void failure(FailureKind kind, const std::string& message) {
  throw Failure{100, message, kind};
}

// Status 100 with a message about the name, which carries no position.
[[noreturn]] inline void failure_about(FailureKind kind, const std::string& message, const std::string& name) {
  throw Failure{100, message, kind, 0, 0, 0, name};
}
