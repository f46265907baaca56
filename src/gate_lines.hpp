// Gate lines of a plain file, parsed a stretch at a time without the name
// table, so that stretches can be parsed on other threads while the reader
// resolves the ones before.
//
// Only the common form of a line is taken: blank lines, comment lines, and
// Boolean gates whose names are all plain words, such as
// "12 = and(-3, g4)". The first line of any other form (a quantified gate, a
// leading comma, anything the scanner would reject, a last line without its
// newline) stops the stretch there: the reader takes over at that line's
// start and goes on as it always reads, so every error keeps its message
// and position, and every line it takes means what the reader would make of
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "formula.hpp"

// The stretch of lines that start within [begin, end) of a section of gate
// lines starting at section_start; a line ends with its newline, and the
// lines of one stretch may run past end. Consecutive stretches thus meet
// exactly, wherever their lines fall, without knowing of each other.
struct GateLines {
  // A gate's line: 12 bytes, since the reader's thread takes in every one
  // of them from the helper's, perhaps from another cache.
  struct Line {
    std::uint32_t line;              // its line, counted from the stretch's first
    std::uint32_t column_and_type;   // the column just past its ")", and its kind in the low 3 bits
    std::uint32_t refs_end;          // its names: refs up to here, its inputs then its own
    std::uint32_t column() const { return column_and_type >> 3; }
    GateType type() const { return static_cast<GateType>(column_and_type & 7); }
  };
  std::vector<Line> gates;
  // A name: the negative bit, and a numbered name's number or text_mark; a
  // text name's text is the next entry of texts, in order.
  std::vector<std::uint32_t> refs;
  static constexpr std::uint32_t negative_bit = std::uint32_t{1} << 31;
  static constexpr std::uint32_t text_mark = negative_bit - 1;
  // A text name: its offset in bytes in the low 32 bits, its length above.
  std::vector<std::uint64_t> texts;
  static std::uint64_t text_entry(std::size_t offset, std::size_t length) {
    return static_cast<std::uint64_t>(length) << 32 | offset;
  }
  static std::size_t text_offset(std::uint64_t entry) { return static_cast<std::size_t>(entry & 0xFFFFFFFFu); }
  static std::size_t text_length(std::uint64_t entry) { return static_cast<std::size_t>(entry >> 32); }

  std::unique_ptr<char[]> bytes;  // the bytes read; text names are NUL-terminated in them
  std::size_t capacity = 0;

  std::uint32_t lines = 0;        // the lines taken
  std::uint64_t end_offset = 0;    // the start of the line after them
  // The line at end_offset is not taken: the reader goes on from there.
  bool stopped = false;
  // Nothing could be taken (a failed read, no memory): the reader goes on
  // from the stretch's start, which the stretch before it ends at.
  bool failed = false;

  void clear();
};

// Parses the stretch of the lines starting within [begin, begin + length)
// into lines, reading the file at fd; the last stretch, last set, takes the
// lines up to the file's end. Never throws: a failure sets lines.failed.
void parse_gate_lines(int fd, std::uint64_t section_start, std::uint64_t begin, std::uint64_t length, bool last,
                      GateLines& lines);
