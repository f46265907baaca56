#include "read_ahead.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The reads travel in slots of several reads each, so that the two threads
// meet once per slot rather than once per read; a few slots in a ring let
// the reader run ahead while the scanner works.
constexpr int reads_per_slot = 16;
constexpr unsigned long slot_count = 4;

struct Slot {
  char* data;                    // read i's bytes start at i * block_size
  int lengths[reads_per_slot];   // each read's count: 0 the end, -1 a failure
  int reads;                     // how many of them the slot holds
};

gzFile input = nullptr;
int block_size = 0;
Slot slots[slot_count];

// Slots are filled and emptied in turn: slot n lives in slots[n % slot_count].
// Plain POSIX objects, statically initialised: the run may end while the
// reader waits, and nothing must be torn down under it.
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t slot_filled = PTHREAD_COND_INITIALIZER;
pthread_cond_t slot_emptied = PTHREAD_COND_INITIALIZER;
unsigned long filled = 0;   // slots the reader has handed over
unsigned long emptied = 0;  // slots the scanner has handed back

// The scanner's side: the slot being emptied, the read in it, and the bytes
// of that read already handed out.
Slot* current = nullptr;
unsigned long taken = 0;
int read_index = 0;
int offset = 0;

// One read, judged as the scanner judges it: a short count with an error
// pending, or a negative count, is a failure.
int read_block(char* into) {
  const int n = gzread(input, into, static_cast<unsigned>(block_size));
  int error = Z_OK;
  if (n < block_size) gzerror(input, &error);
  return n < 0 || error != Z_OK ? -1 : n;
}

void* read_loop(void*) {
  for (unsigned long n = 0;; ++n) {
    pthread_mutex_lock(&lock);
    while (n - emptied == slot_count) pthread_cond_wait(&slot_emptied, &lock);
    pthread_mutex_unlock(&lock);

    Slot& slot = slots[n % slot_count];
    slot.reads = 0;
    bool last = false;
    while (slot.reads < reads_per_slot && !last) {
      const int length = read_block(slot.data + static_cast<std::size_t>(slot.reads) * block_size);
      slot.lengths[slot.reads++] = length;
      last = length <= 0;  // nothing is read after the end or a failure
    }

    pthread_mutex_lock(&lock);
    filled = n + 1;
    pthread_cond_signal(&slot_filled);
    pthread_mutex_unlock(&lock);
    if (last) return nullptr;
  }
}

}  // namespace

bool start_read_ahead(gzFile file, int block) {
  input = file;
  block_size = block;
  const std::size_t slot_bytes = static_cast<std::size_t>(reads_per_slot) * block;
  char* data = static_cast<char*>(std::malloc(slot_count * slot_bytes));
  if (data == nullptr) return false;
  for (unsigned long i = 0; i < slot_count; ++i) slots[i].data = data + i * slot_bytes;

  // zlib needs little stack; a small one keeps the thread cheap under a
  // limit on the address space.
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    std::free(data);
    return false;
  }
  pthread_attr_setstacksize(&attributes, std::size_t{1} << 19);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, read_loop, nullptr) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) std::free(data);
  return started;
}

int read_ahead(char* buf, int max) {
  if (current != nullptr && read_index == current->reads) {
    pthread_mutex_lock(&lock);
    ++emptied;
    pthread_cond_signal(&slot_emptied);
    pthread_mutex_unlock(&lock);
    current = nullptr;
  }
  if (current == nullptr) {
    pthread_mutex_lock(&lock);
    while (filled == taken) pthread_cond_wait(&slot_filled, &lock);
    pthread_mutex_unlock(&lock);
    current = &slots[taken++ % slot_count];
    read_index = 0;
    offset = 0;
  }
  // The end and a failure stay where they are: asked again, they answer the
  // same.
  const int length = current->lengths[read_index];
  if (length <= 0) return length;
  const int n = std::min(max, length - offset);
  std::memcpy(buf, current->data + static_cast<std::size_t>(read_index) * block_size + offset,
              static_cast<std::size_t>(n));
  offset += n;
  if (offset == length) {
    ++read_index;
    offset = 0;
  }
  return n;
}
