// The progress line, on a terminal only: files and bytes done of all,
// failures so far and an estimate of the time left, redrawn in place and
// cleared before the report.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstddef>

class Progress {
 public:
  // Shown only when on (standard error is a terminal).
  Progress(bool on, std::size_t files, std::uint64_t bytes);
  // A file finished, converted or not; called from any thread.
  void finished(std::uint64_t bytes, bool failed);
  // Draws the line now; the run calls it every fraction of a second.
  void draw();
  // Draws the last state, then clears the line.
  void clear();

 private:
  bool on;
  std::size_t files;
  std::uint64_t bytes;
  std::atomic<std::size_t> files_done{0};
  std::atomic<std::uint64_t> bytes_done{0};
  std::atomic<std::size_t> failures{0};
  std::chrono::steady_clock::time_point start;
};
