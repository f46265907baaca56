// The gate lines of a plain file, parsed in stretches (see gate_lines.hpp)
// by helper threads ahead of the reader, which resolves them in order.
//
// A stretch is parsed by whichever thread claims it first, claims going in
// file order: the helpers claim ahead while there is room, and the reader
// parses the next stretch itself when no helper has claimed it, or a later
// one while a helper is still at the next. So the reader never waits while
// there is parsing it could do, and at most a few stretches are held.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "gate_lines.hpp"

class GateChunks {
 public:
  // The section of the file at fd from start (a line start) on, in
  // stretches of stretch bytes; the file descriptor becomes this object's.
  GateChunks(int fd, std::uint64_t start, std::uint64_t file_size, std::size_t stretch);
  GateChunks(const GateChunks&) = delete;
  GateChunks& operator=(const GateChunks&) = delete;
  // Stops the helpers, waits for them and closes the file.
  ~GateChunks();

  // Starts up to helpers threads, as many as can be had; the stretches that
  // no helper claims, the reader parses itself.
  void start(int helpers);  // before next()

  // The next stretch in order, parsed; nullptr after the last. Each call
  // hands the stretch before back.
  const GateLines* next();

  // Stops the helpers and hands the file descriptor over to the caller.
  int release();

  // Asks a helper to have the system back these ranges of memory before the
  // reader writes them (see populate_big), replacing any asked for before
  // and not yet done: the pages that the reader's tables grow into, which
  // would otherwise be cleared on the reader's thread. Without helpers it
  // does nothing.
  struct Range {
    char* begin;
    std::size_t bytes;
  };
  static constexpr int max_ranges = 4;
  void populate(const Range* ranges, int count);

 private:
  static constexpr int max_helpers = 3;
  static constexpr std::size_t slot_count = max_helpers + 2;
  enum class State { free, parsing, parsed };
  struct Slot {
    GateLines lines;
    State state = State::free;
  };

  static void* run(void* self);
  void helper_loop();
  void stop();
  bool room_to_claim() const { return claimed < count && claimed < resolved + window; }
  // Parses stretch k into its slot, with the lock released meanwhile.
  void parse_unlocked(std::size_t k);

  int fd;
  std::uint64_t start_offset;
  std::size_t stretch;
  std::size_t count;  // the stretches of the section
  Slot slots[slot_count];

  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t helper_wake = PTHREAD_COND_INITIALIZER;
  pthread_cond_t reader_wake = PTHREAD_COND_INITIALIZER;
  pthread_t threads[max_helpers];
  int started = 0;
  bool stopping = false;
  std::size_t claimed = 0;   // stretches claimed so far
  std::size_t resolved = 0;  // stretches handed back so far
  // The stretches claimed and not handed back, at most: one in each
  // helper's hands and two more parsed and waiting, or without helpers the
  // reader's one. Stretch k lives in slot k % window, so that no more slots
  // than that ever hold buffers.
  std::size_t window = 1;
  bool handed = false;       // next() has handed out stretch resolved
  Range to_populate[max_ranges] = {};
  int populate_count = 0;
};
