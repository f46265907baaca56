// Storage for the formula's large arrays. An array of a million gates or
// names is touched all over, and on a machine with 4 KiB pages each touch of
// a new page is a page fault and each access far away a TLB miss. Blocks of
// a megabyte or more are therefore mapped on their own, aligned to 2 MiB and
// marked for transparent huge pages, which the Linux kernel may then back
// with 2 MiB pages. Smaller blocks come from malloc as usual.
#pragma once

#include <cstddef>

void* allocate_big(std::size_t bytes);
void release_big(void* block, std::size_t bytes);
// The block (nullptr, or from allocate_big with old_bytes) made new_bytes
// long, its content kept; a mapped block grows by remapping its pages where
// the system can (Linux), by a copy elsewhere.
void* grow_big(void* block, std::size_t old_bytes, std::size_t new_bytes);

// Gives back to the system the memory pages of a block from allocate_big
// that lie wholly within its bytes from .. to, for an owner that will not
// read those bytes again before it releases the block. Only a block mapped
// on its own gives pages back (where the system can); a smaller one keeps
// them until it is released. Each call is a system call: callers give back
// in steps of discard_step bytes or more.
void discard_big(void* block, std::size_t bytes, std::size_t from, std::size_t to);
constexpr std::size_t discard_step = std::size_t{256} << 10;

// Has the system back the whole pages within bytes from block with memory
// now, as writing them would, where it can (Linux); may run on another
// thread than the one that writes them, and does nothing where the range is
// no longer mapped writable.
void populate_big(void* block, std::size_t bytes);
