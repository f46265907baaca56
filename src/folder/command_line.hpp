// qcirfmt-folder's command line: its options and the two folders.
#pragma once

#include <string>
#include <vector>

struct FolderOptions {
  bool qdimacs = false;   // -c
  bool negated = false;   // -n, which counts with -c only
  bool force = false;     // -f
  bool repair = false;    // -r
  bool no_parallel = false;  // -x: never through GNU parallel
  unsigned jobs = 0;      // -j; 0 for the number of processors
  std::vector<std::string> logins;  // each -S
  std::string login_file;           // -L, as an absolute path
  unsigned shard = 1;     // --shard K/N
  unsigned shards = 1;
  bool report_lines = false;  // --report-lines: the share's report as lines on standard output
  std::string run_tag;        // --run-tag TAG: the tag of the run that started this shard
  std::string input;      // the folders as given
  std::string output;

  // The ending of the outputs: qcir, qdimacs or neg.qdimacs.
  std::string ending() const;
};

extern const char folder_usage[];

// Fills options from the command line, as getopts would read it, with
// --shard too; a wrong one ends the run with status 2 and the reason.
void parse_command_line(int argc, char** argv, FolderOptions& options);

// Ends the run with status 2 after "qcirfmt-folder: MESSAGE".
[[noreturn]] void refuse(const std::string& message);
