// Text of the report.
#include "folder/report_text.hpp"

std::string shown(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char byte : text) {
    unsigned char c = static_cast<unsigned char>(byte);
    const bool high = c >= 128;
    if (high) {
      out += "M-";
      c = static_cast<unsigned char>(c - 128);
    }
    if (c == 127) out += "^?";
    else if (c < 32 && (high || (c != '\t' && c != '\n'))) out += {'^', static_cast<char>(c + 64)};
    else out += static_cast<char>(c);
  }
  return out;
}

namespace {

// The end of the line of text from start: a newline of the input's name,
// which a message may quote, ends none.
std::size_t line_end(const std::string& text, std::size_t start, const std::string& name) {
  std::size_t end = text.find('\n', start);
  if (name.find('\n') == std::string::npos) return end == std::string::npos ? text.size() : end;
  for (std::size_t at = text.find(name, start); at != std::string::npos && end != std::string::npos && at <= end;
       at = text.find(name, at + 1)) {
    if (end < at + name.size()) end = text.find('\n', at + name.size());
  }
  return end == std::string::npos ? text.size() : end;
}

}  // namespace

std::string lines_about(const std::string& input, const std::string& message) {
  const std::string text = shown(message);
  // A message that starts with the input's name has it as the text shows
  // it; the report names the input as it is, as every other line does.
  const std::string shown_name = shown(input);
  const std::string named = shown_name + ":";
  std::string lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = line_end(text, start, shown_name);
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    if (line.compare(0, named.size(), named) == 0) lines += input + line.substr(shown_name.size());
    else if (line.compare(0, 2, "-:") == 0) lines += input + line.substr(1);
    else lines += input + ": " + line;
    lines += '\n';
  }
  return lines;
}
