// Assembles output text in memory and hands it to a stream a whole line at a
// time: one stream call per line instead of one per piece, and numbers
// formatted without temporary strings.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>

#include "decimal.hpp"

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
    unsigned long long magnitude = static_cast<unsigned long long>(number);
    if (number < 0) {
      data[used++] = '-';
      magnitude = 0 - magnitude;
    }
    used = static_cast<std::size_t>(write_decimal(data.get() + used, magnitude) - data.get());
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

  // Hands what is assembled to the stream now, the start of a line too.
  void hand_out() {
    out.rdbuf()->sputn(data.get(), static_cast<std::streamsize>(used));
    used = 0;
  }

 private:
  static constexpr std::size_t max_digits = max_decimal_digits + 1;  // and a sign

  void reserve(std::size_t more) {
    if (used + more <= capacity) return;
    const std::size_t grown = std::max(2 * capacity, used + more);
    std::unique_ptr<char[]> bigger(new char[grown]);
    std::memcpy(bigger.get(), data.get(), used);
    data = std::move(bigger);
    capacity = grown;
  }

  std::ostream& out;
  std::size_t capacity = 1 << 17;
  std::unique_ptr<char[]> data;
  std::size_t used = 0;
};
