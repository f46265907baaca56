// The conversions on worker threads.
#include "folder/workers.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "folder/progress.hpp"
#include "folder/remote.hpp"
#include "folder/signals.hpp"

void convert_share(const std::vector<Input>& inputs, const std::vector<std::size_t>& share,
                   const ConversionSettings& settings, unsigned jobs, MadeFolders& made, Progress& progress,
                   bool report_lines, std::vector<Outcome>& outcomes) {
  std::atomic<std::size_t> next{0};
  std::mutex lock;
  std::condition_variable finished;
  std::size_t running = 0;
  auto work = [&] {
    // A worker that runs out of memory stops; the input it held stays
    // started, which the report names as not converted, and the others
    // go on with the rest.
    try {
      Converter converter(settings, made, stop_signal::requested);
      while (!stop_signal::stop_requested()) {
        const std::size_t at = next.fetch_add(1);
        if (at >= share.size()) break;
        const std::size_t i = share[at];
        if (report_lines) write_report_line(i, "started", "");
        converter.convert(inputs[i], outcomes[i]);
        if (outcomes[i].state != Outcome::started) {
          progress.finished(inputs[i].size, outcomes[i].state == Outcome::failed);
        }
        if (report_lines) write_outcome_lines(i, outcomes[i]);
      }
    } catch (const std::bad_alloc&) {
    }
    std::lock_guard<std::mutex> hold(lock);
    --running;
    finished.notify_all();
  };
  // As many threads as the system gives, up to jobs; with none, this
  // thread converts.
  std::vector<std::thread> workers;
  for (std::size_t t = std::min<std::size_t>(jobs, share.size()); t > 0; --t) {
    std::lock_guard<std::mutex> hold(lock);
    ++running;
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      --running;
      break;
    }
  }
  if (workers.empty() && !share.empty()) {
    running = 1;
    work();
  }
  {
    std::unique_lock<std::mutex> hold(lock);
    while (running > 0) {
      progress.draw();
      finished.wait_for(hold, std::chrono::milliseconds(200));
    }
  }
  for (std::thread& worker : workers) worker.join();
}
