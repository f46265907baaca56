#include "gate_lines.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "qcir_words.hpp"

void GateLines::clear() {
  gates.clear();
  refs.clear();
  texts.clear();
  lines = 0;
  end_offset = 0;
  stopped = false;
  failed = false;
}

namespace {

// A longer line stops the stretch: the reader reads it piece by piece,
// while here it would have to be held whole.
constexpr std::size_t longest_line = std::size_t{1} << 24;
constexpr std::size_t read_margin = std::size_t{1} << 16;

struct ReadFailed {};

// The bytes of the file from one offset on, read as far as asked.
class FileBytes {
 public:
  FileBytes(int fd, std::uint64_t from, GateLines& lines) : fd(fd), from(from), lines(lines) {}

  // Makes the bytes up to size readable, or all the file has; false when
  // the file ends first.
  bool reach(std::size_t size) {
    if (size <= have) return true;
    while (!ended && have < size) {
      if (size > lines.capacity) grow(size);
      const ssize_t n = pread(fd, lines.bytes.get() + have, lines.capacity - have, static_cast<off_t>(from + have));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw ReadFailed{};
      }
      if (n == 0) ended = true;
      have += static_cast<std::size_t>(n);
    }
    return size <= have;
  }
  // The offset of the first newline at or after position, reading as far as
  // limit; limit when there is none before it or the file's end.
  std::size_t newline(std::size_t position, std::size_t limit) {
    for (;;) {
      const char* data = lines.bytes.get();
      const std::size_t scan_end = have < limit ? have : limit;
      if (position < scan_end) {
        const void* found = std::memchr(data + position, '\n', scan_end - position);
        if (found != nullptr) return static_cast<std::size_t>(static_cast<const char*>(found) - data);
        position = scan_end;
      }
      const std::size_t before = have;
      if (position >= limit || (reach(have + read_margin), have == before)) return limit;
    }
  }
  std::size_t size() const { return have; }

 private:
  void grow(std::size_t size) {
    std::size_t capacity = lines.capacity == 0 ? size : lines.capacity;
    while (capacity < size) capacity *= 2;
    std::unique_ptr<char[]> bigger(new char[capacity]);
    if (have != 0) std::memcpy(bigger.get(), lines.bytes.get(), have);
    lines.bytes = std::move(bigger);
    lines.capacity = capacity;
  }

  int fd;
  std::uint64_t from;
  GateLines& lines;
  std::size_t have = 0;
  bool ended = false;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// One line, [p, newline), into lines; false when it is not of the form
// taken here. The names' texts are NUL-terminated only once the whole line
// is taken, since each name's end is the first byte of what follows it.
bool take_line(char* data, std::size_t p, std::size_t newline, GateLines& lines) {
  const std::size_t line_start = p;
  if (data[p] == '#') return true;  // a comment
  const auto skip_blanks = [&] {
    while (p < newline && is_blank(data[p])) ++p;
  };
  // A name (no keyword), as a ref; false for none.
  const std::size_t first_ref = lines.refs.size();
  const std::size_t first_text = lines.texts.size();
  const auto name = [&](std::uint32_t sign) {
    const std::size_t start = p;
    while (p < newline && is_name_byte(static_cast<unsigned char>(data[p]))) ++p;
    const std::size_t length = p - start;
    if (length == 0 || keyword_token(data + start, length) != T_IDENT) return false;
    const std::int64_t number = numbered_value(data + start, length);
    if (number >= 0 && number < GateLines::text_mark) {
      lines.refs.push_back(sign | static_cast<std::uint32_t>(number));
    } else {
      lines.refs.push_back(sign | GateLines::text_mark);
      lines.texts.push_back(GateLines::text_entry(start, length));
    }
    return true;
  };
  const auto word = [&] {
    const std::size_t start = p;
    while (p < newline && is_name_byte(static_cast<unsigned char>(data[p]))) ++p;
    return keyword_token(data + start, p - start);
  };

  skip_blanks();
  if (p == newline) return true;  // a blank line
  if (!name(0)) return false;
  // The gate's name follows its inputs, and so does its text.
  const std::uint32_t gate_name = lines.refs.back();
  lines.refs.pop_back();
  const bool named_by_text = (gate_name & ~GateLines::negative_bit) == GateLines::text_mark;
  const std::uint64_t gate_text = named_by_text ? lines.texts.back() : 0;
  if (named_by_text) lines.texts.pop_back();
  skip_blanks();
  if (p == newline || data[p] != '=') return false;
  ++p;
  skip_blanks();
  GateType type;
  switch (word()) {
    case T_AND: type = GateType::AND; break;
    case T_OR: type = GateType::OR; break;
    case T_XOR: type = GateType::XOR; break;
    case T_ITE: type = GateType::ITE; break;
    default: return false;
  }
  skip_blanks();
  if (p == newline || data[p] != '(') return false;
  ++p;
  skip_blanks();
  if (p == newline) return false;
  if (data[p] != ')') {
    for (;;) {
      std::uint32_t sign = 0;
      if (data[p] == '+' || data[p] == '-') {
        if (data[p] == '-') sign = GateLines::negative_bit;
        ++p;
        skip_blanks();
      }
      if (!name(sign)) return false;
      skip_blanks();
      if (p == newline) return false;
      if (data[p] == ')') break;
      if (data[p] != ',') return false;
      ++p;
      skip_blanks();
      if (p == newline) return false;
    }
  }
  const std::size_t inputs = lines.refs.size() - first_ref;
  if ((type == GateType::XOR && inputs != 2) || (type == GateType::ITE && inputs != 3)) return false;
  ++p;  // the ")"
  const std::size_t column = p - line_start;
  skip_blanks();
  if (p != newline) return false;

  lines.refs.push_back(gate_name);
  if (named_by_text) lines.texts.push_back(gate_text);
  for (std::size_t i = first_text; i < lines.texts.size(); ++i)
    data[GateLines::text_offset(lines.texts[i]) + GateLines::text_length(lines.texts[i])] = '\0';
  const std::uint32_t column_and_type = static_cast<std::uint32_t>(column) << 3 | static_cast<std::uint32_t>(type);
  lines.gates.push_back(GateLines::Line{lines.lines, column_and_type, static_cast<std::uint32_t>(lines.refs.size())});
  return true;
}

void parse(int fd, std::uint64_t section_start, std::uint64_t begin, std::uint64_t length, bool last,
           GateLines& lines) {
  // From the byte before begin, which tells whether a line starts at begin.
  const std::uint64_t from = begin > section_start ? begin - 1 : begin;
  const std::size_t nominal_end = static_cast<std::size_t>(begin - from + length);
  FileBytes file(fd, from, lines);
  file.reach(nominal_end + read_margin);

  std::size_t p = 0;
  if (begin > section_start) {
    // A line that starts before begin and is too long for the stretch
    // before leaves that stretch stopped, so this one is never used.
    const std::size_t limit = last ? longest_line + 1 : nominal_end;
    const std::size_t first = file.newline(0, limit);
    if (first == limit) {
      if (last) throw ReadFailed{};
      p = nominal_end;
    } else {
      p = first + 1;
    }
  }
  // Lines start at p while the stretch lasts.
  const auto stop = [&](std::size_t at) {
    lines.end_offset = from + at;
    lines.stopped = true;
  };
  while (last || p < nominal_end) {
    if (!file.reach(p + 1)) break;  // the end of the file
    const std::size_t limit = p + longest_line;
    const std::size_t newline = file.newline(p, limit);
    if (newline == limit) return stop(p);  // too long, or the last line lacks its newline
    const std::size_t refs = lines.refs.size();
    const std::size_t texts = lines.texts.size();
    if (lines.lines == UINT32_MAX || !take_line(lines.bytes.get(), p, newline, lines)) {
      lines.refs.resize(refs);
      lines.texts.resize(texts);
      return stop(p);
    }
    ++lines.lines;
    p = newline + 1;
  }
  lines.end_offset = from + p;
}

}  // namespace

void parse_gate_lines(int fd, std::uint64_t section_start, std::uint64_t begin, std::uint64_t length, bool last,
                      GateLines& lines) {
  lines.clear();
  try {
    parse(fd, section_start, begin, length, last, lines);
  } catch (const ReadFailed&) {
    lines.clear();
    lines.failed = true;
  } catch (const std::bad_alloc&) {
    lines.clear();
    lines.failed = true;
  }
}
