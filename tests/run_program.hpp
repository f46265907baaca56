// Runs a program as a child process and collects what it writes.
#pragma once

#include <string>
#include <vector>

struct RunResult {
  std::string out;   // standard output (both streams when merged)
  std::string err;   // standard error (empty when merged)
  int status = -1;   // exit status, or 128 + signal number
};

struct RunOptions {
  std::string stdin_data;       // bytes on standard input
  std::string stdin_path;       // or this file (or directory) as standard input
  std::string cwd;              // working directory, if not empty
  bool merge_streams = false;   // standard error into the same file as standard output
  long stack_limit = 0;         // RLIMIT_STACK soft limit in bytes, if not 0
  long address_space_limit = 0; // RLIMIT_AS soft limit in bytes, if not 0
  std::string stdout_path;      // write standard output to this file instead
};

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// A fresh directory under the system's temporary directory.
std::string make_temp_dir();
void write_file(const std::string& path, const std::string& data);
std::string read_file(const std::string& path);
// The gzip-compressed form of data.
std::string gzip(const std::string& data);
// The first executable NAME in the folders of PATH, or "" if there is none.
std::string find_on_path(const std::string& name);
