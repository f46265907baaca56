// The repairs of qcirfmt-repair, line by line over the input's bytes.
#include "repair.hpp"

#include <string_view>
#include <unordered_map>

namespace {

using Line = std::string_view;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_word_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::size_t skip_blanks(Line line, std::size_t i) {
  while (i < line.size() && is_blank(line[i])) ++i;
  return i;
}

// Blanks, then "#" and anything, or nothing: a line that holds no statement.
bool holds_no_statement(Line line) {
  const std::size_t i = skip_blanks(line, 0);
  return i == line.size() || line[i] == '#';
}

// Blanks, then #QCIR-G14 or #QCIR-14 followed by a blank, "#" or the end.
bool is_header(Line line) {
  Line rest = line.substr(skip_blanks(line, 0));
  if (rest.substr(0, 6) != "#QCIR-") return false;
  rest.remove_prefix(6);
  if (!rest.empty() && rest[0] == 'G') rest.remove_prefix(1);
  if (rest.substr(0, 2) != "14") return false;
  rest.remove_prefix(2);
  return rest.empty() || is_blank(rest[0]) || rest[0] == '#';
}

// Equal once every blank is left out.
bool same_but_blanks(Line a, Line b) {
  std::size_t i = 0, j = 0;
  for (;;) {
    i = skip_blanks(a, i);
    j = skip_blanks(b, j);
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    if (a[i++] != b[j++]) return false;
  }
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

class Repairer {
 public:
  explicit Repairer(std::string& text) : text(text) {}

  void line(Line line) {
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
      ++counts.carriage_returns;
    }
    if (in_preamble) {
      if (holds_no_statement(line)) {
        preamble.push_back(line);
        return;
      }
      flush_preamble(true);
    }
    line = strip_tail(line);
    if (repeats_definition(line)) {
      line = Line();
      ++counts.repeats;
    }
    put(line);
  }

  RepairCounts finish() {
    if (in_preamble) flush_preamble(false);
    return counts;
  }

  RepairCounts counts;

 private:
  void put(Line line) {
    text.append(line.data(), line.size());
    text += '\n';
  }

  // A # comment and the blanks before it removed from a line that does not
  // start with "#"; a comment line stays as it is.
  Line strip_tail(Line line) {
    if (!line.empty() && line[0] == '#') return line;
    std::size_t hash = line.find('#');
    if (hash == Line::npos) return line;
    while (hash > 0 && is_blank(line[hash - 1])) --hash;
    ++counts.tails;
    return line.substr(0, hash);
  }

  // The header with #QCIR-14 (its first occurrence) renamed and a # comment
  // after its keyword and count removed; blanks before the keyword stay, as
  // the scanner skips them on the first line.
  void put_header(Line line) {
    std::string header(line);
    const std::size_t old = header.find("#QCIR-14");
    if (old != std::string::npos) {
      header.replace(old, 8, "#QCIR-G14");
      counts.old_header = true;
    }
    std::size_t head = skip_blanks(header, 0) + 9;
    const std::size_t digits = skip_blanks(header, head);
    std::size_t after = digits;
    while (after < header.size() && header[after] >= '0' && header[after] <= '9') ++after;
    if (after > digits) head = after;
    const std::size_t rest = skip_blanks(header, head);
    if (rest < header.size() && header[rest] == '#') {
      header.resize(head);
      ++counts.tails;
    }
    put(header);
  }

  // The lines before the first statement, the header first; statements
  // tells whether a statement follows.
  void flush_preamble(bool statements) {
    std::size_t header = 0;
    while (header < preamble.size() && !is_header(preamble[header])) ++header;
    if (header < preamble.size()) {
      put_header(preamble[header]);
      counts.moved = header;
    } else if (statements) {
      put("#QCIR-G14");
      counts.added_header = true;
    }
    for (std::size_t i = 0; i < preamble.size(); ++i)
      if (i != header) put(strip_tail(preamble[i]));
    preamble.clear();
    in_preamble = false;
  }

  // Whether line defines a gate (blanks, a word, blanks, "=") that an
  // earlier line defined the same way; the first definition of each gate
  // is kept.
  bool repeats_definition(Line line) {
    const std::size_t start = skip_blanks(line, 0);
    std::size_t end = start;
    while (end < line.size() && is_word_byte(line[end])) ++end;
    if (end == start) return false;
    const std::size_t equals = skip_blanks(line, end);
    if (equals == line.size() || line[equals] != '=') return false;
    const auto found = definitions.emplace(line.substr(start, end - start), line);
    return !found.second && same_but_blanks(found.first->second, line);
  }

  std::string& text;
  bool in_preamble = true;
  std::vector<Line> preamble;
  std::unordered_map<Line, Line> definitions;  // a gate's name: its first definition
};

}  // namespace

std::vector<std::string> repair_notes(const std::string& name, const RepairCounts& counts) {
  std::vector<std::string> notes;
  const auto note = [&](const std::string& text) { notes.push_back(name + ": " + text); };
  if (counts.carriage_returns > 0)
    note("removed the carriage return at the end of " + plural(counts.carriage_returns, "line", "lines"));
  if (counts.moved > 0) note("moved " + plural(counts.moved, "line", "lines") + " from before the header to after it");
  if (counts.old_header) note("replaced the header #QCIR-14 by #QCIR-G14");
  if (counts.added_header) note("added the missing header #QCIR-G14");
  if (counts.tails > 0) note("removed the # comment at the end of " + plural(counts.tails, "line", "lines"));
  if (counts.repeats > 0)
    note("emptied " + plural(counts.repeats, "line that repeats", "lines that repeat") + " a gate definition");
  if (counts.added_newline) note("added the missing newline at the end");
  return notes;
}

std::string joined_notes(const std::vector<std::string>& notes) {
  std::string joined;
  for (const std::string& note : notes) {
    if (!joined.empty()) joined += '\n';
    joined += note;
  }
  return joined;
}

RepairCounts repair_qcir(const char* data, std::size_t size, std::string& text) {
  text.clear();
  text.reserve(size + 16);
  Repairer repairer(text);
  const Line input(data, size);
  std::size_t start = 0;
  while (start < size) {
    std::size_t end = input.find('\n', start);
    if (end == Line::npos) {
      repairer.line(input.substr(start));
      repairer.counts.added_newline = true;
      break;
    }
    repairer.line(input.substr(start, end - start));
    start = end + 1;
  }
  return repairer.finish();
}
