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

std::string lines_about(const std::string& input, const std::string& message) {
  const std::string text = shown(message);
  const std::string named = input + ":";
  std::string lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    if (line.compare(0, named.size(), named) == 0) lines += line;
    else if (line.compare(0, 2, "-:") == 0) lines += input + line.substr(1);
    else lines += input + ": " + line;
    lines += '\n';
  }
  return lines;
}
