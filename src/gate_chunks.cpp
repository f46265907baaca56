/*
 * Hands out a file section's parsed stretches in file order while helper threads parse ahead.
 * Slots form a ring guarded by one mutex: a claim marks a slot parsing, the parse runs unlocked,
 * and the reader frees the slot on its following call. Helpers sleep on one condition, the reader
 * on the other.
 */
#include "gate_chunks.hpp"

#include <unistd.h>

#include <algorithm>

#include "helper_threads.hpp"
#include "huge_pages.hpp"

GateChunks::GateChunks(int fd, std::uint64_t start, std::uint64_t file_size, std::size_t stretch)
    : fd(fd), start_offset(start), stretch(stretch) {
  const std::uint64_t section = file_size > start ? file_size - start : 0;
  // Rounds up: 10 bytes in stretches of 4 give (10 + 3) / 4 = 3.
  count = static_cast<std::size_t>((section + stretch - 1) / stretch);
  if (count == 0) count = 1;
}

GateChunks::~GateChunks() {
  stop();
  if (fd >= 0) close(fd);
  pthread_cond_destroy(&reader_wake);
  pthread_cond_destroy(&helper_wake);
  pthread_mutex_destroy(&lock);
}

void GateChunks::start(int helpers) {
  if (helpers > max_helpers) helpers = max_helpers;
  if (helpers <= 0) return;
  window = static_cast<std::size_t>(helpers) + 2;  // set before any helper runs
  // Parsing a line needs little stack.
  while (started < helpers && start_helper_thread(threads[started], run, this, std::size_t{1} << 18)) ++started;
  if (started == 0) window = 1;
}

void* GateChunks::run(void* self) {
  static_cast<GateChunks*>(self)->helper_loop();
  return nullptr;
}

void GateChunks::parse_unlocked(std::size_t k) {
  Slot& slot = slots[k % window];
  slot.state = State::parsing;
  // Claimed before unlocking, so no other thread can take stretch k.
  ++claimed;
  pthread_mutex_unlock(&lock);
  parse_gate_lines(fd, start_offset, start_offset + k * stretch, stretch, k + 1 == count, slot.lines);
  pthread_mutex_lock(&lock);
  slot.state = State::parsed;
}

void GateChunks::helper_loop() {
  pthread_mutex_lock(&lock);
  for (;;) {
    while (!stopping && populate_count == 0 && !room_to_claim()) pthread_cond_wait(&helper_wake, &lock);
    if (stopping) break;
    if (populate_count > 0) {
      Range ranges[max_ranges];
      const int n = populate_count;
      // Copied out because populate() may overwrite the requests once the lock is released.
      std::copy(to_populate, to_populate + n, ranges);
      populate_count = 0;
      pthread_mutex_unlock(&lock);
      for (int i = 0; i < n; ++i) populate_big(ranges[i].begin, ranges[i].bytes);
      pthread_mutex_lock(&lock);
      continue;
    }
    parse_unlocked(claimed);
    pthread_cond_signal(&reader_wake);
  }
  pthread_mutex_unlock(&lock);
}

void GateChunks::populate(const Range* ranges, int n) {
  if (started == 0 || n <= 0) return;
  pthread_mutex_lock(&lock);
  populate_count = std::min(n, max_ranges);
  std::copy(ranges, ranges + populate_count, to_populate);
  pthread_cond_signal(&helper_wake);
  pthread_mutex_unlock(&lock);
}

const GateLines* GateChunks::next() {
  pthread_mutex_lock(&lock);
  if (handed) {
    // Only now may stretch resolved + window reuse this slot: with window 5, stretch 5 waits for
    // stretch 0.
    slots[resolved % window].state = State::free;
    ++resolved;
    handed = false;
    pthread_cond_broadcast(&helper_wake);
  }
  const std::size_t k = resolved;
  Slot& slot = slots[k % window];
  while (k < count && slot.state != State::parsed) {
    // Claims go in order, so this means nobody has taken stretch k yet.
    if (claimed == k) {
      parse_unlocked(k);
    } else if (room_to_claim()) {
      parse_unlocked(claimed);  // a later one, while a helper parses stretch k
    } else {
      pthread_cond_wait(&reader_wake, &lock);
    }
  }
  handed = k < count;
  pthread_mutex_unlock(&lock);
  // The lines stay valid unlocked, since the slot is not freed until the next call.
  return handed ? &slot.lines : nullptr;
}

void GateChunks::stop() {
  pthread_mutex_lock(&lock);
  stopping = true;
  pthread_cond_broadcast(&helper_wake);
  pthread_mutex_unlock(&lock);
  // A helper in mid-parse finishes its stretch first, so none still reads fd afterwards.
  for (int i = 0; i < started; ++i) pthread_join(threads[i], nullptr);
  // Lets the destructor call stop() again after release() without joining twice.
  started = 0;
}

int GateChunks::release() {
  stop();
  const int released = fd;
  // Keeps the destructor from closing the caller's descriptor.
  fd = -1;
  return released;
}
