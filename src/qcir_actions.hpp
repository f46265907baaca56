// What the grammar's actions call: they turn names into ids and record the
// prefix and the gate definitions in qcir_qfla.
#pragma once

#include <string>
#include <vector>

#include "formula.hpp"

// The literals of the gate definition being read, in source order.
extern std::vector<int> qcir_lit_stack;
// The variable ids of the variable list being read, in source order.
extern std::vector<int> qcir_var_stack;
// The input's name as given ("-" for standard input); starts each message.
extern std::string filename;

// Names are only read; a name that becomes a key of the name table is
// copied into the formula's name storage.
int make_varid(const char* name);
int get_id(const char* name, bool positive);
int make_gateid(const char* name);
void add_quant(QuantifierType q);
int define_gate(GateType t, const char* name);
void define_bool_gate(Gate& gate);
void define_q_gate(Gate& gate);

// "file:line:column: message" on standard error, then status 100.
[[noreturn]] void semantic_error(std::string message);
