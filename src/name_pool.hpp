// Storage for the names a formula keeps.
//
// A name is copied here once, when it becomes a key of the name table; the
// scanner's own text of an identifier is only borrowed until the next token.
// Copies are packed into large chunks that live as long as the pool, so a
// name costs its bytes and no heap block of its own.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

class NamePool {
 public:
  NamePool() = default;
  NamePool(const NamePool&) = delete;
  NamePool& operator=(const NamePool&) = delete;
  ~NamePool();

  // A NUL-terminated copy of length bytes of text.
  char* keep_name(const char* text, std::size_t length);

  // Where the pool stands; rewind() gives back every copy made since.
  struct Mark {
    std::size_t blocks;
    char* chunk;
    std::size_t chunk_capacity;
    std::size_t used;
  };
  Mark mark() const;
  void rewind(const Mark& to);

 private:
  char* allocate(std::size_t size);
  void release_after(std::size_t count);

  std::vector<std::pair<char*, std::size_t>> blocks;  // every chunk and own block, with its size
  char* chunk = nullptr;  // the chunk copies are taken from
  std::size_t chunk_capacity = 0;
  std::size_t used = 0;
};
