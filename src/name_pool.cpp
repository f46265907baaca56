#include "name_pool.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "failure.hpp"
#include "huge_pages.hpp"

namespace {

// Chunks start small, for the many small formulas a library caller may
// read, and double up to this size.
constexpr std::size_t first_chunk = std::size_t{16} << 10;
constexpr std::size_t chunk_size = std::size_t{2} << 20;
// Longer names get a block of their own, so a chunk is never mostly empty
// because one huge name did not fit.
constexpr std::size_t own_block = chunk_size / 16;

}  // namespace

NamePool::~NamePool() { release_after(0); }

void NamePool::release_after(std::size_t count) {
  for (; blocks.size() > count; blocks.pop_back()) {
    const auto [block, size] = blocks.back();
    if (size < chunk_size)
      std::free(block);
    else
      release_big(block, size);
  }
}

// Full chunks and long names are large blocks on huge pages; the smaller
// first chunks come from malloc, so that the many handles of a library
// caller, each with a few names, cost no mapping each.
char* NamePool::allocate(std::size_t size) {
  try {
    blocks.reserve(blocks.size() + 1);
    char* block = static_cast<char*>(size < chunk_size ? std::malloc(size) : allocate_big(size));
    if (block == nullptr) throw std::bad_alloc();
    blocks.emplace_back(block, size);
    return block;
  } catch (const std::bad_alloc&) {
    // Names are the scanner's identifiers: running out here is running out
    // of scanner memory.
    throw Failure{2, "fatal error - scanner input buffer overflow", FailureKind::memory};
  }
}

char* NamePool::keep_name(const char* text, std::size_t length) {
  const std::size_t size = length + 1;
  char* copy;
  if (size >= own_block) {
    copy = allocate(size);
  } else {
    if (chunk == nullptr || used + size > chunk_capacity) {
      // The old chunk stays: its copies are keys of the name table.
      std::size_t capacity = chunk == nullptr ? first_chunk : 2 * chunk_capacity;
      // Past a quarter of a full chunk the doubling stops and full chunks
      // follow: a half-size chunk would take a whole huge page all the same.
      if (capacity > chunk_size / 4) capacity = chunk_size;
      while (capacity < size) capacity *= 2;
      chunk = allocate(capacity);
      chunk_capacity = capacity;
      used = 0;
    }
    copy = chunk + used;
    used += size;
  }
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

NamePool::Mark NamePool::mark() const { return Mark{blocks.size(), chunk, chunk_capacity, used}; }

// The blocks taken since are freed; the chunk of the mark is taken from
// where it stood.
void NamePool::rewind(const Mark& to) {
  release_after(to.blocks);
  chunk = to.chunk;
  chunk_capacity = to.chunk_capacity;
  used = to.used;
}
