/*
 * Reads a BlockReader ahead of its consumer on a helper thread, through a ring of slots holding up
 * to reads_per_slot blocks each. The thread fills slots in order and raises filled; read() copies
 * out of the current slot and raises emptied once that slot is used up. The lock guards these
 * hand-overs, not the copying. start() must succeed before read(), as it allocates the slots'
 * storage and launches the thread.
 */
#include "read_ahead.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include "helper_threads.hpp"

ReadAhead::ReadAhead(BlockReader& input, int block, int reads)
    : input(input), block_size(block), reads_per_slot(std::min(reads, max_reads_per_slot)) {}

ReadAhead::~ReadAhead() {
  if (started) {
    pthread_mutex_lock(&lock);
    stopping = true;
    pthread_cond_signal(&slot_emptied);
    pthread_mutex_unlock(&lock);
    // The condition signal wakes only a thread waiting for a slot; one held up inside input.read()
    // needs this call, or the join could wait for input that never comes.
    input.interrupt();
    pthread_join(thread, nullptr);
  }
  pthread_cond_destroy(&slot_emptied);
  pthread_cond_destroy(&slot_filled);
  pthread_mutex_destroy(&lock);
}

void* ReadAhead::run(void* self) {
  static_cast<ReadAhead*>(self)->read_loop();
  return nullptr;
}

void ReadAhead::read_loop() {
  for (unsigned long n = 0;; ++n) {
    // n - emptied is the number of slots not yet given back. With slot_count 4, n = 6 and emptied
    // = 2 the ring is full: slot 6 % 4 = 2 is still the reader's.
    pthread_mutex_lock(&lock);
    while (n - emptied == slot_count && !stopping) pthread_cond_wait(&slot_emptied, &lock);
    pthread_mutex_unlock(&lock);
    if (stopping) return;

    Slot& slot = slots[n % slot_count];
    slot.reads = 0;
    bool last = false;
    while (slot.reads < reads_per_slot && !last) {
      const int length = input.read(slot.data + static_cast<std::size_t>(slot.reads) * block_size, block_size);
      slot.lengths[slot.reads++] = length;
      last = length <= 0;  // nothing is read after the end or a failure
      if (stopping) return;
    }
    // Kept per slot because the input itself may already be further on when the reader gets here;
    // stored before filled publishes the slot.
    slot.offset = input.offset();
    slot.failed_errno = input.failed_errno();

    pthread_mutex_lock(&lock);
    filled = n + 1;
    pthread_cond_signal(&slot_filled);
    pthread_mutex_unlock(&lock);
    if (last) return;
  }
}

bool ReadAhead::start() {
  const std::size_t slot_bytes = static_cast<std::size_t>(reads_per_slot) * block_size;
  storage.reset(new (std::nothrow) char[slot_count * slot_bytes]);
  if (storage == nullptr) return false;
  for (unsigned long i = 0; i < slot_count; ++i) slots[i].data = storage.get() + i * slot_bytes;

  // zlib needs little stack.
  started = start_helper_thread(thread, run, this, std::size_t{1} << 19);
  return started;
}

// Waits until the thread has handed over another slot, calling the waiting
// function once per period of waiting.
void ReadAhead::wait_for_slot() {
  pthread_mutex_lock(&lock);
  while (filled == taken) {
    if (waiting == nullptr) {
      pthread_cond_wait(&slot_filled, &lock);
      continue;
    }
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += wait_period_ms * 1000000;
    // The carry keeps tv_nsec below one second, as the timed wait requires: 950 ms plus a 100 ms
    // period becomes 50 ms of the next second.
    if (until.tv_nsec >= 1000000000) {
      until.tv_nsec -= 1000000000;
      ++until.tv_sec;
    }
    if (pthread_cond_timedwait(&slot_filled, &lock, &until) == ETIMEDOUT && filled == taken) {
      // Unlocked during the callback, so the thread can hand over a slot meanwhile; the loop then
      // checks filled again.
      pthread_mutex_unlock(&lock);
      waiting(waiting_state);
      pthread_mutex_lock(&lock);
    }
  }
  pthread_mutex_unlock(&lock);
}

int ReadAhead::read(char* buf, int max) {
  if (current != nullptr && read_index == current->reads) {
    pthread_mutex_lock(&lock);
    ++emptied;
    pthread_cond_signal(&slot_emptied);
    pthread_mutex_unlock(&lock);
    current = nullptr;
  }
  if (current == nullptr) {
    wait_for_slot();
    current = &slots[taken++ % slot_count];
    read_index = 0;
    offset_in_read = 0;
  }
  // The end and a failure stay where they are: asked again, they answer the
  // same.
  const int length = current->lengths[read_index];
  if (length <= 0) return length;
  // A result never spans two blocks: a 10-byte block read with max 4 gives 4, 4, then 2.
  const int n = std::min(max, length - offset_in_read);
  std::memcpy(buf, current->data + static_cast<std::size_t>(read_index) * block_size + offset_in_read,
              static_cast<std::size_t>(n));
  offset_in_read += n;
  if (offset_in_read == length) {
    ++read_index;
    offset_in_read = 0;
  }
  return n;
}
