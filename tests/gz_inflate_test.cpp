// GzInflate against zlib's gzread: on plain bytes, gzip members one after
// the other, trailing bytes after a member, truncated and damaged data, the
// same reads give the same counts, bytes, offsets and failures, whether the
// raw bytes lie in memory or come through a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "block_reader.hpp"
#include "gz_inflate.hpp"
#include "raw_sources.hpp"
#include "run_program.hpp"

namespace {

// Every read of a block reader until its end or failure, as the scanner
// makes them: count, bytes, offset and errno of each.
std::string reads_of(BlockReader& reader) {
  std::string log;
  std::vector<char> block(8192);
  for (;;) {
    const int n = reader.read(block.data(), static_cast<int>(block.size()));
    log += "read " + std::to_string(n);
    if (n > 0) log += " " + std::to_string(reader.offset()) + " " + std::string(block.data(), n);
    if (n < 0) log += " errno " + std::to_string(reader.failed_errno());
    log += "\n";
    if (n <= 0) return log;
  }
}

std::string through_gzread(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) throw std::runtime_error("gzopen failed");
  GzFileReader reader(file);
  return reads_of(reader);
}

std::string through_memory(const std::string& data) {
  GzInflate reader(std::unique_ptr<RawSource>(new MemorySource(data.data(), data.size())));
  return reads_of(reader);
}

// The bytes come through a pipe in pieces of random sizes.
std::string through_pipe(const std::string& data, unsigned seed) {
  int ends[2];
  if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
  std::thread writer([&] {
    std::mt19937 random(seed);
    for (std::size_t at = 0; at < data.size();) {
      const std::size_t n = std::min<std::size_t>(data.size() - at, 1 + random() % 20000);
      const ssize_t written = write(ends[1], data.data() + at, n);
      if (written <= 0) break;
      at += static_cast<std::size_t>(written);
    }
    close(ends[1]);
  });
  std::string log;
  {
    std::unique_ptr<PollingSource> source(new PollingSource(ends[0]));
    EXPECT_TRUE(source->open_wake_up());
    GzInflate reader(std::move(source));
    log = reads_of(reader);
  }
  // A failure leaves bytes unread: the writer then meets a closed pipe.
  writer.join();
  return log;
}

std::string gzip_level(const std::string& data, int level) {
  z_stream stream{};
  deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string packed(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(&packed[0]);
  stream.avail_out = static_cast<uInt>(packed.size());
  deflate(&stream, Z_FINISH);
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  return packed;
}

// Text of lines with some repetition, size bytes.
std::string text_of(std::size_t size, std::mt19937& random) {
  std::string text;
  while (text.size() < size) text += "g" + std::to_string(random() % 5000) + " = and(x" + std::to_string(random() % 99) + ")\n";
  text.resize(size);
  return text;
}

struct Input {
  std::string name;
  std::string bytes;
};

// Whole inputs, and each cut short and damaged at many points.
std::vector<Input> inputs() {
  std::mt19937 random(20261216);
  const std::string a = text_of(70000, random), b = text_of(20000, random), c = text_of(9000, random);
  const std::string stored = gzip_level(a, 0), fast = gzip_level(a, 1), best = gzip_level(b, 9), small = gzip_level(c, 6);
  std::vector<Input> whole = {
      {"empty", ""},
      {"one byte", "\x1f"},
      {"magic alone", "\x1f\x8b"},
      {"plain", a},
      {"plain starting with the magic", std::string("\x1f\x8b", 2) + "#QCIR"},
      {"plain with the magic inside", b + std::string("\x1f\x8b", 2) + c},
      {"gzip stored", stored},
      {"gzip fast", fast},
      {"gzip best", best},
      {"members", best + small + fast},
      {"member then garbage", small + "garbage after the member\n"},
      {"member then long garbage", small + a},
      {"member then a lone 1f", small + "\x1f"},
      {"member then a damaged member", small + std::string("\x1f\x8b\x08\x00junk", 8)},
      {"member then zeros", small + std::string(40000, '\0')},
      {"empty member", gzip_level("", 6) + small},
  };
  std::vector<Input> all = whole;
  for (const Input& input : whole) {
    if (input.bytes.size() < 4 || input.name.rfind("plain", 0) == 0) continue;
    for (int i = 0; i < 40; ++i) {
      const std::size_t cut = random() % input.bytes.size();
      all.push_back({input.name + " cut at " + std::to_string(cut), input.bytes.substr(0, cut)});
      std::string damaged = input.bytes;
      const std::size_t at = random() % damaged.size();
      damaged[at] = static_cast<char>(damaged[at] ^ (1 + random() % 255));
      all.push_back({input.name + " damaged at " + std::to_string(at), damaged});
    }
  }
  return all;
}

TEST(GzInflate, ReadsAsGzread) {
  signal(SIGPIPE, SIG_IGN);
  const std::string dir = make_temp_dir();
  int failures = 0, seed = 0;
  for (const Input& input : inputs()) {
    SCOPED_TRACE(input.name);
    const std::string path = dir + "/input";
    write_file(path, input.bytes);
    const std::string expected = through_gzread(path);
    if (expected.find("read -1") != std::string::npos) ++failures;
    EXPECT_EQ(through_memory(input.bytes), expected);
    EXPECT_EQ(through_pipe(input.bytes, static_cast<unsigned>(++seed)), expected);
  }
  // The table holds failures enough to mean something.
  EXPECT_GT(failures, 100);
}

// A read that waits for a pipe whose writer stays open gives up once
// interrupted, from another thread, and so does every read after it.
TEST(GzInflate, InterruptEndsAWait) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "abc", 3), 3);
  std::unique_ptr<PollingSource> source(new PollingSource(ends[0]));
  ASSERT_TRUE(source->open_wake_up());
  GzInflate reader(std::move(source));
  std::thread interrupter([&] {
    // Nothing to wait for but the read; the order does not matter.
    reader.interrupt();
  });
  char block[8192];
  EXPECT_EQ(reader.read(block, sizeof block), -1);
  interrupter.join();
  EXPECT_EQ(reader.read(block, sizeof block), -1);
  close(ends[1]);
}

}  // namespace
