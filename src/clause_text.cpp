/*
 * Turns literals into text through a ring of four chunks. The caller fills one chunk while the
 * helper thread formats and writes those before it; filled and written, both guarded by lock, tell
 * which slots are in use. Where no thread can be started, the first chunk is reused on the calling
 * thread. finish() sends the last chunk and joins the thread, so no put may follow it.
 */
#include "clause_text.hpp"

#include <new>

#include "decimal.hpp"
#include "helper_threads.hpp"

namespace {

// The longest text of one literal: "-2147483647 ".
constexpr std::size_t literal_text = 12;

// Writes the clauses' text at p: each literal followed by a blank, each 0
// as "0" and a newline. Returns the end of the text.
char* format(const int* literals, std::size_t count, char* p) {
  for (std::size_t i = 0; i < count; ++i) {
    const int literal = literals[i];
    if (literal == 0) {
      *p++ = '0';
      *p++ = '\n';
      continue;
    }
    unsigned magnitude = static_cast<unsigned>(literal);
    if (literal < 0) {
      *p++ = '-';
      // Unsigned wraparound avoids the overflow that negating INT_MIN as an int would be: -5 is
      // 4294967291 as unsigned, and 0 minus that is 5.
      magnitude = 0u - magnitude;
    }
    p = write_decimal(p, magnitude);
    *p++ = ' ';
  }
  return p;
}

}  // namespace

std::unique_ptr<ClauseText> ClauseText::make(std::ostream& out) {
  if (!helper_threads_pay()) return nullptr;
  std::unique_ptr<ClauseText> made(new (std::nothrow) ClauseText(out));
  if (made == nullptr) return nullptr;
  made->storage.reset(new (std::nothrow) int[chunk_count * chunk_literals]);
  made->text.reset(new (std::nothrow) char[chunk_literals * literal_text]);
  if (made->storage == nullptr || made->text == nullptr) return nullptr;
  made->fill = made->storage.get();
  made->limit = made->fill + chunk_literals;
  return made;
}

ClauseText::~ClauseText() {
  if (started && !finished) {
    // Left by an exception: the thread writes what it was handed and ends.
    pthread_mutex_lock(&lock);
    ending = true;
    pthread_cond_signal(&chunk_filled);
    pthread_mutex_unlock(&lock);
    pthread_join(thread, nullptr);
  }
  pthread_cond_destroy(&chunk_written);
  pthread_cond_destroy(&chunk_filled);
  pthread_mutex_destroy(&lock);
}

void ClauseText::write_chunk(const int* literals, std::size_t count) {
  const char* const end = format(literals, count, text.get());
  out.rdbuf()->sputn(text.get(), end - text.get());
}

// The chunk being filled is full.
void ClauseText::hand_over() {
  // Clearing may_use_thread after a failed start means that a thread is tried for once, at the
  // first full chunk.
  if (!started && !(may_use_thread && start_thread())) {
    may_use_thread = false;
    write_chunk(storage.get(), chunk_literals);
    fill = storage.get();
    return;
  }
  pthread_mutex_lock(&lock);
  sizes[filled % chunk_count] = chunk_literals;
  ++filled;
  pthread_cond_signal(&chunk_filled);
  while (filled - written == chunk_count) pthread_cond_wait(&chunk_written, &lock);
  // The wait has left at least one slot free. With filled at 4 and written at 1, the next slot is
  // 4 % 4 = 0, whose text is already out.
  fill = storage.get() + (filled % chunk_count) * chunk_literals;
  pthread_mutex_unlock(&lock);
  limit = fill + chunk_literals;
}

void ClauseText::finish() {
  if (finished) return;
  finished = true;
  // limit is kept one chunk past the start of the current slot, with or without a thread. The
  // count can be a full 16384, since put hands over only when another literal comes.
  const int* const chunk = limit - chunk_literals;
  const std::size_t count = static_cast<std::size_t>(fill - chunk);
  if (!started) {
    write_chunk(chunk, count);
    return;
  }
  pthread_mutex_lock(&lock);
  sizes[filled % chunk_count] = count;
  ++filled;
  ending = true;
  pthread_cond_signal(&chunk_filled);
  pthread_mutex_unlock(&lock);
  pthread_join(thread, nullptr);
}

bool ClauseText::start_thread() {
  started = start_helper_thread(thread, run, this, std::size_t{1} << 18);
  return started;
}

void* ClauseText::run(void* self) {
  static_cast<ClauseText*>(self)->text_loop();
  return nullptr;
}

void ClauseText::text_loop() {
  for (unsigned long n = 0;; ++n) {
    pthread_mutex_lock(&lock);
    while (n == filled && !ending) pthread_cond_wait(&chunk_filled, &lock);
    // ending alone does not stop the loop: chunks still queued are written first.
    const bool done = n == filled;
    const std::size_t count = sizes[n % chunk_count];
    pthread_mutex_unlock(&lock);
    if (done) return;
    // Formatting runs without the lock, so the caller can go on filling; this slot stays untouched
    // until written passes n.
    write_chunk(storage.get() + (n % chunk_count) * chunk_literals, count);
    pthread_mutex_lock(&lock);
    written = n + 1;
    pthread_cond_signal(&chunk_written);
    pthread_mutex_unlock(&lock);
  }
}
