#include "name_pool.hpp"

#include <cstdlib>
#include <cstring>

#include "output.hpp"

namespace {

constexpr std::size_t chunk_size = std::size_t{1} << 20;
// Longer names get a heap block of their own, so a chunk is never mostly
// empty because one huge name did not fit.
constexpr std::size_t own_block = chunk_size / 16;

char* chunk = nullptr;  // the chunk copies are taken from
std::size_t used = chunk_size;

[[noreturn]] void out_of_memory() { fail(2, "fatal error - scanner input buffer overflow"); }

}  // namespace

char* copy_name(const char* text, std::size_t length) {
  const std::size_t size = length + 1;
  char* copy;
  if (size >= own_block) {
    copy = static_cast<char*>(std::malloc(size));
    if (copy == nullptr) out_of_memory();
  } else {
    if (used + size > chunk_size) {
      // The old chunk stays: its copies are keys of the name table.
      chunk = static_cast<char*>(std::malloc(chunk_size));
      if (chunk == nullptr) out_of_memory();
      used = 0;
    }
    copy = chunk + used;
    used += size;
  }
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

void release_name(char* name) {
  const std::size_t size = std::strlen(name) + 1;
  if (size >= own_block) {
    std::free(name);
  } else if (chunk != nullptr && name >= chunk && name + size == chunk + used) {
    used -= size;
  }
  // Any other copy stays where it is: it lies below a copy still in use.
}
