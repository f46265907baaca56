// --shard K/N: the share of the inputs that task K of N converts, the same
// in every task that lists the same tree, so that N tasks share a tree
// without talking to each other.
#pragma once

#include <cstddef>
#include <vector>

#include "folder/listing.hpp"

// The indexes of shard k's inputs (1 <= k <= n), in input order. Inputs go
// largest first (ties in name order) to the shard with the least weight so
// far (ties to the lowest number); a file weighs its size plus 4 KiB, the
// part of the work that every file costs whatever its size.
std::vector<std::size_t> shard_share(const std::vector<Input>& inputs, unsigned k, unsigned n);
