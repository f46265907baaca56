// The report at the end of a run.
#include "folder/report.hpp"

#include <cstdio>

#include "folder/signals.hpp"

// The indexes in share select from both inputs and outcomes, so they must be valid in both. The
// text is gathered whole and written once at the end.
int write_report(const std::string& skipped, const std::vector<Input>& inputs, const std::vector<std::size_t>& share,
                 const std::vector<Outcome>& outcomes, int signal, int runner_status) {
  std::string text = skipped;
  std::size_t converted = 0, failed = 0, stopped = 0;
  for (const std::size_t i : share) {
    const Outcome& outcome = outcomes[i];
    text += outcome.notes;
    if (outcome.state == Outcome::done) {
      ++converted;
    } else if (outcome.state == Outcome::failed) {
      text += outcome.report;
      ++failed;
    } else if (signal != 0) {
      // After a signal an unfinished input is no failure: one in state started counts as stopped,
      // and the rest come out by subtraction. With 10 files, 6 converted, 1 failed and 2 stopped,
      // 1 was not started.
      if (outcome.state == Outcome::started) ++stopped;
    } else {
      text += inputs[i].path + ": not converted\n";
      ++failed;
    }
  }
  const std::size_t total = share.size();
  char line[256];
  // Stays 0 after a signal, even when inputs failed.
  int status = 0;
  if (signal != 0) {
    std::snprintf(line, sizeof line,
                  "qcirfmt-folder: stopped by SIG%s: %zu of %zu files converted, %zu failed, %zu stopped, %zu not started\n",
                  stop_signal::name(signal), converted, total, failed, stopped, total - converted - failed - stopped);
    text += line;
  } else if (runner_status != 0 && failed == 0) {
    // Reached only when no input failed, since otherwise the count of failures is the last line.
    std::snprintf(line, sizeof line, "qcirfmt-folder: the conversions ended with status %d\n", runner_status);
    text += line;
    status = 1;
  } else if (failed > 0) {
    std::snprintf(line, sizeof line, "qcirfmt-folder: %zu of %zu files failed\n", failed, total);
    text += line;
    status = 1;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  return status;
}
