// Where the scanner's blocks of input come from, read by read by read.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>

// One source of blocks. Each read is judged as the scanner judges it: its
// count, 0 at the end of the input, or -1 for a failure.
class BlockReader {
 public:
  BlockReader() = default;
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;
  virtual ~BlockReader() = default;

  // Places at most size bytes at into.
  virtual int read(char* into, int size) = 0;
  // errno behind the last failure; 0 when it was no system error (damaged
  // gzip data, an interrupted wait); ENOMEM when zlib ran out of memory.
  virtual int failed_errno() const = 0;
  // How far into the input, as stored, the reads so far reach.
  virtual std::uint64_t offset() const = 0;
  // May be called from another thread: a read that waits for input gives
  // up soon with -1, and so does every later one.
  virtual void interrupt() {}
};

// A named file through zlib's gzread: plain or gzip.
class GzFileReader final : public BlockReader {
 public:
  explicit GzFileReader(gzFile file) : file(file) {}
  ~GzFileReader() override { gzclose(file); }
  int read(char* into, int size) override;
  int failed_errno() const override { return error_number; }
  std::uint64_t offset() const override;

 private:
  gzFile file;
  int error_number = 0;
};

// A plain file from an offset on, read with pread; the file descriptor is
// the reader's.
class FileRangeReader final : public BlockReader {
 public:
  FileRangeReader(int fd, std::uint64_t offset) : fd(fd), position(offset) {}
  ~FileRangeReader() override;
  int read(char* into, int size) override;
  int failed_errno() const override { return error_number; }
  std::uint64_t offset() const override { return position; }

 private:
  int fd;
  std::uint64_t position;
  int error_number = 0;
};

// Bytes in the caller's memory, handed out as they are.
class MemoryReader final : public BlockReader {
 public:
  MemoryReader(const void* data, std::size_t size) : data(static_cast<const char*>(data)), size(size) {}
  int read(char* into, int max) override;
  int failed_errno() const override { return 0; }
  std::uint64_t offset() const override { return position; }

 private:
  const char* data;
  std::size_t size;
  std::size_t position = 0;
};
