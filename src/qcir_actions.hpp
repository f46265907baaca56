// What the grammar's actions call: they turn names into ids and record the
// prefix and the gate definitions in qcir_qfla.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "formula.hpp"

// The literals of the gate definition being read, in source order.
extern std::vector<int> qcir_lit_stack;
// The variable ids of the variable list being read, in source order.
extern std::vector<int> qcir_var_stack;
// The input's name as given ("-" for standard input); starts each message.
extern std::string filename;

// The name of length bytes at text, ready for the functions below; see
// NameTable::prepare.
NameText prepare_name(const char* text, std::size_t length);

int make_varid(const NameText& name);
int get_id(const NameText& name, bool positive);
int make_gateid(const NameText& name);
void add_quant(QuantifierType q);
int define_gate(GateType t, const NameText& name);
void define_bool_gate(Gate& gate);
void define_q_gate(Gate& gate);

// "file:line:column: message" on standard error, then status 100.
[[noreturn]] void semantic_error(std::string message);
