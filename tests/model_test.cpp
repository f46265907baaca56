// Units of the formula model, the reader's name tables and the traversal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formula.hpp"
#include "qcir_parse.hpp"
#include "run_program.hpp"
#include "visitor.hpp"

namespace {

TEST(NameHash, MultipliesBy33OverSignedBytes) {
  EXPECT_EQ(cstrHash{}(""), 5381u);
  EXPECT_EQ(cstrHash{}("a"), 5381u * 33 + 'a');
  EXPECT_EQ(cstrHash{}("ab"), (5381u * 33 + 'a') * 33 + 'b');
  // A byte of 0x80 or more adds a negative value.
  EXPECT_EQ(cstrHash{}("\x80"), 5381u * 33 - 128);
  EXPECT_TRUE(cstrEq{}("x", std::string("x").c_str()));
  EXPECT_FALSE(cstrEq{}("x", "X"));
}

// The reader runs once per process, so one test reads one file and checks
// everything it leaves in the formula.
TEST(Reader, FillsTheFormula) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/f.qcir",
             "#QCIR-G14\nexists(x, y)\nexists()\noutput(g2)\ng1 = and(x, h)\ng2 = or(g1, -y)\nh = xor(x, y)\n"
             "q = forall(v; -g1)\n");
  read_qcir(dir + "/f.qcir");
  const QFla& f = qcir_qfla;

  // Ids in order of first appearance: x 1, y 2, g2 3, h 4, g1 5, v 6, q 7.
  const std::vector<std::pair<const char*, int>> ids = {{"x", 1}, {"y", 2}, {"g2", 3}, {"h", 4},
                                                        {"g1", 5}, {"v", 6}, {"q", 7}};
  EXPECT_EQ(f.max_id, 7);
  EXPECT_EQ(f.names.size(), ids.size());
  for (const auto& [name, id] : ids) EXPECT_EQ(f.names.at(name), id) << name;
  EXPECT_EQ(f.is_var, (std::vector<bool>{false, true, true, false, false, false, true}));
  EXPECT_EQ(f.output, 3);

  ASSERT_EQ(f.prefix.size(), 2u);
  EXPECT_EQ(f.prefix[0].first, QuantifierType::EXISTS);
  EXPECT_EQ(f.prefix[0].second, (std::vector<int>{1, 2}));
  EXPECT_TRUE(f.prefix[1].second.empty());

  // Gates take their entries from the pool in the order they were completed.
  EXPECT_EQ(f.lits, (std::vector<int>{1, 4, 5, -2, 1, 2, -5, 6}));
  const auto expect_gate = [&f](int id, GateType type, std::size_t start, std::size_t size) {
    const Gate& gate = f.gates.at(id);
    EXPECT_EQ(gate.type, type) << id;
    EXPECT_EQ(gate.start, start) << id;
    EXPECT_EQ(gate.size, size) << id;
  };
  EXPECT_EQ(f.gates.size(), 4u);
  expect_gate(5, GateType::AND, 0, 2);
  expect_gate(3, GateType::OR, 2, 2);
  expect_gate(4, GateType::XOR, 4, 2);
  expect_gate(7, GateType::FORALL, 6, 2);
}

// Records which operation ran for which id, in order.
class Recorder : public MemoVisitor<int> {
 public:
  using MemoVisitor<int>::MemoVisitor;
  std::vector<std::string> calls;

  int visit_input(int id) override { return record("input", id, 100 + id); }
  int visit_exi(int id, const Gate&) override { return record("exists", id, id); }
  int visit_uni(int id, const Gate&) override { return record("forall", id, id); }
  int visit_and(int id, const Gate& gate) override { return inputs_then("and", id, gate); }
  int visit_or(int id, const Gate& gate) override { return inputs_then("or", id, gate); }
  int visit_xor(int id, const Gate& gate) override { return inputs_then("xor", id, gate); }
  int visit_ite(int id, const Gate& gate) override { return inputs_then("ite", id, gate); }

 private:
  int record(const char* what, int id, int result) {
    calls.push_back(std::string(what) + " " + name(id));
    return result;
  }
  int inputs_then(const char* what, int id, const Gate& gate) {
    for (std::size_t i = 0; i < gate.size; ++i) visit(qfla.lits[gate.start + i]);
    return record(what, id, 200 + id);
  }
};

TEST(Visitor, EachIdOnceInPostOrder) {
  // x, y variables; g3 = and(g4, -g4, x); g4 = or(y, -x); g5 unreachable.
  QFla f;
  char x[] = "x", y[] = "y", g3[] = "g3", g4[] = "g4", g5[] = "g5";
  f.names = {{x, 1}, {y, 2}, {g3, 3}, {g4, 4}, {g5, 5}};
  f.max_id = 5;
  f.is_var = {false, true, true};
  f.lits = {4, -4, 1, 2, -1, 7};
  f.gates = {{3, {GateType::AND, 0, 3}}, {4, {GateType::OR, 3, 2}}, {5, {GateType::AND, 5, 1}}};
  f.output = -3;

  Recorder recorder(f);
  EXPECT_EQ(recorder.visit(-3), 203);  // the result belongs to the id, whatever the sign
  EXPECT_EQ(recorder.visit(3), 203);
  EXPECT_EQ(recorder.visit(-1), 101);
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"input y", "input x", "or g4", "and g3"}));
}

}  // namespace
