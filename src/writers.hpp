// The output writers: QCIR-G14 in topological order, and QDIMACS with a
// definitional encoding together with the clause counter it needs first.
#pragma once

#include <ostream>
#include <initializer_list>

#include "formula.hpp"
#include "clause_text.hpp"
#include "line_buffer.hpp"
#include "visitor.hpp"

// Fails with the message of a quantified gate met by a QDIMACS walk.
[[noreturn]] void non_prenex_gate(Name name);

// Writes the formula as QCIR-G14: header, prefix, output, then one line per
// gate reachable from the output, each after the gates it uses.
class TopoPrint : MemoVisitor {
 public:
  TopoPrint(const QFla& qfla, std::ostream& out);
  void print();

 private:
  void visit_input(int id) override;
  void visit_exi(int id, const Gate& gate) override;
  void visit_uni(int id, const Gate& gate) override;
  void visit_and(int id, const Gate& gate) override;
  void visit_or(int id, const Gate& gate) override;
  void visit_xor(int id, const Gate& gate) override;
  void visit_ite(int id, const Gate& gate) override;

  void write_bool_gate(int id, const Gate& gate);
  void write_quant_gate(int id, const Gate& gate);
  void put_gate_head(int id, const Gate& gate);
  void put_literal(int literal);

  LineBuffer line;
};

// Counts the definitional clauses of the gates reachable from a literal.
class ClauseCounter : MemoVisitor {
 public:
  explicit ClauseCounter(const QFla& qfla);
  // Visits from the literal and returns the total counted so far.
  long long count(int literal);

 private:
  void visit_input(int id) override;
  void enter_gate(int id, const Gate& gate) override;
  void visit_exi(int id, const Gate& gate) override;
  void visit_uni(int id, const Gate& gate) override;
  void visit_and(int id, const Gate& gate) override;
  void visit_or(int id, const Gate& gate) override;
  void visit_xor(int id, const Gate& gate) override;
  void visit_ite(int id, const Gate& gate) override;
  [[noreturn]] void visit_quant(int id, const Gate& gate);

  void add_clauses(long long clauses);

  // 64 bits: a formula that fits in memory can need more than 2^31 clauses.
  long long clause_count;
};

// The definitional encoding of the gates reachable from a literal: a walk
// that hands each gate's clauses to the Sink (the class deriving from it),
// in the order that the QDIMACS text lists them, through
//   sink.clause({literals...})                  a short clause, and
//   sink.long_clause(first, sign, inputs, n)    the clause first,
//                                               -sign * inputs[0..n-1]
// of an AND (sign 1) or OR (sign -1) gate. A quantified gate is rejected
// as soon as it is reached, before its body. The QDIMACS writer and the
// library's qcirfmt_clauses share it, so that both give the same clauses.
template <typename Sink>
class ClauseWalk : protected MemoVisitor {
 protected:
  explicit ClauseWalk(const QFla& qfla) : MemoVisitor(qfla) {}
  ~ClauseWalk() = default;

  // Hands out the clauses of the literal's gate and of those it uses; the
  // literal written for it is the literal itself, as every gate is named by
  // its own id.
  int visit_literal(int literal) {
    visit(literal);
    return literal;
  }

 private:
  Sink& sink() { return static_cast<Sink&>(*this); }

  void visit_input(int) override {}

  void enter_gate(int id, const Gate& gate) override {
    if (gate.type == GateType::FORALL || gate.type == GateType::EXISTS) non_prenex_gate(name(id));
  }

  // AND (sign 1) and OR (sign -1) hand out the two-literal clause of each
  // input right after the input is visited, so the clauses of an input gate
  // reached for the first time come just before it.
  void input_visited(int id, const Gate& gate, std::size_t i) override {
    if (gate.type != GateType::AND && gate.type != GateType::OR) return;
    const int sign = gate.type == GateType::AND ? 1 : -1;
    sink().clause({-sign * id, sign * qfla.lits[gate.start + i]});
  }

  void visit_exi(int id, const Gate&) override { non_prenex_gate(name(id)); }
  void visit_uni(int id, const Gate&) override { non_prenex_gate(name(id)); }

  // The long clause of AND (sign 1) or OR (sign -1), once all inputs are
  // finished: an input's literal is the literal itself.
  void visit_and(int id, const Gate& gate) override {
    sink().long_clause(id, 1, qfla.lits.begin() + gate.start, gate.size);
  }

  void visit_or(int id, const Gate& gate) override {
    sink().long_clause(-id, -1, qfla.lits.begin() + gate.start, gate.size);
  }

  void visit_xor(int id, const Gate& gate) override {
    const int a = qfla.lits[gate.start];
    const int b = qfla.lits[gate.start + 1];
    sink().clause({-a, -b, -id});
    sink().clause({a, b, -id});
    sink().clause({a, -b, id});
    sink().clause({-a, b, id});
  }

  void visit_ite(int id, const Gate& gate) override {
    const int c = qfla.lits[gate.start];
    const int t = qfla.lits[gate.start + 1];
    const int e = qfla.lits[gate.start + 2];
    sink().clause({-c, -t, id});
    sink().clause({-c, t, -id});
    sink().clause({c, -e, id});
    sink().clause({c, e, -id});
  }
};

// Writes the formula (negated with negate) as QDIMACS: name lines, problem
// line, the input blocks, one block of all gate ids, the clauses of every
// reachable gate, and the unit clause on the output literal. With
// free_as_exists the free block is written as an exists block ("e"). With
// text_on_thread the clauses' text is made on a thread of its own where
// ClauseText can have one, for a stream whose writes never throw.
class CNFPrint : ClauseWalk<CNFPrint> {
 public:
  CNFPrint(const QFla& qfla, bool negate, std::ostream& out, bool free_as_exists = false,
           bool text_on_thread = false);
  void print();

 private:
  friend class ClauseWalk<CNFPrint>;
  void clause(std::initializer_list<int> literals);
  void long_clause(int first, int sign, const int* inputs, std::size_t count);

  bool negate;
  bool free_as_exists;
  bool text_on_thread;
  std::ostream& out;
  LineBuffer line;
  ClauseText* clause_text = nullptr;  // during the walk, if the text is made on a thread
};
