// Command-line options and the usage text.
#pragma once

#include <ostream>
#include <string>
#include <vector>

struct Options {
  std::vector<std::string> filenames;
  int verbosity;
  int help;
  int qdimacs;
  int negation;

  // Counts the options and collects the other arguments; false when any
  // option was not recognised (parsing still goes on to the end).
  bool parse(int argc, char** argv);
  std::ostream& print(std::ostream& out) const;
};

void print_usage(const Options& options, std::ostream& out);
