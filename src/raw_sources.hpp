// Raw bytes for GzInflate: the caller's memory, and a descriptor whose
// reads can be broken off.
#pragma once

#include <cstddef>

#include "gz_inflate.hpp"

class MemorySource final : public RawSource {
 public:
  MemorySource(const void* data, std::size_t size) : data(static_cast<const unsigned char*>(data)), left(size) {}
  long read(unsigned char* into, std::size_t size) override;

 private:
  const unsigned char* data;
  std::size_t left;
};

// A pipe, FIFO, socket or character device: input that may never come.
// Each read first waits in poll() for the input or for interrupt(), which
// another thread may call; after that every read fails (errno ECANCELED).
class PollingSource final : public RawSource {
 public:
  // Takes over fd (closed with the source). False when the wake-up pipe
  // cannot be made; errno tells why.
  explicit PollingSource(int fd) : fd(fd) {}
  ~PollingSource() override;
  bool open_wake_up();
  long read(unsigned char* into, std::size_t size) override;
  void interrupt() override;

 private:
  int fd;
  int wake_up[2] = {-1, -1};  // read end, write end
};
