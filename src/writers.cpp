#include "writers.hpp"

#include <cstdlib>
#include <memory>

#include "clause_sweep.hpp"
#include "failure.hpp"

namespace {

const char* block_keyword(QuantifierType q) {
  switch (q) {
    case QuantifierType::FORALL: return "forall";
    case QuantifierType::EXISTS: return "exists";
    case QuantifierType::FREE: return "free";
  }
  return "";
}

const char* gate_keyword(GateType t) {
  switch (t) {
    case GateType::AND: return "and";
    case GateType::OR: return "or";
    case GateType::XOR: return "xor";
    case GateType::ITE: return "ite";
    case GateType::FORALL: return "forall";
    case GateType::EXISTS: return "exists";
  }
  return "";
}

// The QDIMACS letter of an input block; under negation the quantifiers swap.
// Free variables may be written as an outermost exists block instead, for
// solvers that reject the "f" line.
const char* block_letter(QuantifierType q, bool negate, bool free_as_exists) {
  switch (q) {
    case QuantifierType::FORALL: return negate ? "e" : "a";
    case QuantifierType::EXISTS: return negate ? "a" : "e";
    case QuantifierType::FREE: return free_as_exists ? "e" : "f";
  }
  return "";
}

void put_name(LineBuffer& line, Name name) {
  if (name.text != nullptr)
    line.put(name.text);
  else
    line.put(static_cast<long long>(name.number));
}

}  // namespace

void non_prenex_gate(Name name) {
  const std::string text = to_string(name);
  failure_about(FailureKind::structure, "non-prenex not supported" + text, text);
}

// ---------------------------------------------------------------------------
// QCIR-G14 writer

TopoPrint::TopoPrint(const QFla& qfla, std::ostream& out) : MemoVisitor(qfla), line(out) {}

// A literal as the sign ("-" or a blank) followed by its id's name.
void TopoPrint::put_literal(int literal) {
  line.put(literal < 0 ? '-' : ' ');
  put_name(line, name(std::abs(literal)));
}

// "name = keyword(" of a gate line.
void TopoPrint::put_gate_head(int id, const Gate& gate) {
  put_name(line, name(id));
  line.put(" = ");
  line.put(gate_keyword(gate.type));
  line.put('(');
}

void TopoPrint::print() {
  line.put("#QCIR-G14");
  line.end_line();
  for (const auto& [quantifier, variables] : qfla.prefix) {
    line.put(block_keyword(quantifier));
    line.put('(');
    char separator = ' ';
    for (const int variable : variables) {
      line.put(separator);
      separator = ',';
      put_name(line, name(variable));
      line.hand_out_if_long();
    }
    line.put(')');
    line.end_line();
  }
  line.put("output(");
  put_literal(qfla.output);
  line.put(')');
  line.end_line();
  visit(qfla.output);
}

// The traversal has written the lines of the gates this one uses; now its own.
void TopoPrint::write_bool_gate(int id, const Gate& gate) {
  put_gate_head(id, gate);
  char separator = ' ';
  for (std::size_t i = 0; i < gate.size; ++i) {
    line.put(separator);
    separator = ',';
    put_literal(qfla.lits[gate.start + i]);
  }
  line.put(')');
  line.end_line();
}

// Only the body was followed; the bound variables are not visited.
void TopoPrint::write_quant_gate(int id, const Gate& gate) {
  const int body = qfla.lits[gate.start];
  put_gate_head(id, gate);
  char separator = ' ';
  for (std::size_t i = 1; i < gate.size; ++i) {
    line.put(separator);
    separator = ',';
    put_name(line, name(qfla.lits[gate.start + i]));
  }
  line.put(';');
  put_literal(body);
  line.put(')');
  line.end_line();
}

void TopoPrint::visit_input(int) {}
void TopoPrint::visit_exi(int id, const Gate& gate) { write_quant_gate(id, gate); }
void TopoPrint::visit_uni(int id, const Gate& gate) { write_quant_gate(id, gate); }
void TopoPrint::visit_and(int id, const Gate& gate) { write_bool_gate(id, gate); }
void TopoPrint::visit_or(int id, const Gate& gate) { write_bool_gate(id, gate); }
void TopoPrint::visit_xor(int id, const Gate& gate) { write_bool_gate(id, gate); }
void TopoPrint::visit_ite(int id, const Gate& gate) { write_bool_gate(id, gate); }

// ---------------------------------------------------------------------------
// Clause counter

ClauseCounter::ClauseCounter(const QFla& qfla) : MemoVisitor(qfla), clause_count(0) {}

long long ClauseCounter::count(int literal) {
  visit(literal);
  return clause_count;
}

// A gate counts once all its inputs are visited, in the same walk as the
// writer's, so both passes meet the first faulty gate at the same place.
void ClauseCounter::add_clauses(long long clauses) { clause_count += clauses; }

// A quantified gate is rejected as soon as it is reached, before its body.
void ClauseCounter::enter_gate(int id, const Gate& gate) {
  if (gate.type == GateType::FORALL || gate.type == GateType::EXISTS) visit_quant(id, gate);
}

void ClauseCounter::visit_quant(int id, const Gate&) { non_prenex_gate(name(id)); }

void ClauseCounter::visit_input(int) {}
void ClauseCounter::visit_exi(int id, const Gate& gate) { visit_quant(id, gate); }
void ClauseCounter::visit_uni(int id, const Gate& gate) { visit_quant(id, gate); }
void ClauseCounter::visit_and(int, const Gate& gate) { add_clauses(static_cast<long long>(gate.size) + 1); }
void ClauseCounter::visit_or(int, const Gate& gate) { add_clauses(static_cast<long long>(gate.size) + 1); }
void ClauseCounter::visit_xor(int, const Gate&) { add_clauses(4); }
void ClauseCounter::visit_ite(int, const Gate&) { add_clauses(4); }

// ---------------------------------------------------------------------------
// QDIMACS writer

CNFPrint::CNFPrint(const QFla& qfla, bool negate, std::ostream& out, bool free_as_exists, bool text_on_thread)
    : ClauseWalk<CNFPrint>(qfla),
      negate(negate),
      free_as_exists(free_as_exists),
      text_on_thread(text_on_thread),
      out(out),
      line(out) {}

void CNFPrint::clause(std::initializer_list<int> literals) {
  if (clause_text != nullptr) {
    for (const int literal : literals) clause_text->put(literal);
    clause_text->put(0);
    return;
  }
  for (const int literal : literals) {
    line.put(literal);
    line.put(' ');
  }
  line.put('0');
  line.end_line();
}

void CNFPrint::long_clause(int first, int sign, const int* inputs, std::size_t count) {
  if (clause_text != nullptr) {
    clause_text->put(first);
    for (std::size_t i = 0; i < count; ++i) clause_text->put(-sign * inputs[i]);
    clause_text->put(0);
    return;
  }
  line.put(first);
  for (std::size_t i = 0; i < count; ++i) {
    line.put(' ');
    line.put(-sign * inputs[i]);
    line.hand_out_if_long();
  }
  line.put(" 0");
  line.end_line();
}

void CNFPrint::print() {
  // The counter's tables are freed before this writer's own are made.
  long long clauses = swept_clause_count(qfla);
  if (clauses < 0) clauses = ClauseCounter(qfla).count(qfla.output);

  for (int id = 1; id <= qfla.max_id; ++id) {
    if (!qfla.is_variable(id)) continue;
    line.put("c m ");
    line.put(id);
    line.put(' ');
    put_name(line, name(id));
    line.end_line();
  }

  line.put("p cnf ");
  line.put(qfla.max_id);
  line.put(' ');
  line.put(clauses + 1);  // and the output clause
  line.end_line();

  for (const auto& [quantifier, variables] : qfla.prefix) {
    line.put(block_letter(quantifier, negate, free_as_exists));
    for (const int variable : variables) {
      line.put(' ');
      line.put(variable);
      line.hand_out_if_long();
    }
    line.put(" 0");
    line.end_line();
  }

  // Every line so far has been handed to the stream, which is the clause
  // text's from the block of gates on, if there is one.
  const std::unique_ptr<ClauseText> text = text_on_thread ? ClauseText::make(out) : nullptr;
  line.put('e');
  if (text != nullptr) {
    // The ids of the gates as one more clause: "e " and then "ID ... 0".
    line.put(' ');
    line.hand_out();
    for (int id = 1; id <= qfla.max_id; ++id)
      if (!qfla.is_variable(id)) text->put(id);
    text->put(0);
  } else {
    for (int id = 1; id <= qfla.max_id; ++id) {
      if (qfla.is_variable(id)) continue;
      line.put(' ');
      line.put(id);
      line.hand_out_if_long();
    }
    line.put(" 0");
    line.end_line();
  }

  clause_text = text.get();
  try {
    const int output = visit_literal(qfla.output);
    clause({negate ? -output : output});
  } catch (...) {
    // The clauses found before the failure are written before it is told.
    if (text != nullptr) text->finish();
    throw;
  }
  if (text != nullptr) text->finish();
  clause_text = nullptr;
}
