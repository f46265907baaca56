// --shard K/N: the greedy partition, largest first, to the lightest shard.
#include "folder/shards.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <queue>
#include <utility>

std::vector<std::size_t> shard_share(const std::vector<Input>& inputs, unsigned k, unsigned n) {
  auto weight = [&inputs](std::size_t i) { return inputs[i].size + 4096; };
  std::vector<std::size_t> order(inputs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&weight](std::size_t a, std::size_t b) { return weight(a) > weight(b); });
  // The lightest shard on top; between equal ones the lowest number.
  using Load = std::pair<std::uint64_t, unsigned>;
  std::priority_queue<Load, std::vector<Load>, std::greater<Load>> lightest;
  for (unsigned shard = 1; shard <= n; ++shard) lightest.push({0, shard});
  std::vector<std::size_t> share;
  for (const std::size_t i : order) {
    Load load = lightest.top();
    lightest.pop();
    if (load.second == k) share.push_back(i);
    load.first += weight(i);
    lightest.push(load);
  }
  std::sort(share.begin(), share.end());
  return share;
}
