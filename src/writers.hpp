// The output writers: QCIR-G14 in topological order, and QDIMACS with a
// definitional encoding together with the clause counter it needs first.
#pragma once

#include <ostream>
#include <initializer_list>

#include "formula.hpp"
#include "line_buffer.hpp"
#include "visitor.hpp"

// Writes the formula as QCIR-G14: header, prefix, output, then one line per
// gate reachable from the output, each after the gates it uses.
class TopoPrint : MemoVisitor<int> {
 public:
  TopoPrint(const QFla& qfla, std::ostream& out);
  int print();

 private:
  int visit_input(int id) override;
  int visit_exi(int id, const Gate& gate) override;
  int visit_uni(int id, const Gate& gate) override;
  int visit_and(int id, const Gate& gate) override;
  int visit_or(int id, const Gate& gate) override;
  int visit_xor(int id, const Gate& gate) override;
  int visit_ite(int id, const Gate& gate) override;

  int write_bool_gate(int id, const Gate& gate);
  int write_quant_gate(int id, const Gate& gate);
  void put_gate_head(int id, const Gate& gate);
  void put_literal(int literal);

  LineBuffer line;
};

// Counts the definitional clauses of the gates reachable from a literal.
class ClauseCounter : MemoVisitor<int> {
 public:
  explicit ClauseCounter(const QFla& qfla);
  // Visits from the literal and returns the total counted so far.
  long long count(int literal);

 private:
  int visit_input(int id) override;
  void enter_gate(int id, const Gate& gate) override;
  int visit_exi(int id, const Gate& gate) override;
  int visit_uni(int id, const Gate& gate) override;
  int visit_and(int id, const Gate& gate) override;
  int visit_or(int id, const Gate& gate) override;
  int visit_xor(int id, const Gate& gate) override;
  int visit_ite(int id, const Gate& gate) override;
  [[noreturn]] void visit_quant(int id, const Gate& gate);

  int add_clauses(long long clauses);

  // 64 bits: a formula that fits in memory can need more than 2^31 clauses.
  long long clause_count;
};

// Writes the formula (negated with negate) as QDIMACS: name lines, problem
// line, the input blocks, one block of all gate ids, the clauses of every
// reachable gate, and the unit clause on the output literal.
class CNFPrint : MemoVisitor<int> {
 public:
  CNFPrint(const QFla& qfla, bool negate, std::ostream& out);
  void print();

 private:
  int visit_input(int id) override;
  void enter_gate(int id, const Gate& gate) override;
  void input_visited(int id, const Gate& gate, std::size_t i, int result) override;
  int visit_exi(int id, const Gate& gate) override;
  int visit_uni(int id, const Gate& gate) override;
  int visit_and(int id, const Gate& gate) override;
  int visit_or(int id, const Gate& gate) override;
  int visit_xor(int id, const Gate& gate) override;
  int visit_ite(int id, const Gate& gate) override;
  [[noreturn]] void visit_quant(int id, const Gate& gate);

  int visit_literal(int literal);
  void write_long_clause(int id, const Gate& gate, int sign);
  void put_clause(std::initializer_list<int> literals);

  bool negate;
  LineBuffer line;
};
