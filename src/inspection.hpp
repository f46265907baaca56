// What the library's inspection calls work out from a formula on first use
// and keep until the formula changes: the texts of numbered names, the
// counts of gates by kind and where each variable is bound. Reading makes
// none of it, so it costs only the callers that ask.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "formula.hpp"
#include "name_pool.hpp"

// The text of each name asked for. A numbered name is kept as its number,
// so its text is written once into a pool of its own, where it stays until
// clear(): texts handed out earlier stay valid as more are asked for.
class NameTexts {
 public:
  // The text of id (from 1 to names.size()); throws std::bad_alloc.
  const char* text(const NameTable& names, int id);
  void clear();

 private:
  std::vector<const char*> by_id;  // nullptr: not written yet
  std::unique_ptr<NamePool> pool;
};

// Gates by kind and the binding of each variable. A variable is bound once:
// the reader refuses a name declared a second time, by a block or by a
// quantified gate.
class Bindings {
 public:
  // Counts the gates of each kind once; allocates nothing.
  std::size_t gate_count(const QFla& f, GateType kind);
  // The prefix block that holds id, or -1.
  long block(const QFla& f, int id);
  // The quantified gate that binds id, or 0.
  int binder(const QFla& f, int id);
  // The level of a prefix block (see qcirfmt_variable_level).
  long level(const QFla& f, std::size_t block);
  void clear();

 private:
  // The tables, made by one pass over the prefix and the gates. Out of
  // memory they stay unmade and each answer is searched for instead.
  bool tabled(const QFla& f);

  bool counted = false;
  std::array<std::size_t, 6> counts{};
  bool made = false;
  std::vector<int> block_of;   // by id: the block, or -1
  std::vector<int> binder_of;  // by id: the binding gate, or 0
  std::vector<long> levels;    // by block
};
