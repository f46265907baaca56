// The names of a formula by id, as the name table keeps them.
//
// Most files name everything by numbers, and a numbered name is kept as its
// number alone. So while every name is numbered, an entry is that number in
// 4 bytes; the first name that is not numbered widens every entry, once, to
// 8 bytes: a pointer to its text, or the number with the top bit set. Both
// forms live in one array of 4-byte words, an 8-byte entry taking two, so
// that widening grows the array where it is (by remapping, when it is large)
// and never holds a narrow and a wide copy of it at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "pod_array.hpp"

// A name as the name table gives it back: a numbered name is kept as its
// number alone, since its text is that number written in decimal.
struct Name {
  const char* text;      // nullptr for a numbered name
  std::uint32_t number;  // the number of a numbered name
};

class NamesById {
 public:
  NamesById() { words.push_back(0); }  // id 0 has no name

  // The name of an id below size(). The wide form is read out of line, so
  // that the writers' code around this call, made for every literal, stays
  // small enough for the compiler to inline it.
  Name name_of(int id) const {
    const std::size_t i = static_cast<std::size_t>(id);
    return wide ? wide_name(i) : Name{nullptr, words[i]};
  }
  // The number of entries, id 0's included.
  std::size_t size() const { return words.size() >> (wide ? 1 : 0); }
  bool is_wide() const { return wide; }
  // While every name is numbered, the entries are the names' numbers, by id
  // from 0 (which is 0); nullptr once the table has widened.
  const std::uint32_t* numbers() const { return wide ? nullptr : words.begin(); }

  // Each adds the name of the next id. Should memory run out, the entry is
  // not added; the table may have widened by then, its entries all kept.
  void push_number(std::uint32_t number) {
    if (!wide)
      words.push_back(number);
    else
      push_wide(numbered | number);
  }
  // The text must outlive the table.
  void push_text(const char* text) {
    if (!wide) widen();
    push_wide(reinterpret_cast<std::uintptr_t>(text));
  }
  // Where the next entries go.
  std::pair<char*, std::size_t> room() const { return words.room(); }
  // Takes back the name of the last id; a widened table stays wide.
  void pop_back() {
    words.pop_back();
    if (wide) words.pop_back();
  }

 private:
  // In a wide entry: the number of a numbered name with this bit set, or
  // else a pointer to the text, since user-space pointers leave it clear.
  static constexpr std::uint64_t numbered = std::uint64_t{1} << 63;

  Name wide_name(std::size_t i) const;
  // Both words of the entry or none, should memory run out.
  void push_wide(std::uint64_t entry) {
    std::uint32_t halves[2];
    std::memcpy(halves, &entry, sizeof entry);
    words.append(halves, halves + 2);
  }
  void widen();

  PodArray<std::uint32_t> words;
  bool wide = false;
};
