// One input converted through the library into its output, and what came
// of it for the report.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>

#include "folder/listing.hpp"

struct qcirfmt;
class MadeFolders;

struct Outcome {
  enum State : unsigned char { not_started, started, done, failed };
  State state = not_started;  // started alone: stopped by a signal
  std::string notes;          // the repairs made, as report lines
  std::string report;         // why it failed, as report lines
};

struct ConversionSettings {
  bool qdimacs;
  bool negated;
  bool force;
  bool repair;
  mode_t new_mode;  // 0666 under the caller's umask
  std::string tag;  // the run's, in the temporary names
};

// One per worker thread: a library handle of its own.
class Converter {
 public:
  Converter(const ConversionSettings& settings, MadeFolders& made, const std::atomic<bool>& stop);
  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts input into its target, as the program would into a redirection.
  // A stop abandons the file: its temporary file is removed and its outcome
  // stays started.
  void convert(const Input& input, Outcome& outcome);

 private:
  bool write_formula(int fd, std::string& message);

  const ConversionSettings& settings;
  MadeFolders& made;
  const std::atomic<bool>& stop;
  qcirfmt* handle;
};
