// The memoised depth-first traversal of the gate graph that every writer
// derives from. It is also where undefined gates and cycles are found.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "formula.hpp"
#include "output.hpp"

template <typename Result>
class MemoVisitor {
 public:
  explicit MemoVisitor(const QFla& qfla)
      : qfla(qfla),
        id_names(static_cast<std::size_t>(qfla.max_id) + 1, nullptr),
        memo(id_names.size()),
        visiting(id_names.size(), false) {
    for (const auto& [name, id] : qfla.names) id_names[static_cast<std::size_t>(id)] = name;
  }

  // The result for the literal's id; visit(-x) and visit(x) give the same
  // value, the sign is the caller's to apply.
  virtual Result visit(int literal) {
    const std::size_t id = static_cast<std::size_t>(std::abs(literal));
    // A finished id is defined and no longer on the path, so it passes the
    // two checks below; looking at the memo first skips the gate lookup.
    if (memo[id]) return *memo[id];
    if (qfla.is_variable(static_cast<int>(id))) {
      memo[id] = visit_input(static_cast<int>(id));
      return *memo[id];
    }
    const auto gate = qfla.gates.find(static_cast<int>(id));
    if (gate == qfla.gates.end()) fail(100, std::string("gate undefined: ") + name(static_cast<int>(id)));
    if (visiting[id]) fail(100, std::string("gate in a cycle: ") + name(static_cast<int>(id)));
    visiting[id] = true;
    const Result result = dispatch(static_cast<int>(id), gate->second);
    memo[id] = result;
    visiting[id] = false;
    return result;
  }

  virtual Result visit_input(int id) = 0;
  virtual Result visit_exi(int id, const Gate& gate) = 0;
  virtual Result visit_uni(int id, const Gate& gate) = 0;
  virtual Result visit_and(int id, const Gate& gate) = 0;
  virtual Result visit_or(int id, const Gate& gate) = 0;
  virtual Result visit_xor(int id, const Gate& gate) = 0;
  virtual Result visit_ite(int id, const Gate& gate) = 0;

  // The name that the input gave the id.
  const char* name(int id) const { return id_names[static_cast<std::size_t>(id)]; }

 protected:
  // Writers are destroyed as their own type, never through this base.
  ~MemoVisitor() = default;

  const QFla& qfla;
  // Tables indexed by id: ids run densely from 1 to max_id.
  std::vector<const char*> id_names;
  std::vector<std::optional<Result>> memo;  // results of finished ids
  std::vector<bool> visiting;               // gates on the current path

 private:
  Result dispatch(int id, const Gate& gate) {
    switch (gate.type) {
      case GateType::AND: return visit_and(id, gate);
      case GateType::OR: return visit_or(id, gate);
      case GateType::XOR: return visit_xor(id, gate);
      case GateType::ITE: return visit_ite(id, gate);
      case GateType::FORALL: return visit_uni(id, gate);
      case GateType::EXISTS: return visit_exi(id, gate);
    }
    std::abort();  // every gate the reader makes has one of the six kinds
  }
};
