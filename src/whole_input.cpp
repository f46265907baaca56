/*
 * Collects an entire input in one string, moving it in blocks of 8192 bytes. Named files go
 * through zlib and gzip data in memory through the inflater, both into one shared read loop; other
 * memory and streams are appended directly. Bytes already in the string stay in front.
 */
#include "whole_input.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <memory>

#include "block_reader.hpp"
#include "gz_inflate.hpp"
#include "raw_sources.hpp"

namespace {

// The scanner's own read size, which GzInflate is made for.
constexpr int block = 8192;

}  // namespace

bool read_whole(BlockReader& reader, std::string& bytes) {
  char buffer[block];
  for (;;) {
    const int n = reader.read(buffer, block);
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

bool read_whole_file(const std::string& path, std::string& bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const gzFile file = gzdopen(fd, "rb");
  if (file == nullptr) {
    // gzdopen takes over the descriptor only when it succeeds, so here it still has to be closed.
    close(fd);
    return false;
  }
  GzFileReader reader(file);
  return read_whole(reader, bytes);
}

bool read_whole_stream(std::FILE* in, std::string& bytes) {
  char buffer[block];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, n);
  return std::ferror(in) == 0;
}

bool read_whole_memory(const void* data, std::size_t size, std::string& bytes) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  // The size is tested first, so that p[0] and p[1] are looked at only when both exist.
  if (size < 2 || p[0] != 0x1f || p[1] != 0x8b) {
    bytes.append(static_cast<const char*>(data), size);
    return true;
  }
  GzInflate reader(std::unique_ptr<RawSource>(new MemorySource(data, size)));
  return read_whole(reader, bytes);
}
