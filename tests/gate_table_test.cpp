// The gate table keeps most gates packed in 8 bytes and the rest whole in a
// side table. Small limits send ordinary gates to the side table, so both
// ways are checked on small formulas: the table must give back exactly the
// gate it was given, and the writers must not tell the two apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "formula.hpp"
#include "qcir_parse.hpp"
#include "run_program.hpp"
#include "writers.hpp"

namespace {

Gate gate(GateType type, std::uint64_t start, std::uint64_t size) {
  Gate g{};
  g.type = type;
  g.start = start;
  g.size = size;
  return g;
}

void expect_same(const std::optional<Gate>& found, const Gate& expected, const std::string& what) {
  ASSERT_TRUE(found) << what;
  EXPECT_EQ(found->type, expected.type) << what;
  EXPECT_EQ(found->start, expected.start) << what;
  EXPECT_EQ(found->size, expected.size) << what;
}

struct Limits {
  const char* what;
  std::uint64_t max_start;
  std::uint64_t max_size;
};

const Limits limits[] = {
    {"the real limits", GateTable::start_limit, GateTable::size_limit},
    {"starts up to 10, sizes up to 3", 10, 3},
    {"every gate wide", 0, 0},
};

// Gates at, below and past each limit, of every kind, at ids with gaps.
std::vector<std::pair<int, Gate>> gates_around(const Limits& l) {
  const std::uint64_t big = std::uint64_t{1} << 40;
  return {
      {3, gate(GateType::AND, 0, 0)},
      {5, gate(GateType::OR, l.max_start, l.max_size)},
      {4, gate(GateType::XOR, l.max_start + 1, 2)},
      {9, gate(GateType::ITE, 7, l.max_size + 1)},
      {8, gate(GateType::FORALL, l.max_start + 1, l.max_size + 1)},
      {12, gate(GateType::EXISTS, big, 2)},
      {2, gate(GateType::OR, 1, (std::uint64_t{1} << 56) - 1)},
      {20, gate(GateType::ITE, GateTable::start_limit, GateTable::size_limit)},
      {21, gate(GateType::AND, GateTable::start_limit + 1, GateTable::size_limit + 1)},
  };
}

TEST(GateTable, GivesBackWhatWasInserted) {
  for (const Limits& l : limits) {
    GateTable table(l.max_start, l.max_size);
    table.keep_order();
    const std::vector<std::pair<int, Gate>> gates = gates_around(l);
    std::vector<int> order;
    for (const auto& [id, g] : gates) {
      EXPECT_TRUE(table.insert(id, g)) << l.what << ", id " << id;
      order.push_back(id);
    }
    // A second definition is refused and leaves the first in place.
    EXPECT_FALSE(table.insert(5, gate(GateType::AND, 1, 1))) << l.what;
    EXPECT_FALSE(table.insert(8, gate(GateType::AND, 1, 1))) << l.what;

    EXPECT_EQ(table.size(), gates.size()) << l.what;
    EXPECT_EQ(std::vector<int>(table.order().begin(), table.order().end()), order) << l.what;
    for (const auto& [id, g] : gates) {
      const std::string what = std::string(l.what) + ", id " + std::to_string(id);
      expect_same(table.find(id), g, what);
      expect_same(table.at(id), g, what);
    }
    for (const int id : {-1, 0, 1, 6, 7, 10, 19, 22, 1000})
      EXPECT_FALSE(table.find(id)) << l.what << ", id " << id;
  }
}

std::string written(const QFla& f, bool qdimacs) {
  std::ostringstream out;
  if (qdimacs)
    CNFPrint(f, false, out).print();
  else
    TopoPrint(f, out).print();
  return out.str();
}

// A formula read into a table that keeps every gate wide is written as one
// read into the usual table: the same gates, and the same failures.
TEST(GateTable, WideGatesWriteTheSame) {
  struct Case {
    const char* what;
    const char* text;
    bool qdimacs;
  } const cases[] = {
      {"each Boolean kind",
       "#QCIR-G14\nforall(x)\nexists(y, z)\noutput(-g)\na = and(x, y, -z)\nb = xor(a, z)\nc = ite(x, a, b)\n"
       "u = or(a, b)\ng = or(-c, a, u, y)\n",
       true},
      {"quantified gates", "#QCIR-G14\nfree(x)\noutput(q)\nq = forall(w; e)\ne = exists(v, u; b)\nb = or(x, -w, v, u)\n",
       false},
      {"an undefined gate", "#QCIR-G14\nexists(x)\noutput(g)\ng = and(h, x)\n", true},
      {"a cycle", "#QCIR-G14\nexists(x)\noutput(g)\ng = and(h, x)\nh = or(g, -x)\n", false},
  };
  const std::string dir = make_temp_dir();
  for (const Case& c : cases) {
    write_file(dir + "/f.qcir", c.text);
    std::string outputs[2];
    for (const bool wide : {false, true}) {
      QFla f;
      if (wide) f.gates = GateTable(0, 0);
      try {
        read_qcir(f, dir + "/f.qcir");
        outputs[wide] = written(f, c.qdimacs);
      } catch (const Failure& failure) {
        outputs[wide] = std::string("failure: ") + failure.message;
      }
    }
    EXPECT_FALSE(outputs[0].empty()) << c.what;
    EXPECT_EQ(outputs[1], outputs[0]) << c.what;
  }
}

}  // namespace
