/*
 * Answers questions about a formula from tables built on first demand and kept until clear().
 * Nothing here notices a changed formula, so the owner must call clear() before asking again.
 * Binding queries first try to build all three tables in one go; when memory runs out, they search
 * the prefix or the gates for that one answer instead.
 */
#include "inspection.hpp"

#include <new>
#include <optional>
#include <string>

const char* NameTexts::text(const NameTable& names, int id) {
  const Name name = names.name_of(id);
  if (name.text != nullptr) return name.text;
  const std::size_t i = static_cast<std::size_t>(id);
  if (i < by_id.size() && by_id[i] != nullptr) return by_id[i];
  if (pool == nullptr) pool.reset(new NamePool());
  // Ids start at 1, hence one slot more than there are names; names added since the last call get
  // empty slots here.
  if (by_id.size() <= names.size()) by_id.resize(names.size() + 1, nullptr);
  const std::string text = std::to_string(name.number);
  by_id[i] = pool->keep_name(text.data(), text.size());
  return by_id[i];
}

void NameTexts::clear() {
  by_id = std::vector<const char*>();
  pool.reset();
}

namespace {

// The level of block b, given the level of the quantifier blocks before it
// (0 when there are none): one more at each change of quantifier.
long level_at(const QFla& f, std::size_t b, long& level) {
  const QuantifierType quantifier = f.prefix[b].first;
  if (quantifier == QuantifierType::FREE) return 0;
  // Testing level == 0 first keeps b - 1 from being read at block 0. Blocks EXISTS, EXISTS, FORALL
  // get levels 1, 1, 2.
  if (level == 0 || quantifier != f.prefix[b - 1].first) ++level;
  return level;
}

bool quantified(const std::optional<Gate>& gate) {
  return gate && (gate->type == GateType::FORALL || gate->type == GateType::EXISTS);
}

}  // namespace

std::size_t Bindings::gate_count(const QFla& f, GateType kind) {
  if (!counted) {
    counts = {};
    for (int id = 1; id <= f.max_id; ++id)
      if (const std::optional<Gate> gate = f.gates.find(id)) ++counts[static_cast<std::size_t>(gate->type)];
    counted = true;
  }
  return counts[static_cast<std::size_t>(kind)];
}

bool Bindings::tabled(const QFla& f) {
  if (made) return true;
  try {
    const std::size_t ids = static_cast<std::size_t>(f.max_id) + 1;
    block_of.assign(ids, -1);
    binder_of.assign(ids, 0);
    levels.assign(f.prefix.size(), 0);
    long level = 0;
    for (std::size_t b = 0; b < f.prefix.size(); ++b) {
      levels[b] = level_at(f, b, level);
      for (const int id : f.prefix[b].second) block_of[static_cast<std::size_t>(id)] = static_cast<int>(b);
    }
    for (int id = 1; id <= f.max_id; ++id) {
      const std::optional<Gate> gate = f.gates.find(id);
      if (!quantified(gate)) continue;
      // Starts at 1 because the gate's first entry is not a variable it binds.
      for (std::uint64_t k = 1; k < gate->size; ++k) binder_of[static_cast<std::size_t>(f.lits[gate->start + k])] = id;
    }
    made = true;
  } catch (const std::bad_alloc&) {
    // Drops half-filled tables and the gate counts too; the next query tries again.
    clear();
  }
  return made;
}

long Bindings::block(const QFla& f, int id) {
  if (tabled(f)) return block_of[static_cast<std::size_t>(id)];
  for (std::size_t b = 0; b < f.prefix.size(); ++b)
    for (const int v : f.prefix[b].second)
      if (v == id) return static_cast<long>(b);
  return -1;
}

int Bindings::binder(const QFla& f, int id) {
  if (tabled(f)) return binder_of[static_cast<std::size_t>(id)];
  for (int g = 1; g <= f.max_id; ++g) {
    const std::optional<Gate> gate = f.gates.find(g);
    if (!quantified(gate)) continue;
    for (std::uint64_t k = 1; k < gate->size; ++k)
      if (f.lits[gate->start + k] == id) return g;
  }
  return 0;
}

long Bindings::level(const QFla& f, std::size_t block) {
  if (tabled(f)) return levels[block];
  long level = 0, result = 0;
  // Replays from block 0, since a level depends on the blocks before it.
  for (std::size_t b = 0; b <= block; ++b) result = level_at(f, b, level);
  return result;
}

void Bindings::clear() {
  counted = false;
  made = false;
  // Assigning an empty vector gives the storage back, which vector's clear() would keep.
  block_of = std::vector<int>();
  binder_of = std::vector<int>();
  levels = std::vector<long>();
}
