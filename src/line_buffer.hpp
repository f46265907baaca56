// Assembles output text in memory and hands it to a stream a whole line at a
// time: one stream call per line instead of one per piece, and numbers
// formatted without temporary strings.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>

class LineBuffer {
 public:
  explicit LineBuffer(std::ostream& out) : out(out), data(new char[capacity]) {}

  void put(char c) {
    reserve(1);
    data[used++] = c;
  }

  void put(const char* text) {
    const std::size_t length = std::strlen(text);
    reserve(length);
    std::memcpy(data.get() + used, text, length);
    used += length;
  }

  void put(int number) { put(static_cast<long long>(number)); }

  void put(long long number) {
    reserve(max_digits);
    unsigned long long magnitude = number < 0 ? 0 - static_cast<unsigned long long>(number)
                                              : static_cast<unsigned long long>(number);
    if (number < 0) data[used++] = '-';
    // The digits go straight to their places, from the last, two per
    // division: clause numbers are most of a QDIMACS text.
    std::size_t length = 1;
    if (magnitude >= 10) {
      // floor(log10(2^bits)), and one more unless the number is below its power.
      const std::size_t log = static_cast<std::size_t>(64 - __builtin_clzll(magnitude)) * 1233 >> 12;
      length = log + (magnitude >= powers_of_ten[log]);
    }
    char* p = data.get() + used + length;
    used += length;
    while (magnitude >= 100) {
      const char* pair = digit_pairs + 2 * (magnitude % 100);
      magnitude /= 100;
      *--p = pair[1];
      *--p = pair[0];
    }
    if (magnitude >= 10) {
      *--p = digit_pairs[2 * magnitude + 1];
      *--p = digit_pairs[2 * magnitude];
    } else {
      *--p = static_cast<char>('0' + magnitude);
    }
  }

  void end_line() {
    put('\n');
    hand_out();
  }

  // A line listing millions of ids is handed out in pieces rather than held
  // whole; call between the items of such a line.
  void hand_out_if_long() {
    if (used >= capacity / 2) hand_out();
  }

 private:
  static constexpr std::size_t max_digits = 24;
  static constexpr unsigned long long powers_of_ten[20] = {
      1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull, 10000000ull, 100000000ull, 1000000000ull,
      10000000000ull, 100000000000ull, 1000000000000ull, 10000000000000ull, 100000000000000ull,
      1000000000000000ull, 10000000000000000ull, 100000000000000000ull, 1000000000000000000ull,
      10000000000000000000ull};
  static constexpr char digit_pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";

  void reserve(std::size_t more) {
    if (used + more <= capacity) return;
    const std::size_t grown = std::max(2 * capacity, used + more);
    std::unique_ptr<char[]> bigger(new char[grown]);
    std::memcpy(bigger.get(), data.get(), used);
    data = std::move(bigger);
    capacity = grown;
  }

  void hand_out() {
    out.rdbuf()->sputn(data.get(), static_cast<std::streamsize>(used));
    used = 0;
  }

  std::ostream& out;
  std::size_t capacity = 1 << 17;
  std::unique_ptr<char[]> data;
  std::size_t used = 0;
};
