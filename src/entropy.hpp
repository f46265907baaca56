// Random bytes from the system, for the name hash's per-run key.
#pragma once

#include <cstddef>

// Fills bytes[0..n) (n at most 256) from the best entropy source the system
// has: getrandom on Linux, getentropy or arc4random_buf elsewhere. False when
// there is none, or it cannot give the bytes without waiting.
bool fill_with_entropy(void* bytes, std::size_t n);
