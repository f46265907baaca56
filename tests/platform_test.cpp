// Units of the code that differs between systems: the entropy for the name
// hash's key, the storage of large arrays, and restarting the option parser.
// Each build runs them on the path it took, the Linux-only calls or, with
// QCIRFMT_PORTABLE, the fallbacks of other systems.
#include <gtest/gtest.h>
#include <getopt.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Options.hpp"
#include "entropy.hpp"
#include "huge_pages.hpp"
#include "pod_array.hpp"

namespace {

// ---------------------------------------------------------------------------
// Entropy

TEST(Entropy, TwoDrawsFillDifferentBytes) {
#if !defined(QCIRFMT_HAVE_GETRANDOM) && !defined(QCIRFMT_HAVE_GETENTROPY) && !defined(QCIRFMT_HAVE_ARC4RANDOM_BUF)
  GTEST_SKIP() << "no entropy source on this system: the key comes from the clock";
#endif
  // The key's 16 bytes, and the most that getentropy gives at once.
  for (const std::size_t n : {std::size_t{16}, std::size_t{256}}) {
    std::vector<unsigned char> first(n, 0), second(n, 0);
    ASSERT_TRUE(fill_with_entropy(first.data(), n)) << n;
    ASSERT_TRUE(fill_with_entropy(second.data(), n)) << n;
    EXPECT_NE(first, second) << n;
    EXPECT_NE(first, std::vector<unsigned char>(n, 0)) << n;
  }
}

// ---------------------------------------------------------------------------
// Large arrays

// The byte stored at offset i of a block.
unsigned char pattern(std::size_t i) { return static_cast<unsigned char>(i * 2654435761u >> 13); }

// A block grown step by step, from malloc'd sizes across the size from which
// blocks are mapped on their own to many mapped megabytes, keeps every byte,
// and every byte of its new size can be written.
TEST(LargeArrays, GrowingKeepsTheContent) {
  const std::vector<std::size_t> sizes = {1,         100,        4096,      (1u << 20) - 1, 1u << 20,
                                          3u << 20, (3u << 20) + 1, 4u << 20, 21u << 20};
  void* block = nullptr;
  std::size_t size = 0;
  for (const std::size_t new_size : sizes) {
    block = grow_big(block, size, new_size);
    ASSERT_NE(block, nullptr);
    unsigned char* bytes = static_cast<unsigned char*>(block);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < size; ++i) wrong += bytes[i] != pattern(i);
    EXPECT_EQ(wrong, 0u) << "bytes lost growing from " << size << " to " << new_size;
    for (std::size_t i = size; i < new_size; ++i) bytes[i] = pattern(i);
    size = new_size;
  }
  release_big(block, size);

  // Blocks made at their size at once, small and mapped, hold it all.
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{5} << 20}) {
    unsigned char* bytes = static_cast<unsigned char*>(allocate_big(n));
    ASSERT_NE(bytes, nullptr);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = pattern(i);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < n; ++i) wrong += bytes[i] != pattern(i);
    EXPECT_EQ(wrong, 0u) << n;
    release_big(bytes, n);
  }
}

TEST(LargeArrays, PodArrayKeepsEveryValueAcrossGrowth) {
  PodArray<std::uint64_t> values;
  const std::uint64_t n = 3u << 20;  // 24 MiB at the end
  for (std::uint64_t i = 0; i < n; ++i) values.push_back(i * 0x9e3779b97f4a7c15u);
  values.grow_to(n + 1000, 7);
  ASSERT_EQ(values.size(), n + 1000);
  std::uint64_t wrong = 0;
  for (std::uint64_t i = 0; i < n; ++i) wrong += values[i] != i * 0x9e3779b97f4a7c15u;
  for (std::uint64_t i = n; i < n + 1000; ++i) wrong += values[i] != 7;
  EXPECT_EQ(wrong, 0u);
}

// ---------------------------------------------------------------------------
// Options parsed more than once in one process

struct ParseCase {
  std::vector<std::string> args;  // after the program name
  bool ok;
  std::vector<std::string> filenames;
  int verbosity, help, qdimacs, negation;
};

const std::vector<ParseCase> parse_cases = {
    {{"-c", "f"}, true, {"f"}, 0, 0, 1, 0},
    {{"-h"}, true, {}, 0, 1, 0, 0},
    {{"f", "-cn", "g"}, true, {"f", "g"}, 0, 0, 1, 1},
    {{"-x", "-h"}, false, {}, 0, 1, 0, 0},
    {{"-vcv", "-v"}, true, {}, 3, 0, 1, 0},
    {{"-c", "-xn"}, false, {}, 0, 0, 1, 1},
    {{"--", "-c"}, true, {"-c"}, 0, 0, 0, 0},
    {{}, true, {}, 0, 0, 0, 0},
    {{"a", "b", "-n"}, true, {"a", "b"}, 0, 0, 0, 1},
};

// Without a restart, a parse would go on where the one before it stopped.
TEST(Options, ParseStartsAfreshEachTime) {
  const int saved_opterr = opterr;
  opterr = 0;  // the diagnostics for -x are the program's business, not this test's
  for (int round = 0; round < 2; ++round) {
    for (const ParseCase& c : parse_cases) {
      std::vector<std::string> words = {"qcirfmt"};
      words.insert(words.end(), c.args.begin(), c.args.end());
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      Options options{};
      const bool ok = options.parse(static_cast<int>(words.size()), argv.data());
      std::string where = "round " + std::to_string(round) + ":";
      for (const std::string& arg : c.args) where += " " + arg;
      EXPECT_EQ(ok, c.ok) << where;
      EXPECT_EQ(options.filenames, c.filenames) << where;
      EXPECT_EQ(options.verbosity, c.verbosity) << where;
      EXPECT_EQ(options.help, c.help) << where;
      EXPECT_EQ(options.qdimacs, c.qdimacs) << where;
      EXPECT_EQ(options.negation, c.negation) << where;
    }
  }
  opterr = saved_opterr;
}

}  // namespace
