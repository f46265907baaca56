// What the grammar's actions call: they turn names into ids and record the
// prefix and the gate definitions in a formula. The reader calls them as it
// parses; the library's building calls use them directly.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "failure.hpp"
#include "formula.hpp"

// Where in the input an action's construct ended; line 0 means no input,
// and then messages carry no position.
struct Position {
  int line = 0;
  int column = 0;
};

class QcirActions {
 public:
  // filename starts each positioned message.
  QcirActions(QFla& qfla, std::string filename) : qcir_qfla(qfla), filename(std::move(filename)) {}

  // The name of length bytes at text, ready for the functions below; see
  // NameTable::prepare.
  NameText prepare_name(const char* text, std::size_t length) const { return qcir_qfla.names.prepare(text, length); }

  int make_varid(const NameText& name, Position at);
  int get_id(const NameText& name, bool positive);
  int make_gateid(const NameText& name, Position at);
  void add_quant(QuantifierType q);
  int define_gate(GateType t, const NameText& name, Position at);
  void define_bool_gate(Gate& gate);
  void define_q_gate(Gate& gate);

  // Where the formula stands; rewind() undoes every action since, when none
  // of them ran out of memory. Only names, variables and ids change before
  // an action's last check: the prefix, the literals and the gates change
  // after it, and only exhausted memory can stop them.
  struct Mark {
    int max_id;
    std::size_t variables;  // the size of is_var
    NameTable::Mark names;
    std::size_t blocks;
    int output;
    std::size_t undefined;
    bool forward_use;
  };
  Mark mark() const;
  void rewind(const Mark& to);

  // Throws the Failure "file:line:column: message", or the bare message
  // where there is no position, about name ("" for none).
  [[noreturn]] void semantic_error(FailureKind kind, const std::string& message, Position at,
                                   const std::string& name = std::string()) const;

  QFla& qcir_qfla;
  std::string filename;  // the input's name as given ("-" for standard input)
  // The literals of the gate definition being read, in source order.
  std::vector<int> qcir_lit_stack;
  // The variable ids of the variable list being read, in source order.
  std::vector<int> qcir_var_stack;

 private:
  int new_gate_id(const NameText& name);
  void note_forward_use();
  int find(const NameText& name) const { return qcir_qfla.names.find(name); }
};
