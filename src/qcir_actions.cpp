#include "qcir_actions.hpp"

#include <cstdlib>
#include <string>
#include <utility>

#include "failure.hpp"

void QcirActions::semantic_error(FailureKind kind, const std::string& message, Position at,
                                 const std::string& name) const {
  if (at.line == 0) failure_about(kind, message, name);
  throw Failure{100, filename + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " + message,
                kind, 0, at.line, at.column, name};
}

QcirActions::Mark QcirActions::mark() const {
  return Mark{qcir_qfla.max_id, qcir_qfla.is_var.size(), qcir_qfla.names.mark(), qcir_qfla.prefix.size(),
              qcir_qfla.output, qcir_qfla.undefined, qcir_qfla.forward_use};
}

void QcirActions::rewind(const Mark& to) {
  qcir_qfla.names.rewind(to.names);
  qcir_qfla.is_var.resize(to.variables);
  qcir_qfla.prefix.resize(to.blocks);
  qcir_qfla.max_id = to.max_id;
  qcir_qfla.output = to.output;
  qcir_qfla.undefined = to.undefined;
  qcir_qfla.forward_use = to.forward_use;
  // Operands left by a failed action would otherwise end up in the next gate or block.
  qcir_lit_stack.clear();
  qcir_var_stack.clear();
}

// A new id for a name that the table lacks: a gate defined later, or never.
int QcirActions::new_gate_id(const NameText& name) {
  const int id = qcir_qfla.max_id + 1;
  qcir_qfla.names.insert(name, id);
  qcir_qfla.max_id = id;
  return id;
}

int QcirActions::make_varid(const NameText& name, Position at) {
  if (find(name) != 0) {
    const std::string text = text_of(name);
    semantic_error(FailureKind::name, "var redefinition '" + text + "'", at, text);
  }
  const int id = qcir_qfla.max_id + 1;
  // The table ends at the last variable, below id: it grows to id + 1, by
  // one entry in the common run of variables, which a resize would make a
  // call of its own.
  std::vector<bool>& is_var = qcir_qfla.is_var;
  if (is_var.size() < static_cast<std::size_t>(id)) is_var.resize(static_cast<std::size_t>(id));
  is_var.push_back(false);
  qcir_qfla.names.insert(name, id);
  is_var[static_cast<std::size_t>(id)] = true;
  qcir_qfla.max_id = id;
  return id;
}

int QcirActions::make_gateid(const NameText& name, Position at) {
  const int id = find(name);
  if (id == 0) return new_gate_id(name);
  if (qcir_qfla.is_variable(id)) {
    const std::string text = text_of(name);
    semantic_error(FailureKind::name, "trying to define a variable '" + text + "'", at, text);
  }
  return id;
}

int QcirActions::get_id(const NameText& name, bool positive) {
  int id = find(name);
  if (id == 0) {
    id = new_gate_id(name);
    // Counted once per name, since later uses find the id.
    ++qcir_qfla.undefined;
  }
  return positive ? id : -id;
}

void QcirActions::add_quant(QuantifierType q) {
  qcir_qfla.prefix.emplace_back(q, std::move(qcir_var_stack));
  // A moved-from vector has unspecified contents, so it is emptied explicitly.
  qcir_var_stack.clear();
}

void QcirActions::define_bool_gate(Gate& gate) {
  gate.start = qcir_qfla.lits.size();
  gate.size = qcir_lit_stack.size();
  qcir_qfla.lits.append(qcir_lit_stack.data(), qcir_lit_stack.data() + qcir_lit_stack.size());
  qcir_lit_stack.clear();
}

void QcirActions::define_q_gate(Gate& gate) {
  gate.start = qcir_qfla.lits.size();
  // The literal goes first although it is read last: variables 1, 2 and literal -5 are stored as
  // -5, 1, 2, size 3.
  gate.size = qcir_var_stack.size() + 1;
  qcir_qfla.lits.push_back(qcir_lit_stack.front());
  qcir_qfla.lits.append(qcir_var_stack.data(), qcir_var_stack.data() + qcir_var_stack.size());
  qcir_lit_stack.clear();
  qcir_var_stack.clear();
}

// Whether the gate about to be defined uses a gate not defined yet. While
// the only such gate is the output's, the literals tell; with more, some
// gate has used one, this gate or an earlier one, and the flag stays set.
void QcirActions::note_forward_use() {
  QFla& f = qcir_qfla;
  if (f.forward_use || f.undefined == 0) return;
  const int output = std::abs(f.output);
  if (f.undefined > 1 || output == 0 || f.is_variable(output) || f.gates.find(output)) {
    f.forward_use = true;
    return;
  }
  for (const int literal : qcir_lit_stack)
    if (std::abs(literal) == output) f.forward_use = true;
}

int QcirActions::define_gate(GateType t, const NameText& name, Position at) {
  // Must precede the decrement of undefined and the emptying of the literal stack; otherwise an
  // output gate that uses itself would go unnoticed.
  note_forward_use();
  const int known = qcir_qfla.max_id;
  const int id = make_gateid(name, at);
  if (qcir_qfla.gates.find(id)) {
    const std::string text = text_of(name);
    semantic_error(FailureKind::name, "gate redefinition '" + text + "'", at, text);
  }
  // With known 7, a fresh name gets 8 and was never counted; id 5 was, as defined gates and
  // variables have already been rejected.
  if (id <= known) --qcir_qfla.undefined;  // used before, defined now
  Gate gate{t, 0, 0};
  if (t == GateType::FORALL || t == GateType::EXISTS)
    define_q_gate(gate);
  else
    define_bool_gate(gate);
  qcir_qfla.gates.insert(id, gate);
  return id;
}
