/*
 * Judges from the process's resource limits and usable processors whether helpers pay, and starts
 * joinable threads, which the caller must join or detach.
 */
#include "helper_threads.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The soft limit is the one enforced; a failed query counts as limited.
bool unlimited(int resource) {
  rlimit limit{};
  return getrlimit(resource, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY;
}

int processors() {
#if defined(__linux__)
  cpu_set_t set;
  // Pinned to one of eight processors, the process gets 1 here, not 8, so helper_threads_pay()
  // gives false.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
  return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
}

}  // namespace

bool helper_threads_pay() {
#if defined(RLIMIT_DATA)
  if (!unlimited(RLIMIT_DATA)) return false;
#endif
  return unlimited(RLIMIT_AS) && processors() >= 2;
}

bool start_helper_thread(pthread_t& thread, void* (*run)(void*), void* state, std::size_t stack_bytes) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, stack_bytes);
  const bool started = pthread_create(&thread, &attributes, run, state) == 0;
  // A created thread no longer needs the attributes.
  pthread_attr_destroy(&attributes);
  return started;
}
