#include "deep_stack.hpp"

#include <pthread.h>
#include <sys/mman.h>

#include <new>

#include "output.hpp"

namespace {

// Stack bytes per nested visit: one frame of visit and one of a writer's
// operation take well under this; sanitizers make frames several times larger.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t bytes_per_level = 16384;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t bytes_per_level = 16384;
#else
constexpr std::size_t bytes_per_level = 1024;
#endif
#else
constexpr std::size_t bytes_per_level = 1024;
#endif

// Room for everything that runs before the first visit and around it.
constexpr std::size_t base_bytes = std::size_t{64} << 20;

struct Job {
  const std::function<void()>* work;
};

void* run_job(void* arg) {
  try {
    (*static_cast<Job*>(arg)->work)();
  } catch (const std::bad_alloc&) {
    fail(100, "E: out of memory");
  }
  return nullptr;
}

}  // namespace

void run_on_deep_stack(std::size_t levels, const std::function<void()>& work) {
  const std::size_t size = base_bytes + levels * bytes_per_level;
  // Address space only: pages are backed by memory when the traversal
  // actually reaches them, so a shallow formula costs nothing extra.
  void* stack = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (stack == MAP_FAILED) {
    // Address space is limited here (ulimit -v): the usual stack still
    // serves every formula that is not extremely deep.
    work();
    return;
  }
  // A deep traversal touches its stack page by page; with huge pages it takes
  // a few hundred page faults instead of one per 4 KiB. Only a hint.
  madvise(stack, size, MADV_HUGEPAGE);
  Job job{&work};
  bool started = false;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) == 0) {
    pthread_t thread;
    started = pthread_attr_setstack(&attr, stack, size) == 0 && pthread_create(&thread, &attr, run_job, &job) == 0;
    if (started) pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
  }
  munmap(stack, size);
  if (!started) work();
}
