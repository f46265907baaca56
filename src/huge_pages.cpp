#include "huge_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mappings.hpp"

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;
// AddressSanitizer checks the bounds of malloc'd blocks only, so its builds
// keep every block there.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t own_mapping = static_cast<std::size_t>(-1);
#else
constexpr std::size_t own_mapping = std::size_t{1} << 20;
#endif

std::size_t mapped_size(std::size_t bytes) { return (bytes + huge_page - 1) & ~(huge_page - 1); }

// Asks for transparent huge pages where the system has them (Linux); it is
// only a hint, and 4 KiB pages serve as well.
void hint_huge_pages(void* block, std::size_t size) {
#if defined(QCIRFMT_HAVE_MADV_HUGEPAGE)
  madvise(block, size, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

}  // namespace

void* allocate_big(std::size_t bytes) {
  if (bytes < own_mapping) {
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) throw std::bad_alloc();
    return block;
  }
  const std::size_t size = mapped_size(bytes);
  if (size < bytes) throw std::bad_alloc();
  // Map one huge page more than needed and trim to a 2 MiB boundary.
  void* mapping = mmap(nullptr, size + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(mapping);
  const std::uintptr_t aligned = (start + huge_page - 1) & ~(std::uintptr_t{huge_page} - 1);
  if (aligned > start) release_mapping(mapping, aligned - start);
  if (aligned + size < start + size + huge_page)
    release_mapping(reinterpret_cast<void*>(aligned + size), start + size + huge_page - (aligned + size));
  void* block = reinterpret_cast<void*>(aligned);
  hint_huge_pages(block, size);
  return block;
}

void release_big(void* block, std::size_t bytes) {
  if (bytes < own_mapping)
    std::free(block);
  else
    release_mapping(block, mapped_size(bytes));
}

void* grow_big(void* block, std::size_t old_bytes, std::size_t new_bytes) {
  if (block == nullptr) return allocate_big(new_bytes);
#if defined(QCIRFMT_HAVE_MREMAP)
  if (old_bytes >= own_mapping) {
    const std::size_t size = mapped_size(new_bytes);
    if (size < new_bytes) throw std::bad_alloc();
    void* moved = mremap(block, mapped_size(old_bytes), size, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) throw std::bad_alloc();
    hint_huge_pages(moved, size);
    return moved;
  }
#endif
  // A small block, or a mapped one where the system cannot remap (no Linux
  // mremap): a new block and a copy, the old and the new one held at once.
  void* grown = allocate_big(new_bytes);
  std::memcpy(grown, block, old_bytes);
  release_big(block, old_bytes);
  return grown;
}

void populate_big(void* block, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  if (page == 0 || (page & (page - 1)) != 0) return;
  const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(std::uintptr_t{page} - 1);
  const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(std::uintptr_t{page} - 1);
  if (from < to) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)block;
  (void)bytes;
#endif
}

// Splits the huge pages that the range cuts through, so that a caller
// giving back as it goes has never more than a step of it left over.
void discard_big(void* block, std::size_t bytes, std::size_t from, std::size_t to) {
#if defined(MADV_DONTNEED)
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  if (bytes < own_mapping || page == 0 || (page & (page - 1)) != 0) return;
  from = (from + page - 1) & ~(page - 1);
  to = std::min(to, bytes) & ~(page - 1);
  if (from < to) madvise(static_cast<char*>(block) + from, to - from, MADV_DONTNEED);
#else
  (void)block;
  (void)bytes;
  (void)from;
  (void)to;
#endif
}
