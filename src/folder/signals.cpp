// SIGINT, SIGTERM and SIGHUP.
#include "folder/signals.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace stop_signal {

std::atomic<bool> requested{false};

namespace {

std::atomic<int> first_signal{0};

sigset_t watched() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

// The set is captured by value, since the detached thread outlives this call. It takes one signal
// and ends; later ones stay blocked.
void watch() {
  const sigset_t set = watched();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    // Stored before requested, so that whoever sees a stop made by a signal can also read which
    // signal it was.
    first_signal.store(signal);
    requested.store(true);
  }).detach();
}

void stop_when_orphaned() {
  // Read before the thread starts, as the value to compare with: the parent's id changes once the
  // parent has gone.
  const pid_t parent = getppid();
  std::thread([parent] {
    while (getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    requested.store(true);
  }).detach();
}

bool stop_requested() { return requested.load(); }

int caught() { return first_signal.load(); }

const char* name(int signal) {
  switch (signal) {
    case SIGINT: return "INT";
    case SIGTERM: return "TERM";
    default: return "HUP";
  }
}

void die_of_caught() {
  const int signal = caught();
  if (signal == 0) std::_Exit(1);  // stopped as an orphan, by no signal
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  // The signal is still blocked here, so it stays pending until the unblocking below delivers it
  // with its default action, which ends the process.
  std::raise(signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  // Reached only if the signal did not end the process; SIGINT, number 2, would give 130.
  std::_Exit(128 + signal);
}

void hold_for_test(const char* phase) {
  const char* held = std::getenv("QCIRFMT_FOLDER_HOLD");
  const char* file = std::getenv("QCIRFMT_FOLDER_HOLD_FILE");
  if (held == nullptr || file == nullptr || std::strcmp(held, phase) != 0) return;
  const int fd = open(file, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  // The file exists before the wait begins, so its appearance shows that the phase was reached.
  if (fd >= 0) close(fd);
  for (int i = 0; i < 6000 && !stop_requested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace stop_signal
