// Allocation failures on demand, for the model-based tester: the test binary
// replaces the global operator new (the library is linked statically, so its
// allocations come here too) with one that fails the Nth allocation after
// arming, or every allocation from the Nth on.
#ifndef API_MODEL_ALLOC_HPP
#define API_MODEL_ALLOC_HPP

// Fails allocation number n (1: the next one) on any thread, and with
// persistent every one after it, until disarm().
void arm_allocation_failure(long n, bool persistent);
// Disarms; true when an allocation was failed since arming.
bool disarm_allocation_failure();

// While one lives on a thread, that thread's allocations never fail: the
// tester's own functions, called back by the library, allocate freely.
class TesterCode {
 public:
  TesterCode();
  ~TesterCode();
  TesterCode(const TesterCode&) = delete;
  TesterCode& operator=(const TesterCode&) = delete;

 private:
  bool was;
};

#endif
