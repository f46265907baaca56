#include "names_by_id.hpp"

Name NamesById::wide_name(std::size_t i) const {
  std::uint64_t entry;
  std::memcpy(&entry, &words[2 * i], sizeof entry);
  if (entry & numbered) return Name{nullptr, static_cast<std::uint32_t>(entry)};
  return Name{reinterpret_cast<const char*>(static_cast<std::uintptr_t>(entry)), 0};
}

// Entry i moves to words 2i and 2i + 1, from the last entry to the first,
// so that each overwrites only words whose entries have moved already.
void NamesById::widen() {
  const std::size_t n = words.size();
  words.grow_to(2 * n, 0);
  for (std::size_t i = n; i-- > 0;) {
    const std::uint64_t entry = numbered | words[i];
    std::memcpy(&words[2 * i], &entry, sizeof entry);
  }
  wide = true;
}
