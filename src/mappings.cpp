#include "mappings.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <mutex>
#include <new>

namespace {

// A range that munmap refused, kept in a list that lives in the ranges'
// own first bytes: keeping one needs no memory that could run out.
struct Unreleased {
  Unreleased* next;
  std::size_t bytes;
};

std::mutex unreleased_lock;
Unreleased* unreleased = nullptr;

void retry_unreleased() {
  const std::lock_guard<std::mutex> hold(unreleased_lock);
  for (Unreleased** link = &unreleased; *link != nullptr;) {
    Unreleased* range = *link;
    const Unreleased kept = *range;
    if (munmap(range, kept.bytes) == 0)
      *link = kept.next;
    else
      link = &range->next;
  }
}

// Frees every page but the first, which holds the range's entry.
void drop_pages(void* start, std::size_t bytes) {
#if defined(MADV_DONTNEED)
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  if (bytes > page) madvise(static_cast<char*>(start) + page, bytes - page, MADV_DONTNEED);
#else
  (void)start;
  (void)bytes;
#endif
}

}  // namespace

void release_mapping(void* start, std::size_t bytes) {
  if (munmap(start, bytes) == 0) {
    retry_unreleased();
    return;
  }
  drop_pages(start, bytes);
  const std::lock_guard<std::mutex> hold(unreleased_lock);
  unreleased = new (start) Unreleased{unreleased, bytes};
}
