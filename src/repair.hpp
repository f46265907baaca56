// Mending the common deviations from QCIR-G14 in a text, as qcirfmt-repair
// and a library read with repair on do: the one place these rules live.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// How many repairs of each kind a text needed.
struct RepairCounts {
  std::size_t carriage_returns = 0;  // lines that ended in "\r"
  std::size_t moved = 0;             // lines moved from before the header to after it
  bool old_header = false;           // #QCIR-14 became #QCIR-G14
  bool added_header = false;         // #QCIR-G14 was put first
  std::size_t tails = 0;             // lines whose # comment at the end was removed
  std::size_t repeats = 0;           // lines emptied for repeating a gate definition
  bool added_newline = false;        // the text did not end with a newline
};

// The notes on the repairs counted, one line for each kind, in a fixed
// order, each after "NAME: " (name is the input's, "-" for standard input).
std::vector<std::string> repair_notes(const std::string& name, const RepairCounts& counts);

// The notes joined by "\n", without a final one; "" when there are none.
std::string joined_notes(const std::vector<std::string>& notes);

// Writes into text the size bytes at data with the repairs made, in this
// order: a carriage return at a line's end removed; the header (#QCIR-G14 or
// #QCIR-14, after blanks) moved before the comment and blank lines above the
// first statement, #QCIR-14 renamed, #QCIR-G14 added when a file with
// statements has none; a # comment after a statement, a header or blanks
// removed with the blanks before it; a line repeating an earlier definition
// of the same gate (blanks aside) emptied; a missing final newline added.
// Lines keep their numbers unless a header is added, and a text that needs
// no repair comes out as it went in. Linear in size.
RepairCounts repair_qcir(const char* data, std::size_t size, std::string& text);
