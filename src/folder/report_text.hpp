// Text of the report: bytes shown as cat -v shows them, and each line of a
// message about an input starting with the input's name.
#pragma once

#include <string>

// Control and non-ASCII bytes as cat -v shows them (^M, M-^@, ^?); tabs and
// newlines stay.
std::string shown(const std::string& text);

// The lines of message, shown, each starting with the input's name: a line
// that starts with "INPUT:" stays, one on standard input ("-:") gets the
// name in place of "-", any other gets "INPUT: " before it. Empty lines
// say nothing and are left out. Each line ends with a newline.
std::string lines_about(const std::string& input, const std::string& message);
