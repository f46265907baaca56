// qcirfmt-repair: writes one file's text with the common deviations from
// QCIR-G14 mended (see repair.hpp), and a note on standard error for each
// kind of repair made.
//
//   qcirfmt-repair [FILE]
//
// FILE is read plain or gzip-compressed; standard input ("-" or no FILE) is
// read raw, as qcirfmt reads it. The notes come only once the input has
// been read whole: one that cannot be, such as a truncated .gz, gets a
// message and none. Exit status: 0, 1 for an input that cannot be read or
// output that cannot be written, 2 for a wrong command line.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "repair.hpp"
#include "whole_input.hpp"

namespace {

const char usage[] = "usage: qcirfmt-repair [FILE]\n";

int cannot_read(const std::string& file) {
  std::fprintf(stderr, "qcirfmt-repair: cannot read %s\n", file.c_str());
  return 1;
}

bool readable_file(const std::string& file) {
  struct stat info;
  return access(file.c_str(), R_OK) == 0 && stat(file.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

int repair(const std::string& file) {
  std::string input;
  const bool whole = file == "-" ? read_whole_stream(stdin, input) : read_whole_file(file, input);
  if (!whole) return cannot_read(file);
  std::string text;
  const RepairCounts counts = repair_qcir(input.data(), input.size(), text);
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "qcirfmt-repair: cannot write the output: %s\n", std::strerror(errno));
    return 1;
  }
  for (const std::string& note : repair_notes(file, counts)) std::fprintf(stderr, "%s\n", note.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;  // the first operand
  if (argc > 1) {
    const std::string option = argv[1];
    if (option == "-h" || option == "--help") {
      std::fputs(usage, stdout);
      return 0;
    }
    if (option == "--") first = 2;
    else if (option.size() > 1 && option[0] == '-') first = -1;  // no other option exists
  }
  if (first < 0 || argc - first > 1) {
    std::fputs(usage, stderr);
    return 2;
  }
  // An empty operand is standard input too.
  const std::string file = first < argc && argv[first][0] != '\0' ? argv[first] : "-";
  if (file != "-" && !readable_file(file)) return cannot_read(file);
  try {
    return repair(file);
  } catch (const std::bad_alloc&) {
    std::fputs("qcirfmt-repair: out of memory\n", stderr);
    return 1;
  }
}
