#include "clause_sweep.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "pod_array.hpp"

namespace {

long long clauses_of(const Gate& gate) {
  return gate.type == GateType::AND || gate.type == GateType::OR ? static_cast<long long>(gate.size) + 1 : 4;
}

}  // namespace

long long swept_clause_count(const QFla& qfla) {
  if (qfla.undefined != 0 || qfla.forward_use) return -1;
  const int output = std::abs(qfla.output);
  const std::optional<Gate> top = qfla.gates.find(output);
  if (!top) return -1;
  PodArray<std::uint8_t> reached;
  reached.grow_to(static_cast<std::size_t>(qfla.max_id) + 1, 0);
  long long clauses = 0;
  // Marks the gate's inputs; false when one breaks the order the sweep
  // relies on: every input below the gate's own id and none the output's,
  // except for the output's own gate, which the sweep takes first.
  const auto take = [&](int id, const Gate& gate) {
    if (gate.type == GateType::FORALL || gate.type == GateType::EXISTS) return false;
    clauses += clauses_of(gate);
    for (std::size_t i = 0; i < gate.size; ++i) {
      const int input = std::abs(qfla.lits[gate.start + i]);
      if (input == output || (id != output && input >= id)) return false;
      reached[static_cast<std::size_t>(input)] = 1;
    }
    return true;
  };
  if (!take(output, *top)) return -1;
  for (int id = qfla.max_id; id > 0; --id) {
    if (reached[static_cast<std::size_t>(id)] == 0 || id == output || qfla.is_variable(id)) continue;
    const std::optional<Gate> gate = qfla.gates.find(id);
    if (!gate || !take(id, *gate)) return -1;
  }
  return clauses;
}
