#include "name_pool.hpp"

#include <cstring>

#include "huge_pages.hpp"
#include "output.hpp"

namespace {

constexpr std::size_t chunk_size = std::size_t{2} << 20;
// Longer names get a heap block of their own, so a chunk is never mostly
// empty because one huge name did not fit.
constexpr std::size_t own_block = chunk_size / 16;

char* chunk = nullptr;  // the chunk copies are taken from
std::size_t used = chunk_size;

// Chunks are large blocks on huge pages; a name of its own block is freed by
// nothing, so its size need not be kept.
char* allocate(std::size_t size) {
  try {
    return static_cast<char*>(allocate_big(size));
  } catch (const std::bad_alloc&) {
    // Names are the scanner's identifiers: running out here is running out
    // of scanner memory.
    fail(2, "fatal error - scanner input buffer overflow");
  }
}

}  // namespace

char* keep_name(const char* text, std::size_t length) {
  const std::size_t size = length + 1;
  char* copy;
  if (size >= own_block) {
    copy = allocate(size);
  } else {
    if (used + size > chunk_size) {
      // The old chunk stays: its copies are keys of the name table.
      chunk = allocate(chunk_size);
      used = 0;
    }
    copy = chunk + used;
    used += size;
  }
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}
