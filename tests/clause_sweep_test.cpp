// The QDIMACS writer's clause count without a walk: the sweep must give the
// walk's count exactly, and decline every formula it cannot count alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "clause_sweep.hpp"
#include "formula.hpp"
#include "qcir_parse.hpp"
#include "run_program.hpp"
#include "writers.hpp"

namespace {

struct SweepCase {
  const char* what;
  const char* gates;  // after "#QCIR-G14\nforall(x)\nexists(y, z)\n"
  long long swept;    // -1: the walk must count
};

const SweepCase sweep_cases[] = {
    {"each kind, one gate unreached", "output(-g)\na = and(x, y, -z)\nb = xor(a, z)\nc = ite(x, a, b)\n"
                                      "u = or(a, b)\ng = or(-c, a, y)\n", 4 + 4 + 4 + 4},
    {"the output used by a later gate", "output(g)\na = and(x, y)\ng = or(a, x)\nh = and(g, y)\n", 3 + 3},
    {"a gate used twice, the output first", "output(g)\ng = and(x, y)\nh = and(g, -g)\n", 3},
    {"a gate used before its definition", "output(g)\ng = and(a, x)\na = or(x, y)\n", -1},
    {"an undefined gate", "output(g)\ng = and(a, x)\n", -1},
    {"a quantified gate reached", "output(g)\nq = exists(w; x)\ng = and(q, y)\n", -1},
    {"a quantified gate unreached", "output(g)\nq = exists(w; x)\ng = and(x, y)\n", 3},
    {"a variable as output", "output(-y)\ng = and(x, y)\n", -1},
    {"the output in a cycle", "output(g)\ng = and(h)\nh = and(g)\n", -1},
};

TEST(ClauseSweep, CountsAsTheWalkOrDeclines) {
  const std::string dir = make_temp_dir();
  for (const SweepCase& c : sweep_cases) {
    write_file(dir + "/f.qcir", std::string("#QCIR-G14\nforall(x)\nexists(y, z)\n") + c.gates);
    QFla f;
    read_qcir(f, dir + "/f.qcir");
    EXPECT_EQ(swept_clause_count(f), c.swept) << c.what;
    if (c.swept >= 0) {
      EXPECT_EQ(ClauseCounter(f).count(f.output), c.swept) << c.what;
    }
  }
}

// Formulas built by hand, flags clear, whose ids do not follow the order
// the sweep relies on: it must notice rather than trust the flags. Id 1 is
// a variable; gates 2, 3 and 4 are and gates of one input each.
TEST(ClauseSweep, DeclinesIdsOutOfOrder) {
  struct Shape {
    const char* what;
    int output;
    int inputs[3];  // of gates 2, 3 and 4
  } const shapes[] = {
      {"a cycle through the output", 4, {4, 1, 2}},
      {"a cycle through the output below its gates", 2, {3, 2, 1}},
      {"the output using itself", 2, {2, 1, 1}},
      {"a cycle below the output", 4, {3, 2, 2}},
      {"an input above its gate, missed by a sweep that trusts the order", 4, {3, 1, 2}},
  };
  for (const Shape& s : shapes) {
    QFla f;
    f.max_id = 4;
    f.is_var = {false, true};
    for (int i = 0; i < 3; ++i) {
      f.lits.push_back(s.inputs[i]);
      Gate g{};
      g.type = GateType::AND;
      g.start = static_cast<std::uint64_t>(i);
      g.size = 1;
      f.gates.insert(2 + i, g);
    }
    f.output = s.output;
    EXPECT_EQ(swept_clause_count(f), -1) << s.what;
  }
}

}  // namespace
