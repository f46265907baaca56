// The memoised depth-first traversal of the gate graph that every writer
// derives from. It is also where undefined gates and cycles are found.
//
// Real circuits have chains of millions of gates, so the traversal does not
// recurse: it keeps the path from the starting literal as an explicit stack
// of (gate, next input) frames on the heap. Depth then costs a few bytes per
// level, and running out of memory is reported like any other allocation
// failure instead of overflowing the call stack.
//
// The writer sees the walk through its operations, in depth-first order:
// enter_gate when a gate is first reached, input_visited after each input
// that the traversal follows has been visited, and the operation of the
// gate's kind (visit_and, ...) once all of them have. A Boolean gate's
// inputs are all its entries, in stored order; a quantified gate's only
// input is its body. Every writer names a gate by its own id, so the walk
// keeps no result per gate: only whether it is on the path or finished.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "formula.hpp"
#include "pod_array.hpp"
#include "failure.hpp"

class MemoVisitor {
 public:
  explicit MemoVisitor(const QFla& qfla) : qfla(qfla) {}

  // Visits the literal's id and everything it uses, unless already finished.
  void visit(int literal) {
    // The table is made at the first visit rather than with the writer, so
    // that a writer that runs another traversal first (the clause counter)
    // does not hold both at once.
    if (marks.empty()) marks.grow_to(static_cast<std::size_t>(qfla.max_id) + 1, Mark::unseen);
    const int root = std::abs(literal);
    if (marks[static_cast<std::size_t>(root)] == Mark::finished) return;
    // Frames below base belong to a visit further out, if any.
    const std::size_t base = path.size();
    if (!begin(root)) return;
    for (;;) {
      const int top = path.back().id;
      const Gate gate = qfla.gates.at(top);
      const std::uint64_t next = next_input();
      if (next < inputs_followed(gate)) {
        // Prefix: the next input, entered unless it is already finished.
        const int input = std::abs(qfla.lits[gate.start + next]);
        if (marks[static_cast<std::size_t>(input)] != Mark::finished && begin(input)) continue;
        input_visited(top, gate, next);
        advance();
        continue;
      }
      // Postfix: every input is finished, so the gate is.
      dispatch(top, gate);
      marks[static_cast<std::size_t>(top)] = Mark::finished;
      if (!wide.empty() && wide.back().depth == path.size() - 1) wide.pop_back();
      path.pop_back();
      if (path.size() == base) return;
      const int parent = path.back().id;
      input_visited(parent, qfla.gates.at(parent), next_input());
      advance();
    }
  }

  // The name that the input gave the id.
  Name name(int id) const { return qfla.names.name_of(id); }

 protected:
  // Writers are destroyed as their own type, never through this base.
  ~MemoVisitor() = default;

  // A variable, reached for the first time.
  virtual void visit_input(int id) = 0;
  // A gate, reached for the first time, before any of its inputs.
  virtual void enter_gate(int, const Gate&) {}
  // Input i of the gate has been visited.
  virtual void input_visited(int, const Gate&, std::size_t) {}
  // A gate whose inputs have all been visited.
  virtual void visit_exi(int id, const Gate& gate) = 0;
  virtual void visit_uni(int id, const Gate& gate) = 0;
  virtual void visit_and(int id, const Gate& gate) = 0;
  virtual void visit_or(int id, const Gate& gate) = 0;
  virtual void visit_xor(int id, const Gate& gate) = 0;
  virtual void visit_ite(int id, const Gate& gate) = 0;

  const QFla& qfla;

 private:
  enum class Mark : std::uint8_t { unseen, visiting, finished };

  // A gate on the current path and the low 32 bits of the index of its next
  // input to follow: a walk down a chain of 10^7 gates holds 10^7 frames,
  // so a frame takes 8 bytes. The rare gate of 2^32 inputs or more counts
  // the higher bits in an entry of wide for its depth.
  struct Frame {
    int id;
    std::uint32_t next;
  };
  struct Wide {
    std::size_t depth;  // of the frame in path
    std::uint64_t high;  // the bits of its next input above the low 32
  };

  // The index of the next input of the gate on top of the path.
  std::uint64_t next_input() const {
    const bool has_high = !wide.empty() && wide.back().depth == path.size() - 1;
    return (has_high ? wide.back().high << 32 : 0) | path.back().next;
  }

  // Moves the gate on top of the path to its next input.
  void advance() {
    if (++path.back().next != 0) return;
    const std::size_t depth = path.size() - 1;
    if (!wide.empty() && wide.back().depth == depth)
      ++wide.back().high;
    else
      wide.push_back(Wide{depth, 1});
  }

  // The failure "WHAT NAME" about the gate id.
  [[noreturn]] void fault(const char* what, int id) const {
    const std::string text = to_string(name(id));
    failure_about(FailureKind::structure, what + text, text);
  }

  static std::uint64_t inputs_followed(const Gate& gate) {
    return gate.type == GateType::FORALL || gate.type == GateType::EXISTS ? 1 : gate.size;
  }

  // Reaches an id that is not finished. A variable is finished at once and
  // false returned; a gate is checked, entered and pushed on the path. The
  // order of the checks decides which message a faulty input gets.
  bool begin(int id) {
    const std::size_t i = static_cast<std::size_t>(id);
    if (qfla.is_variable(id)) {
      visit_input(id);
      marks[i] = Mark::finished;
      return false;
    }
    const std::optional<Gate> gate = qfla.gates.find(id);
    if (!gate) fault("gate undefined: ", id);
    if (marks[i] == Mark::visiting) fault("gate in a cycle: ", id);
    marks[i] = Mark::visiting;
    enter_gate(id, *gate);
    path.push_back(Frame{id, 0});
    return true;
  }

  void dispatch(int id, const Gate& gate) {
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

  // Tables indexed by id: ids run densely from 1 to max_id.
  PodArray<Mark> marks;   // which ids are on the current path or finished
  PodArray<Frame> path;   // the gates being visited, outermost first
  PodArray<Wide> wide;    // for the frames of gates past 2^32 - 1 inputs, innermost last
};
