// Storage for the scanner's copies of identifiers.
//
// Every identifier the scanner reads is copied, and the reader keeps a copy
// only when it becomes a key of the name table; the others are released at
// once (a name already known) or at the end of their statement (a gate's own
// name). Copies live in large chunks, and a release of the most recent copy
// gives its bytes back, which is what the reader's order of releases almost
// always allows. So memory grows with the names kept, not with every
// reference, and no reference costs a heap allocation.
#pragma once

#include <cstddef>

// A NUL-terminated copy of length bytes of text.
char* copy_name(const char* text, std::size_t length);

// Gives back a copy that will not be used again.
void release_name(char* name);
