/*
 * Replaces the global operator new and delete so that a chosen allocation can be made to fail. The
 * throwing forms ask should_fail before they reach malloc or aligned_alloc, and the nothrow forms
 * turn the resulting bad_alloc into a null pointer. Arming sets the two flags first and the
 * countdown last, since a countdown other than 0 is what switches failing on. A thread-local flag,
 * raised by TesterCode, keeps its thread out of the count altogether.
 */
#include "api_model_alloc.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> countdown{0};  // 0: disarmed
std::atomic<bool> keep_failing{false};
std::atomic<bool> failed{false};
thread_local bool exempt = false;

bool should_fail() {
  if (exempt || countdown.load(std::memory_order_relaxed) == 0) return false;
  if (keep_failing.load(std::memory_order_relaxed) && failed.load(std::memory_order_relaxed)) return true;
  // With n = 3 the first two calls move the countdown to 2 and then 1 and pass; the third swaps 1
  // for 0, finds left == 1 and fails. The exchange lets one thread alone take the step from 1.
  long left = countdown.load(std::memory_order_relaxed);
  while (left > 0 && !countdown.compare_exchange_weak(left, left - 1)) {
  }
  if (left != 1) return false;
  failed = true;
  // A negative value is not 0, so the first test above no longer lets calls through, and the loop
  // leaves it as it is.
  if (keep_failing) countdown = -1;  // stays armed
  return true;
}

void* allocate(std::size_t size) {
  if (should_fail()) throw std::bad_alloc();
  // malloc(0) may return null, which would be taken for exhausted memory.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* allocate_aligned(std::size_t size, std::align_val_t align) {
  if (should_fail()) throw std::bad_alloc();
  const std::size_t a = static_cast<std::size_t>(align);
  // Rounds the size up to a multiple of the alignment: 20 bytes at alignment 16 become 32.
  void* p = std::aligned_alloc(a, (size + a - 1) / a * a);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void arm_allocation_failure(long n, bool persistent) {
  failed = false;
  keep_failing = persistent;
  countdown = n;
}

bool disarm_allocation_failure() {
  countdown = 0;
  return failed.exchange(false);
}

// Keeps the former value, so that the end of an inner TesterCode does not end the exemption of an
// outer one.
TesterCode::TesterCode() : was(exempt) { exempt = true; }
TesterCode::~TesterCode() { exempt = was; }

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t align) { return allocate_aligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return allocate_aligned(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
