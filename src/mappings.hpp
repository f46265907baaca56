// Giving mappings back to the system without ever losing one.
#pragma once

#include <cstddef>

// Unmaps bytes at start (whole pages of a mapping of ours). munmap fails
// when it would split a mapping while the process is at the system's limit
// on mappings (vm.max_map_count on Linux); such a range is not lost: its
// pages are dropped at once, and each later release tries it again, until
// the count has room.
void release_mapping(void* start, std::size_t bytes);
