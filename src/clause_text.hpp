// The clause lines of a QDIMACS text, made on a thread of its own while the
// walk that finds the clauses goes on: on a large formula, writing numbers
// as text costs about as much as finding them. Each clause is its literals
// followed by 0; a chunk of them is turned into text in one tight loop and
// handed to the stream in one piece. The text and its order are those the
// walk would write itself. The stream is the thread's until finish()
// returns, and no one else may use it meanwhile; it must be one whose
// writes never throw: a failed write ends the process from that thread, as
// it would from the caller's (see output.hpp).
#pragma once

#include <pthread.h>

#include <cstddef>
#include <memory>
#include <ostream>

class ClauseText {
 public:
  // The text of clauses for out, or nullptr where a helper thread does not
  // pay (see helper_threads.hpp) or the buffers cannot be had: then the
  // caller writes its clauses itself. The thread starts once
  // there is more than a chunk of text; where none can be started, the
  // chunks are written on the calling thread.
  static std::unique_ptr<ClauseText> make(std::ostream& out);
  ClauseText(const ClauseText&) = delete;
  ClauseText& operator=(const ClauseText&) = delete;
  // finish(), unless it ran.
  ~ClauseText();

  // The next literal, or 0 to end the clause.
  void put(int literal) {
    if (fill == limit) hand_over();
    *fill++ = literal;
  }
  // Writes the text of every clause put so far to the stream and ends the
  // thread; the stream is the caller's again.
  void finish();

 private:
  static constexpr std::size_t chunk_literals = std::size_t{1} << 14;
  static constexpr unsigned long chunk_count = 4;

  explicit ClauseText(std::ostream& out) : out(out) {}

  void hand_over();
  void write_chunk(const int* literals, std::size_t count);
  bool start_thread();
  static void* run(void* self);
  void text_loop();

  std::ostream& out;
  bool may_use_thread = true;
  std::unique_ptr<int[]> storage;  // chunk_count chunks
  std::unique_ptr<char[]> text;    // the text of one chunk
  int* fill = nullptr;             // where the next literal goes
  int* limit = nullptr;            // the end of the chunk being filled

  // Chunks are filled and written in turn: chunk n lives at storage +
  // (n % chunk_count) * chunk_literals and holds sizes[n % chunk_count].
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t chunk_filled = PTHREAD_COND_INITIALIZER;
  pthread_cond_t chunk_written = PTHREAD_COND_INITIALIZER;
  std::size_t sizes[chunk_count] = {};
  unsigned long filled = 0;   // chunks handed to the thread
  unsigned long written = 0;  // chunks the thread has written
  bool ending = false;        // no chunk comes after the ones filled
  bool started = false;
  bool finished = false;
  pthread_t thread{};
};
