/*
 * Three sources of bytes answer reads alike, with a count, 0 at the end of the input or -1 for a
 * failure. The zlib and descriptor readers keep the cause of a failure in error_number, while the
 * memory reader only moves its position and cannot fail.
 */
#include "block_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// A short count with an error pending (truncated gzip data), or a negative
// count (damaged data, a failed read), is a failure.
int GzFileReader::read(char* into, int size) {
  const int n = gzread(file, into, static_cast<unsigned>(size));
  int error = Z_OK;
  if (n < size) gzerror(file, &error);
  if (n >= 0 && error == Z_OK) return n;
  // errno is looked at only for Z_ERRNO, as zlib's own errors leave it stale.
  error_number = error == Z_ERRNO ? errno : error == Z_MEM_ERROR ? ENOMEM : 0;
  return -1;
}

std::uint64_t GzFileReader::offset() const {
  const z_off_t offset = gzoffset(file);
  return offset > 0 ? static_cast<std::uint64_t>(offset) : 0;
}

FileRangeReader::~FileRangeReader() { close(fd); }

int FileRangeReader::read(char* into, int size) {
  for (;;) {
    // pread leaves the descriptor's own offset alone, so position must advance by each count,
    // short ones included.
    const ssize_t n = pread(fd, into, static_cast<std::size_t>(size), static_cast<off_t>(position));
    if (n >= 0) {
      position += static_cast<std::uint64_t>(n);
      return static_cast<int>(n);
    }
    if (errno != EINTR) {
      error_number = errno;
      return -1;
    }
  }
}

int MemoryReader::read(char* into, int max) {
  const std::size_t n = std::min(size - position, static_cast<std::size_t>(max));
  if (n > 0) std::memcpy(into, data + position, n);
  position += n;
  return static_cast<int>(n);
}
