// A growable array of plain values for the formula's large tables. Large
// arrays live in mappings of their own (see huge_pages.hpp) and, on Linux,
// grow by remapping their pages rather than copying their bytes: growing
// touches no byte already written and never holds the old and the new array
// at once, which std::vector's growth does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

#include "huge_pages.hpp"

template <typename T>
class PodArray {
  static_assert(std::is_trivially_copyable_v<T>, "values are moved as bytes");

 public:
  PodArray() = default;
  PodArray(std::initializer_list<T> values) { append(values.begin(), values.end()); }
  PodArray(const PodArray&) = delete;
  PodArray& operator=(const PodArray&) = delete;
  PodArray(PodArray&& other) noexcept { swap(other); }
  PodArray& operator=(PodArray&& other) noexcept {
    swap(other);
    return *this;
  }
  ~PodArray() {
    if (values != nullptr) release_big(values, capacity * sizeof(T));
  }

  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
  T& operator[](std::size_t i) { return values[i]; }
  const T& operator[](std::size_t i) const { return values[i]; }
  T& back() { return values[count - 1]; }
  const T& back() const { return values[count - 1]; }
  const T* begin() const { return values; }
  const T* end() const { return values + count; }

  void push_back(const T& value) {
    if (count == capacity) make_room(count + 1);
    values[count++] = value;
  }
  void pop_back() { --count; }
  void append(const T* first, const T* last) {
    const std::size_t n = static_cast<std::size_t>(last - first);
    if (n == 0) return;
    if (count + n > capacity) make_room(count + n);
    std::memcpy(values + count, first, n * sizeof(T));
    count += n;
  }
  // Grows to n values, the new ones equal to value.
  void grow_to(std::size_t n, const T& value) {
    if (n <= count) return;
    if (n > capacity) make_room(n);
    std::fill(values + count, values + n, value);
    count = n;
  }
  void clear() { count = 0; }
  // The bytes past the values up to the capacity, where the next values go.
  std::pair<char*, std::size_t> room() const {
    return {reinterpret_cast<char*>(values + count), (capacity - count) * sizeof(T)};
  }
  // Gives the memory of the values from first to last back to the system,
  // as far as it covers whole pages (see discard_big), for an owner done
  // with them: they must not be read again, and the array is to be
  // destroyed soon.
  void discard(std::size_t first, std::size_t last) {
    if (values != nullptr) discard_big(values, capacity * sizeof(T), first * sizeof(T), last * sizeof(T));
  }

 private:
  void make_room(std::size_t needed) {
    const std::size_t grown = std::max({needed, 2 * capacity, std::size_t{16}});
    if (grown > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    values = static_cast<T*>(grow_big(values, capacity * sizeof(T), grown * sizeof(T)));
    capacity = grown;
  }
  void swap(PodArray& other) noexcept {
    std::swap(values, other.values);
    std::swap(count, other.count);
    std::swap(capacity, other.capacity);
  }

  T* values = nullptr;
  std::size_t count = 0;
  std::size_t capacity = 0;
};
