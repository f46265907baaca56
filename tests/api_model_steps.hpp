// One random sequence of library calls on a few handles, each call checked
// against the model of its handle, the program (through the oracle) and the
// rules of qcirfmt.h.
#ifndef API_MODEL_STEPS_HPP
#define API_MODEL_STEPS_HPP

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api_model.hpp"
#include "api_model_oracle.hpp"

struct Progress;
struct CallContext;

struct Handle {
  qcirfmt* q = nullptr;
  Model model;
  std::vector<std::unique_ptr<Progress>> progress;  // the last is the one set, kept while a read may call it
  bool progress_set = false;
  bool free_as_exists = false;  // the QDIMACS writers write the free block as "e"
  bool repair = false;   // qcirfmt_set_repair is on
  std::string repairs;   // what qcirfmt_repairs gave after the last read: only reads change it
  // An array result held to see that it stays valid until the formula changes.
  const int* held = nullptr;
  std::vector<int> held_copy;
  std::string held_call;
};

class Sequence {
 public:
  Sequence(Oracle& oracle, std::size_t handles);
  ~Sequence();
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;

  // One step made from its seed: a call (or a few) and its checks.
  void step(std::uint64_t seed);
  // A call made from inside a function of the caller's on the handle of c.
  void reenter(const CallContext& c, int op);

 private:
  void renew(std::size_t h);
  // sound: a formula that qcirfmt_check passes.
  void read_memory(std::size_t h, Rng& rng, bool sound = false);
  void read_path(std::size_t h, Rng& rng);
  void read_function(std::size_t h, Rng& rng);
  void set_progress(std::size_t h, Rng& rng);
  void set_free_as_exists(std::size_t h, bool on);
  void set_repair(std::size_t h, Rng& rng);
  void build(std::size_t h, Rng& rng);
  void inspect(std::size_t h, Rng& rng);
  void write(std::size_t h, Rng& rng);
  void clauses(std::size_t h, Rng& rng);
  void order(std::size_t h, Rng& rng);
  void check_formula(std::size_t h, Rng& rng);
  void take(std::size_t h, Rng& rng);
  void numbers_table(std::size_t h, Rng& rng);
  void null_handle(Rng& rng);

  // Shared by the reads: the checks after a read of text (statements: its
  // own, or NULL when unknown). feed_failed: the read function returned a
  // failure or more than asked for.
  void after_read(std::size_t h, int status, const std::string& text, const std::vector<Statement>* statements,
                  bool packed, bool feed_failed, Progress* progress, std::uint64_t total);
  // The expected output of a writer; false when it cannot be known.
  bool expected(const Handle& handle, Mode mode, Outcome& outcome);
  // The expected outcome of qcirfmt_check; false when it cannot be known.
  bool expected_check(const Handle& handle, Outcome& outcome);
  void check_model(std::size_t h, const std::string& after);
  void check_held(std::size_t h);
  void hold(std::size_t h, Rng& rng);
  // no_formula: the callback sees none (a read, a take).
  CallContext context_for(std::size_t h, bool no_formula, int op);
  // Injected allocation failures in one call: arm() chooses whether and
  // where (among the first last allocations), go() and stop() enclose the
  // call, disarm() tells whether an allocation was failed.
  void arm(Rng& rng, long last = 60);
  void go();
  void stop();
  bool disarm();
  bool armed = false;
  bool injected = false;
  long fail_at = 0;
  bool fail_on = false;

  Oracle& oracle;
  std::vector<Handle> handles;
};

#endif
