// The progress line.
#include "folder/progress.hpp"

#include <cstdio>
#include <string>

namespace {

// Shows how far a run has come on one line of standard error. Worker threads report through
// finished, which only adds to atomic counters, and draw reads those counters, estimates the time
// left and formats it with amount and duration. No lock is taken, so a line drawn while a file
// finishes may mix counts from just before and just after it.
std::string amount(std::uint64_t bytes) {
  const char* units[] = {"B", "kB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1000 && unit < 4) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
  return text;
}

std::string duration(double seconds) {
  // Rounded before the unit is chosen, so 59.6 seconds reads 1m00s and not 60s; 3725 seconds reads
  // 1h02m.
  const long whole = static_cast<long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) std::snprintf(text, sizeof text, "%ldh%02ldm", whole / 3600, whole / 60 % 60);
  else if (whole >= 60) std::snprintf(text, sizeof text, "%ldm%02lds", whole / 60, whole % 60);
  else std::snprintf(text, sizeof text, "%lds", whole);
  return text;
}

}  // namespace

Progress::Progress(bool on, std::size_t files, std::uint64_t bytes)
    : on(on), files(files), bytes(bytes), start(std::chrono::steady_clock::now()) {}

void Progress::finished(std::uint64_t size, bool failed) {
  files_done.fetch_add(1);
  bytes_done.fetch_add(size);
  if (failed) failures.fetch_add(1);
}

void Progress::draw() {
  if (!on) return;
  // Loaded once, so that the test for the end, the estimate and the printed count agree.
  const std::size_t done = files_done.load();
  const std::uint64_t done_bytes = bytes_done.load();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The time left, at the rate so far in bytes and in files, whichever is
  // the slower; unknown before the first file.
  std::string left = "time left unknown";
  if (done == files) {
    left = "done";
  } else if (done > 0) {
    double rest = elapsed * static_cast<double>(files - done) / static_cast<double>(done);
    // Keeps the division off zero and the unsigned difference from wrapping. After 10 seconds with
    // 5 of 10 files but 100 of 500 bytes done, files suggest 10 seconds and bytes 40, so 40 is
    // shown.
    if (done_bytes > 0 && bytes > done_bytes) {
      const double by_bytes = elapsed * static_cast<double>(bytes - done_bytes) / static_cast<double>(done_bytes);
      if (by_bytes > rest) rest = by_bytes;
    }
    left = "about " + duration(rest) + " left";
  }
  // \r returns to the start of the line, and \033[K erases what a longer earlier line left behind.
  std::fprintf(stderr, "\rqcirfmt-folder: %zu of %zu files, %s of %s, %zu failed, %s\033[K", done, files,
               amount(done_bytes).c_str(), amount(bytes).c_str(), failures.load(), left.c_str());
  std::fflush(stderr);
}

void Progress::clear() {
  if (!on) return;
  draw();
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
}
