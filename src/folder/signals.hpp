// SIGINT, SIGTERM and SIGHUP: blocked in every thread and taken by one
// thread of their own with sigwait, which only records the first and asks
// the run to stop; the run reports and then ends by that signal.
#pragma once

#include <atomic>

namespace stop_signal {

// Blocks the three signals and starts the thread that takes them. Call
// before any other thread starts, so that they all inherit the mask.
void watch();

// Asks the run to stop, as a signal would but without one, once the
// process that started this one has gone: a shard whose parallel was
// stopped must not go on converting for a run that has ended.
void stop_when_orphaned();

// Set once a signal has come, or the run was orphaned.
extern std::atomic<bool> requested;
bool stop_requested();

// The signal that came, 0 for none, and its name without "SIG".
int caught();
const char* name(int signal);

// Ends the process by the signal caught, as a Unix tool does, so that a
// shell loop around it stops too; with status 1 when stopped as an orphan.
[[noreturn]] void die_of_caught();

// Waits, for a test, until a signal comes (at most a minute), after
// creating the file named by QCIRFMT_FOLDER_HOLD_FILE when
// QCIRFMT_FOLDER_HOLD names this phase ("listing" or "folders").
void hold_for_test(const char* phase);

}  // namespace stop_signal
