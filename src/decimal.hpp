// Numbers as decimal text, written straight to their place: a QDIMACS text
// is nearly all numbers.
#pragma once

#include <cstddef>

namespace decimal_detail {

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr unsigned long long powers_of_ten[20] = {
    1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull, 10000000ull, 100000000ull, 1000000000ull,
    10000000000ull, 100000000000ull, 1000000000000ull, 10000000000000ull, 100000000000000ull,
    1000000000000000ull, 10000000000000000ull, 100000000000000000ull, 1000000000000000000ull,
    10000000000000000000ull};

}  // namespace decimal_detail

// The longest text write_decimal makes.
constexpr std::size_t max_decimal_digits = 20;

// Writes the digits of n at p, from the last, two per division; returns
// their end.
inline char* write_decimal(char* p, unsigned long long n) {
  using namespace decimal_detail;
  std::size_t length = 1;
  if (n >= 10) {
    // floor(log10(2^bits)), and one more unless n is below that power.
    const std::size_t log = static_cast<std::size_t>(64 - __builtin_clzll(n)) * 1233 >> 12;
    length = log + (n >= powers_of_ten[log]);
  }
  char* const end = p + length;
  char* q = end;
  while (n >= 100) {
    const char* pair = digit_pairs + 2 * (n % 100);
    n /= 100;
    *--q = pair[1];
    *--q = pair[0];
  }
  if (n >= 10) {
    *--q = digit_pairs[2 * n + 1];
    *--q = digit_pairs[2 * n];
  } else {
    *--q = static_cast<char>('0' + n);
  }
  return end;
}
