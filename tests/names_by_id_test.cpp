// The name table's entries by id in both their forms: 4 bytes while every
// name is numbered, 8 bytes from the first name kept by its text on. Each
// case drives a table through a sequence of insertions, rewinds and drops
// of the lookup, and after every step checks each id's name and lookup
// against the names inserted, and the form against the names ever inserted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "formula.hpp"

namespace {

// Steps: "n:NUMBER" inserts a numbered name through prepare_number();
// "run:FIRST:LAST" inserts the numbers FIRST to LAST by their text; "mark"
// takes a mark, "rewind" goes back to the latest one and forgets it; "drop"
// and "restore" drop and restore the lookup. Any other step inserts itself
// by its text.
struct Case {
  const char* title;
  std::vector<std::string> steps;
};

const Case cases[] = {
    {"every name numbered, dense, sparse and hashed",
     {"run:1:300000", "n:300001", "0", "2147483647", "n:999999999", "run:300002:300010"}},
    {"numbered, then a word, then both",
     {"run:1:300000", "x", "300001", "n:300002", "2147483646", "longer_than_eight", "n:7777777", "007"}},
    {"a word first", {"g1", "1", "n:2", "2147483647", "g2"}},
    {"numbers that only look numbered widen", {"5", "01", "6", "2147483648"}},
    {"a number hashed before the widening, moved into the array after",
     {"300000", "run:1:10", "w", "run:11:140000", "n:140001"}},
    {"rewind before the widening", {"run:1:1000", "mark", "run:1001:2000", "999999", "rewind", "n:1001", "y", "1002"}},
    {"rewind across the widening",
     {"run:1:300000", "mark", "n:300001", "x", "2000000000", "abcdefghij", "rewind", "n:300001", "run:300002:300100",
      "mark", "z", "rewind", "x"}},
    {"rewind after the widening", {"x", "run:1:5000", "mark", "run:5001:6000", "y", "1999999999", "rewind", "y", "5001"}},
    {"nested marks around the widening",
     {"1", "mark", "2", "mark", "a", "3", "mark", "4", "rewind", "rewind", "b", "rewind", "c", "n:2"}},
    {"lookup dropped and restored on both sides of the widening",
     {"run:1:2000", "123456789", "drop", "restore", "2001", "x", "drop", "restore", "n:2002", "drop", "drop", "restore",
      "y"}},
};

std::vector<std::string> split(const std::string& step) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t colon; (colon = step.find(':', start)) != std::string::npos; start = colon + 1)
    fields.push_back(step.substr(start, colon - start));
  fields.push_back(step.substr(start));
  return fields;
}

// A table beside the names it should hold, in order of id.
class Driven {
 public:
  void run(const std::string& step) {
    const std::vector<std::string> fields = split(step);
    if (fields[0] == "n" && fields.size() == 2) {
      char buffer[12];
      insert(table.prepare_number(static_cast<std::uint32_t>(std::stoul(fields[1])), buffer), fields[1]);
    } else if (fields[0] == "run" && fields.size() == 3) {
      for (long number = std::stol(fields[1]); number <= std::stol(fields[2]); ++number) {
        const std::string text = std::to_string(number);
        insert(table.prepare(text.data(), text.size()), text);
      }
    } else if (step == "mark") {
      marks.emplace_back(table.mark(), names.size());
    } else if (step == "rewind") {
      table.rewind(marks.back().first);
      gone.insert(gone.end(), names.begin() + static_cast<std::ptrdiff_t>(marks.back().second), names.end());
      names.resize(marks.back().second);
      marks.pop_back();
    } else if (step == "drop") {
      table.drop_lookup();
    } else if (step == "restore") {
      table.restore_lookup();
    } else {
      insert(table.prepare(step.data(), step.size()), step);
    }
  }

  void check(const std::string& after) const {
    SCOPED_TRACE("after " + after);
    ASSERT_EQ(table.size(), names.size());
    EXPECT_EQ(table.wide_by_id(), worded);
    for (std::size_t i = 0; i < names.size(); ++i)
      ASSERT_EQ(to_string(table.name_of(static_cast<int>(i) + 1)), names[i]) << "id " << i + 1;
    for (std::size_t i = 0; i < names.size(); ++i)
      ASSERT_EQ(find(names[i]), table.has_lookup() ? static_cast<int>(i) + 1 : 0) << names[i];
    for (const std::string& name : gone) EXPECT_EQ(find(name), 0) << name;
  }

 private:
  void insert(const NameText& name, const std::string& text) {
    ASSERT_EQ(table.find(name), 0) << text;
    table.insert(name, static_cast<int>(table.size()) + 1);
    names.push_back(text);
    gone.erase(std::remove(gone.begin(), gone.end(), text), gone.end());
    if (numbered_value(text.data(), text.size()) < 0) worded = true;
  }
  int find(const std::string& text) const { return table.find(table.prepare(text.data(), text.size())); }

  NameTable table;
  std::vector<std::string> names;
  std::vector<std::string> gone;  // names taken back by a rewind and not inserted again
  std::vector<std::pair<NameTable::Mark, std::size_t>> marks;
  bool worded = false;  // a name not numbered was ever inserted: rewinds keep the wide form
};

TEST(NamesById, EveryIdKeepsItsNameInBothForms) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Driven driven;
    driven.check("nothing");
    for (const std::string& step : c.steps) {
      driven.run(step);
      driven.check(step);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
