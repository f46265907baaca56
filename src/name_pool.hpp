// Storage for the names the formula keeps.
//
// A name is copied here once, when it becomes a key of the name table; the
// scanner's own text of an identifier is only borrowed until the next token.
// Copies are packed into large chunks and live until the process ends, so a
// name costs its bytes and no heap block of its own.
#pragma once

#include <cstddef>

// A NUL-terminated copy of length bytes of text.
char* keep_name(const char* text, std::size_t length);
