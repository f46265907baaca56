#include "qcir_actions.hpp"

#include <string>

#include "name_pool.hpp"
#include "output.hpp"
#include "qcir_lex.hpp"

std::vector<int> qcir_lit_stack;
std::vector<int> qcir_var_stack;
std::string filename = "<ERR>";

void semantic_error(std::string message) {
  fail(100, filename + ":" + std::to_string(qcir_line) + ":" + std::to_string(qcir_column) + ": " + message);
}

int make_varid(char* name) {
  const int id = ++qcir_qfla.max_id;
  qcir_qfla.is_var.resize(static_cast<std::size_t>(id) + 1);
  qcir_qfla.is_var[static_cast<std::size_t>(id)] = true;
  if (!qcir_qfla.names.emplace(name, id).second) semantic_error("var redefinition '" + std::string(name) + "'");
  return id;
}

int make_gateid(const char* name) {
  // One hash of the name: insert with the next id, or find the existing one.
  const auto [entry, inserted] = qcir_qfla.names.try_emplace(name, qcir_qfla.max_id + 1);
  if (inserted) return ++qcir_qfla.max_id;
  if (qcir_qfla.is_variable(entry->second))
    semantic_error("trying to define a variable '" + std::string(name) + "'");
  return entry->second;
}

int get_id(char* name, bool positive) {
  int id;
  const auto it = qcir_qfla.names.find(name);
  if (it != qcir_qfla.names.end()) {
    id = it->second;
    release_name(name);  // the table keeps the first copy of each name only
  } else {
    id = make_gateid(name);
  }
  return positive ? id : -id;
}

void add_quant(QuantifierType q) {
  qcir_qfla.prefix.emplace_back(q, qcir_var_stack);
  qcir_var_stack.clear();
}

void define_bool_gate(Gate& gate) {
  gate.start = qcir_qfla.lits.size();
  gate.size = qcir_lit_stack.size();
  qcir_qfla.lits.insert(qcir_qfla.lits.end(), qcir_lit_stack.begin(), qcir_lit_stack.end());
  qcir_lit_stack.clear();
}

void define_q_gate(Gate& gate) {
  gate.start = qcir_qfla.lits.size();
  gate.size = qcir_var_stack.size() + 1;
  qcir_qfla.lits.push_back(qcir_lit_stack.front());
  qcir_qfla.lits.insert(qcir_qfla.lits.end(), qcir_var_stack.begin(), qcir_var_stack.end());
  qcir_lit_stack.clear();
  qcir_var_stack.clear();
}

int define_gate(GateType t, char* name) {
  const int ids_before = qcir_qfla.max_id;
  const int id = make_gateid(name);
  const bool name_is_new_key = qcir_qfla.max_id != ids_before;
  Gate gate{t, 0, 0};
  if (t == GateType::FORALL || t == GateType::EXISTS)
    define_q_gate(gate);
  else
    define_bool_gate(gate);
  if (!qcir_qfla.gates.emplace(id, gate).second) semantic_error("gate redefinition '" + std::string(name) + "'");
  if (!name_is_new_key) release_name(name);
  return id;
}
