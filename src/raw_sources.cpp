#include "raw_sources.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

long MemorySource::read(unsigned char* into, std::size_t size) {
  const std::size_t n = std::min(size, left);
  if (n > 0) std::memcpy(into, data, n);
  data += n;
  left -= n;
  return static_cast<long>(n);
}

PollingSource::~PollingSource() {
  for (const int end : wake_up)
    if (end >= 0) close(end);
  close(fd);
}

bool PollingSource::open_wake_up() {
  if (pipe(wake_up) != 0) return false;
  for (const int end : wake_up) {
    fcntl(end, F_SETFD, FD_CLOEXEC);
    fcntl(end, F_SETFL, O_NONBLOCK);
  }
  return true;
}

// A signal that breaks the wait or the read is no failure: only the caller's
// interrupt() ends a read early.
long PollingSource::read(unsigned char* into, std::size_t size) {
  for (;;) {
    pollfd waits[2] = {{fd, POLLIN, 0}, {wake_up[0], POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (waits[1].revents != 0) {
      errno = ECANCELED;
      return -1;
    }
    if (waits[0].revents == 0) continue;
    const ssize_t n = ::read(fd, into, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return static_cast<long>(n);
  }
}

// The byte stays in the pipe, so that every later wait ends at once too.
void PollingSource::interrupt() {
  const char byte = 0;
  while (write(wake_up[1], &byte, 1) < 0 && errno == EINTR) {
  }
}
