#include "qcir_actions.hpp"

#include <cstring>
#include <string>
#include <utility>

#include "output.hpp"
#include "qcir_lex.hpp"

std::vector<int> qcir_lit_stack;
std::vector<int> qcir_var_stack;
std::string filename = "<ERR>";

void semantic_error(std::string message) {
  fail(100, filename + ":" + std::to_string(qcir_line) + ":" + std::to_string(qcir_column) + ": " + message);
}

NameText prepare_name(const char* text, std::size_t length) { return qcir_qfla.names.prepare(text, length); }

namespace {

// A new id for a name that the table lacks: a gate defined later, or never.
int new_gate_id(const NameText& name) {
  const int id = ++qcir_qfla.max_id;
  qcir_qfla.names.insert(name, id);
  return id;
}

int find(const NameText& name) { return qcir_qfla.names.find(name); }

}  // namespace

int make_varid(const NameText& name) {
  const int id = ++qcir_qfla.max_id;
  qcir_qfla.is_var.resize(static_cast<std::size_t>(id) + 1);
  qcir_qfla.is_var[static_cast<std::size_t>(id)] = true;
  if (find(name) != 0) semantic_error("var redefinition '" + std::string(name.text) + "'");
  qcir_qfla.names.insert(name, id);
  return id;
}

int make_gateid(const NameText& name) {
  const int id = find(name);
  if (id == 0) return new_gate_id(name);
  if (qcir_qfla.is_variable(id)) semantic_error("trying to define a variable '" + std::string(name.text) + "'");
  return id;
}

int get_id(const NameText& name, bool positive) {
  int id = find(name);
  if (id == 0) id = new_gate_id(name);
  return positive ? id : -id;
}

void add_quant(QuantifierType q) {
  qcir_qfla.prefix.emplace_back(q, std::move(qcir_var_stack));
  qcir_var_stack.clear();
}

void define_bool_gate(Gate& gate) {
  gate.start = qcir_qfla.lits.size();
  gate.size = qcir_lit_stack.size();
  qcir_qfla.lits.append(qcir_lit_stack.data(), qcir_lit_stack.data() + qcir_lit_stack.size());
  qcir_lit_stack.clear();
}

void define_q_gate(Gate& gate) {
  gate.start = qcir_qfla.lits.size();
  gate.size = qcir_var_stack.size() + 1;
  qcir_qfla.lits.push_back(qcir_lit_stack.front());
  qcir_qfla.lits.append(qcir_var_stack.data(), qcir_var_stack.data() + qcir_var_stack.size());
  qcir_lit_stack.clear();
  qcir_var_stack.clear();
}

int define_gate(GateType t, const NameText& name) {
  const int id = make_gateid(name);
  Gate gate{t, 0, 0};
  if (t == GateType::FORALL || t == GateType::EXISTS)
    define_q_gate(gate);
  else
    define_bool_gate(gate);
  if (!qcir_qfla.gates.insert(id, gate)) semantic_error("gate redefinition '" + std::string(name.text) + "'");
  return id;
}
