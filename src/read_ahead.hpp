// Reading a named input on a second thread, ahead of the scanner.
//
// Unpacking a gzip file costs about as much as scanning it, so the reads of
// the input run on a thread of their own while the scanner works through the
// blocks read before. The thread makes exactly the reads the scanner would
// have made itself, one of a fixed block size after the other, and the
// scanner gets their results back in the same order: the same bytes, the
// same end, and a read error after the same bytes.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "block_reader.hpp"

class ReadAhead {
 public:
  // Will read input ahead, each read asking for block bytes, and hand the
  // reads over in slots of reads (at most max_reads_per_slot). A slot of one
  // read suits input that may stall: what has come is handed over at once.
  ReadAhead(BlockReader& input, int block, int reads = max_reads_per_slot);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  // Stops the thread and waits for it; the input is then the caller's
  // again. A read that waits for input is interrupted, so that this never
  // waits for the input.
  ~ReadAhead();

  // While read() waits for the thread, waiting(state) is called once per
  // wait_period_ms of waiting (from the calling thread, with nothing
  // locked); it may throw, which ends the wait.
  static constexpr long wait_period_ms = 100;
  void while_waiting(void (*function)(void*), void* state) {
    waiting = function;
    waiting_state = state;
  }

  // Starts the thread. False when none could be started; then nothing has
  // been read and the caller reads the file itself.
  bool start();

  // The result of the next read, in order: its bytes placed at buf (at most
  // max of them), their count, 0 at the end of the input, or -1 where the
  // read failed. A read that had more bytes than max hands out the rest next
  // time.
  int read(char* buf, int max);

  // How far into the file (as stored) the reads handed out so far reach,
  // to within one slot of reads.
  std::uint64_t offset() const { return current != nullptr ? current->offset : 0; }

  // errno of the failed read, once read() has returned -1; 0 when the
  // failure was no system error (damaged gzip data).
  int read_errno() const { return current != nullptr ? current->failed_errno : 0; }

 private:
  // The reads travel in slots of several reads each, so that the two
  // threads meet once per slot rather than once per read; a few slots in a
  // ring let the reader run ahead while the scanner works.
  static constexpr int max_reads_per_slot = 16;
  static constexpr unsigned long slot_count = 4;

  struct Slot {
    char* data;                   // read i's bytes start at i * block_size
    int lengths[max_reads_per_slot];  // each read's count: 0 the end, -1 a failure
    int reads;                    // how many of them the slot holds
    std::uint64_t offset;         // the input's offset after its last read
    int failed_errno;             // errno of a failed read
  };

  static void* run(void* self);
  void read_loop();
  void wait_for_slot();

  BlockReader& input;
  int block_size;
  int reads_per_slot;
  std::unique_ptr<char[]> storage;
  Slot slots[slot_count];

  // Slots are filled and emptied in turn: slot n lives in slots[n % slot_count].
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t slot_filled = PTHREAD_COND_INITIALIZER;
  pthread_cond_t slot_emptied = PTHREAD_COND_INITIALIZER;
  unsigned long filled = 0;   // slots the reader has handed over
  unsigned long emptied = 0;  // slots the scanner has handed back
  std::atomic<bool> stopping{false};  // the scanner wants no more reads
  bool started = false;
  pthread_t thread{};

  // The scanner's side: the slot being emptied, the read in it, and the
  // bytes of that read already handed out.
  Slot* current = nullptr;
  unsigned long taken = 0;
  int read_index = 0;
  int offset_in_read = 0;
  void (*waiting)(void*) = nullptr;
  void* waiting_state = nullptr;
};
