// Units of the formula model, the reader's name tables and the traversal.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "failure.hpp"
#include "formula.hpp"
#include "qcir_parse.hpp"
#include "run_program.hpp"
#include "visitor.hpp"

namespace {

// The 2^17 names made of 17 pairs "Az" or "BY": all of them share one value
// under the multiply-by-33 string hash, since "Az" and "BY" do.
std::vector<std::string> colliding_names() {
  std::vector<std::string> names;
  for (unsigned bits = 0; bits < (1u << 17); ++bits) {
    std::string name;
    for (int pair = 0; pair < 17; ++pair) name += (bits >> pair & 1) ? "BY" : "Az";
    names.push_back(name);
  }
  return names;
}

std::uint64_t times33(const std::string& s) {
  std::uint64_t h = 5381;
  for (const char c : s) h = h * 33 + static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<signed char>(c)));
  return h;
}

TEST(NameHash, CraftedCollisionsSpreadOut) {
  const std::vector<std::string> names = colliding_names();
  std::set<std::uint64_t> old_hashes, hashes, slots;
  for (const std::string& name : names) {
    old_hashes.insert(times33(name));
    const std::uint64_t h = cstrHash{}(name.c_str());
    EXPECT_EQ(h, cstrHash{}(name.data(), name.size()));
    hashes.insert(h);
    slots.insert(h & ((1u << 18) - 1));  // the home slot in a table of 2^18
  }
  ASSERT_EQ(old_hashes.size(), 1u);  // the fixture does collide under the old hash
  EXPECT_EQ(hashes.size(), names.size());
  // Random homes: 2^17 names fill about 1 - e^-0.5 = 39% of 2^18 slots.
  EXPECT_GT(slots.size(), names.size() * 7 / 10);
  EXPECT_TRUE(cstrEq{}("x", std::string("x").c_str()));
  EXPECT_FALSE(cstrEq{}("x", "X"));
}

// Looks a name up by its text.
int find(const NameTable& table, const std::string& name) {
  return table.find(table.prepare(name.c_str(), name.size()));
}

void insert(NameTable& table, const std::string& name) {
  table.insert(table.prepare(name.c_str(), name.size()), static_cast<int>(table.size()) + 1);
}

std::string name_of(const NameTable& table, int id) { return to_string(table.name_of(id)); }

TEST(NameTable, FindsEveryNameAcrossGrowth) {
  // Short names are kept in the slots, long ones (these) by pointer.
  std::vector<std::string> names = colliding_names();
  for (int i = 0; i < 5000; ++i) names.push_back("x" + std::to_string(i));
  names.push_back("12345678x");  // the longest name kept in a slot
  names.push_back("123456789x");
  NameTable table;
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(find(table, names[i]), 0) << names[i];
    insert(table, names[i]);
  }
  EXPECT_EQ(table.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(find(table, names[i]), static_cast<int>(i) + 1) << names[i];
    EXPECT_EQ(name_of(table, static_cast<int>(i) + 1), names[i]);
  }
  // Names that differ in case, or that are a prefix or an extension of a
  // known name, are other names.
  for (const std::string name : {"azAzAz", "Az", "12345678", "123456789xX", "x1234567890", "x01", "x5000"})
    EXPECT_EQ(find(table, name), 0) << name;
  // Once the lookup is dropped, names are still known by id; restored, it
  // finds every name again.
  table.drop_lookup();
  EXPECT_EQ(find(table, names[0]), 0);
  EXPECT_EQ(name_of(table, 1), names[0]);
  table.restore_lookup();
  for (std::size_t i = 0; i < names.size(); i += 7) EXPECT_EQ(find(table, names[i]), static_cast<int>(i) + 1) << names[i];
  EXPECT_EQ(find(table, "x5000"), 0);
}

// A rewind takes back the names inserted since the mark, whichever way they
// are kept: names that collide in the slots (taken out from the middle of
// their probe sequences), numbers in the array and numbers hashed. Every
// earlier name is found under its id, no later one is, and the same names
// inserted again get the same ids.
TEST(NameTable, RewindTakesBackLaterNames) {
  const std::vector<std::string> colliding = colliding_names();
  std::vector<std::string> before(colliding.begin(), colliding.begin() + 3000);
  for (const char* name : {"7", "900000", "1999999999", "short"}) before.push_back(name);
  std::vector<std::string> after;
  for (int i = 0; i < 3000; ++i) after.push_back(i % 3 == 0 ? colliding[50000 + i] : "y" + std::to_string(i));
  for (const char* name : {"8", "900001", "2000000000", "2147483647"}) after.push_back(name);
  NameTable table;
  for (const std::string& name : before) insert(table, name);
  for (int round = 0; round < 2; ++round) {
    const NameTable::Mark mark = table.mark();
    for (const std::string& name : after) {
      ASSERT_EQ(find(table, name), 0) << name;
      insert(table, name);
    }
    table.rewind(mark);
    ASSERT_EQ(table.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(find(table, before[i]), static_cast<int>(i) + 1) << before[i];
    for (const std::string& name : after) EXPECT_EQ(find(table, name), 0) << name;
  }
  for (const std::string& name : after) insert(table, name);
  for (std::size_t i = 0; i < after.size(); ++i)
    EXPECT_EQ(find(table, after[i]), static_cast<int>(before.size() + i) + 1) << after[i];
}

// A name is prepared ahead of its lookup and insertion, and the table may
// change in between. A number just past the array is prepared without its
// hash while no hashed number lies below it; after a rewind has lowered the
// bound of the array and a smaller number has been hashed, the same
// prepared name must be looked up and inserted under its true hash.
TEST(NameTable, NamePreparedBeforeTheTableChanged) {
  NameTable table;
  const NameTable::Mark empty = table.mark();
  for (int i = 0; i < 40000; ++i) insert(table, "x" + std::to_string(i));
  const std::string late = "100000";
  const NameText prepared = table.prepare(late.c_str(), late.size());
  table.rewind(empty);
  insert(table, "65600");  // beyond the array's bound now, so hashed
  EXPECT_EQ(table.find(prepared), 0);
  table.insert(prepared, 2);
  EXPECT_EQ(find(table, late), 2);
  EXPECT_EQ(find(table, "65600"), 1);
  EXPECT_EQ(name_of(table, 2), late);
  table.drop_lookup();
  table.restore_lookup();
  EXPECT_EQ(find(table, late), 2);
}

// Names made of a prefix and a number are kept as runs while their ids
// follow their numbers, and a run that gives way goes into the hash table.
// Families that take turns make runs give way all the time; every name must
// keep its id through that, through a rewind into the middle of a run, and
// through dropping and restoring the lookup. Names that only look alike
// (a leading zero, a prefix too long, a number too large) are other names.
TEST(NameTable, PrefixedNamesInRuns) {
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) names.push_back("v" + std::to_string(i));  // one long run
  names.push_back("g2999");  // used before it is defined: breaks the next run
  for (int i = 0; i < 2999; ++i) names.push_back("g" + std::to_string(i));
  for (int i = 0; i < 900; ++i) {  // three families in turn: runs of one
    names.push_back("a" + std::to_string(i));
    names.push_back("b" + std::to_string(2 * i));
    names.push_back("abcdefgh" + std::to_string(i));
  }
  for (int i = 0; i < 500; ++i) names.push_back("c" + std::to_string(i / 2 * 2 + (i % 2 == 0)));  // out of order
  for (int i = 0; i < 300; ++i) {  // a run whose ids other names interrupt
    names.push_back("d" + std::to_string(i));
    if (i % 3 == 1) names.push_back(i % 2 == 0 ? std::to_string(i) : "d" + std::to_string(i) + "x");
  }
  for (const char* name : {"abcdefghi1", "x12345678901", "y2147483648", "z0", "z00", "z01", "7x"}) names.push_back(name);
  NameTable table;
  NameTable::Mark mark{};
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(find(table, names[i]), 0) << names[i];
    if (names[i] == "g1500") mark = table.mark();
    insert(table, names[i]);
  }
  const auto all_found = [&](std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(find(table, names[i]), static_cast<int>(i) + 1) << names[i];
      EXPECT_EQ(name_of(table, static_cast<int>(i) + 1), names[i]);
    }
  };
  all_found(names.size());
  for (const char* name : {"v3000", "g3000", "v007", "a900", "b1", "abcdefgh900", "z1", "g", "v", "c500"})
    EXPECT_EQ(find(table, name), 0) << name;

  table.rewind(mark);
  ASSERT_EQ(table.size(), mark.names);
  all_found(mark.names);
  EXPECT_EQ(find(table, "g1500"), 0);
  EXPECT_EQ(find(table, "a0"), 0);
  for (std::size_t i = mark.names; i < names.size(); ++i) insert(table, names[i]);
  all_found(names.size());

  table.drop_lookup();
  table.restore_lookup();
  all_found(names.size());
  insert(table, "g2999x");
  EXPECT_EQ(find(table, "g2999x"), static_cast<int>(names.size()) + 1);
}

// In a child under a limit on its address space: names inserted until
// memory runs out, each numbered name far from the others, hashed with a
// copy of its text, or each prefixed name in a run that gives way to the
// next family's, all its names going into the hash table at once. The
// failed insertion leaves no half entry: every id has its name and is found
// by it, and the failed name is unknown. Exit 0 when so.
int insert_until_memory_runs_out(bool prefixed) {
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  if (pages == 0) return 77;
  NameTable table;
  std::vector<std::string> texts;
  texts.reserve(4000000);
  for (long i = 0; i < 4000000; ++i)
    texts.push_back(prefixed ? std::string(1, static_cast<char>('a' + i / 1000 % 26)) + std::to_string(i)
                             : std::to_string(1000000000 + 500 * i));
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  const rlimit lifted = limit;
  limit.rlim_cur = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + (std::int64_t{24} << 20));
  if (setrlimit(RLIMIT_AS, &limit) != 0) return 77;
  std::size_t failed = texts.size();
  for (std::size_t i = 0; i < texts.size() && failed == texts.size(); ++i) {
    try {
      insert(table, texts[i]);
    } catch (const std::bad_alloc&) {
      failed = i;
    } catch (const Failure& failure) {
      if (failure.kind != FailureKind::memory) return 2;
      failed = i;
    }
  }
  setrlimit(RLIMIT_AS, &lifted);
  if (failed == texts.size()) return 77;  // the limit was not enforced
  if (table.size() != failed || find(table, texts[failed]) != 0) return 1;
  for (std::size_t i = 0; i < failed; ++i)
    if (name_of(table, static_cast<int>(i) + 1) != texts[i] || find(table, texts[i]) != static_cast<int>(i) + 1)
      return 1;
  return 0;
}

TEST(NameTable, NoHalfEntryWhenMemoryRunsOut) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "address-space limits do not apply to sanitizer builds";
#endif
  for (const bool prefixed : {false, true}) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(insert_until_memory_runs_out(prefixed));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no address-space limit here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << (prefixed ? "prefixed names" : "numbered names");
  }
}

TEST(NumberedNames, OnlyCanonicalNumeralsBelow2To31) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {"0", 0},          {"7", 7},     {"10", 10},  {"2147483647", 2147483647}, {"2147483648", -1},
      {"9999999999", -1}, {"12345678901", -1}, {"00", -1}, {"01", -1}, {"007", -1},
      {"", -1},          {"1a", -1},   {"a1", -1},  {"1_", -1},  {"-1", -1},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(numbered_value(text, std::strlen(text)), value) << text;
}

// Numbered names and other names in one table, each with one id whichever
// way it is looked up: "0" and "2147483647" beside "00", "01" and
// "2147483648", which are other names.
TEST(NumberedNames, OneIdBesideOtherNames) {
  const std::vector<std::string> names = {"5", "0", "00", "01", "x5", "2147483647", "2147483648", "1", "5x"};
  NameTable table;
  for (const std::string& name : names) {
    ASSERT_EQ(find(table, name), 0) << name;
    insert(table, name);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(find(table, names[i]), static_cast<int>(i) + 1) << names[i];
    EXPECT_EQ(name_of(table, static_cast<int>(i) + 1), names[i]);
  }
  for (const std::string name : {"2", "000", "05", "2147483646", "21474836470"}) EXPECT_EQ(find(table, name), 0) << name;
}

// A number far beyond the names seen so far is kept in the hash table; once
// enough names have made the number array reach it, it is found there under
// the same id, and so are the numbers that never left the hash table.
TEST(NumberedNames, SparseNumbersKeepTheirIds) {
  const std::vector<std::string> sparse = {"300000", "2147483647", "999999999", "500000"};
  NameTable table;
  for (const std::string& name : sparse) insert(table, name);
  const auto expect_sparse_found = [&] {
    for (std::size_t i = 0; i < sparse.size(); ++i)
      EXPECT_EQ(find(table, sparse[i]), static_cast<int>(i) + 1) << sparse[i] << " after " << table.size();
  };
  expect_sparse_found();
  // Dense numbers from 1: the array grows past 300000 and 500000 on the way.
  for (int number = 1; number <= 280000; ++number) {
    const std::string name = std::to_string(number);
    ASSERT_EQ(find(table, name), 0) << name;
    insert(table, name);
    if (number % 25000 == 0) expect_sparse_found();
  }
  expect_sparse_found();
  for (int number = 1; number <= 280000; number += 997)
    EXPECT_EQ(find(table, std::to_string(number)), number + 4) << number;
  EXPECT_EQ(find(table, "280001"), 0);
  EXPECT_EQ(name_of(table, 2), "2147483647");
  EXPECT_EQ(name_of(table, 5), "1");
  table.drop_lookup();
  EXPECT_EQ(find(table, "5"), 0);
  EXPECT_EQ(name_of(table, 1), "300000");
  // Restored, the lookup has the same ids, whichever side of the array each
  // number now falls on, and new names go on from there.
  table.restore_lookup();
  expect_sparse_found();
  for (int number = 1; number <= 280000; number += 997)
    EXPECT_EQ(find(table, std::to_string(number)), number + 4) << number;
  EXPECT_EQ(find(table, "280001"), 0);
  insert(table, "280001");
  insert(table, "2147483646");
  EXPECT_EQ(find(table, "280001"), 280005);
  EXPECT_EQ(find(table, "2147483646"), 280006);
  expect_sparse_found();
}

// Numbers kept aside in the hash table and then covered by the array one
// growth at a time: every growth must take only the numbers it now covers,
// never look at all of them again, or such a file reads in quadratic time.
TEST(NumberedNames, EachGrowthTakesOnlyWhatItCovers) {
  const long k = 20000, base = 65536 + 2 * k;
  std::vector<std::string> names;
  for (long i = 0; i < k; ++i) names.push_back(std::to_string(base + 2 * i));
  for (long s = k; 2 * s + 65535 <= base + 2 * k + 1; ++s) names.push_back(std::to_string(2 * s + 65535));
  NameTable table;
  for (const std::string& name : names) {
    ASSERT_EQ(find(table, name), 0) << name;
    insert(table, name);
  }
  EXPECT_LE(table.numbers_examined(), 2 * names.size());
  // The even numbers were all moved into the array, under their first ids.
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(find(table, names[i]), static_cast<int>(i) + 1) << names[i];
}

// One file, and everything the reader leaves in the formula.
TEST(Reader, FillsTheFormula) {
  // A last gate w with 200 inputs, more than the reader resolves at once:
  // names n0, n1, ... first met in its list, each followed by one met before.
  std::string wide = "w = or(";
  std::vector<int> wide_lits;
  for (int i = 0; i < 100; ++i) {
    wide += std::string(i == 0 ? "" : ", ") + "n" + std::to_string(i) + ", -" + (i == 0 ? "x" : "n" + std::to_string(i / 2));
    wide_lits.push_back(8 + i);
    wide_lits.push_back(i == 0 ? -1 : -(8 + i / 2));
  }
  wide += ")\n";
  const std::string dir = make_temp_dir();
  write_file(dir + "/f.qcir",
             "#QCIR-G14\nexists(x, y)\nexists()\noutput(g2)\ng1 = and(x, h)\ng2 = or(g1, -y)\nh = xor(x, y)\n"
             "q = forall(v; -g1)\n" + wide);
  QFla f;
  read_qcir(f, dir + "/f.qcir");

  // Ids in order of first appearance: x 1, y 2, g2 3, h 4, g1 5, v 6, q 7,
  // then n0 8 ... n99 107, and w 108.
  std::vector<std::pair<std::string, int>> ids = {{"x", 1}, {"y", 2}, {"g2", 3}, {"h", 4},
                                                  {"g1", 5}, {"v", 6}, {"q", 7}};
  for (int i = 0; i < 100; ++i) ids.emplace_back("n" + std::to_string(i), 8 + i);
  ids.emplace_back("w", 108);
  EXPECT_EQ(f.max_id, 108);
  EXPECT_EQ(f.names.size(), ids.size());
  for (const auto& [name, id] : ids) EXPECT_EQ(to_string(f.names.name_of(id)), name);
  EXPECT_EQ(f.is_var, (std::vector<bool>{false, true, true, false, false, false, true}));
  EXPECT_EQ(f.output, 3);

  ASSERT_EQ(f.prefix.size(), 2u);
  EXPECT_EQ(f.prefix[0].first, QuantifierType::EXISTS);
  EXPECT_EQ(f.prefix[0].second, (std::vector<int>{1, 2}));
  EXPECT_TRUE(f.prefix[1].second.empty());

  // Gates take their entries from the pool in the order they were completed.
  std::vector<int> lits = {1, 4, 5, -2, 1, 2, -5, 6};
  lits.insert(lits.end(), wide_lits.begin(), wide_lits.end());
  EXPECT_EQ(std::vector<int>(f.lits.begin(), f.lits.end()), lits);
  const auto expect_gate = [&](int id, GateType type, std::uint64_t start, std::uint64_t size) {
    const std::optional<Gate> found = f.gates.find(id);
    ASSERT_TRUE(found) << id;
    const Gate gate = *found;
    EXPECT_EQ(gate.type, type) << id;
    EXPECT_EQ(gate.start, start) << id;
    EXPECT_EQ(gate.size, size) << id;
  };
  EXPECT_EQ(f.gates.size(), 5u);
  expect_gate(5, GateType::AND, 0, 2);
  expect_gate(3, GateType::OR, 2, 2);
  expect_gate(4, GateType::XOR, 4, 2);
  expect_gate(7, GateType::FORALL, 6, 2);
  expect_gate(108, GateType::OR, 8, 200);
}

// Records which operation ran for which id, in order.
class Recorder : public MemoVisitor {
 public:
  using MemoVisitor::MemoVisitor;
  std::vector<std::string> calls;

 private:
  void visit_input(int id) override { record("input", id); }
  void enter_gate(int id, const Gate&) override { calls.push_back("enter " + to_string(name(id))); }
  void input_visited(int id, const Gate& gate, std::size_t i) override {
    const int input = qfla.lits[gate.start + i];
    calls.push_back(to_string(name(id)) + "[" + std::to_string(i) + "] " + (input < 0 ? "-" : "") +
                    to_string(name(std::abs(input))));
  }
  void visit_exi(int id, const Gate&) override { record("exists", id); }
  void visit_uni(int id, const Gate&) override { record("forall", id); }
  void visit_and(int id, const Gate&) override { record("and", id); }
  void visit_or(int id, const Gate&) override { record("or", id); }
  void visit_xor(int id, const Gate&) override { record("xor", id); }
  void visit_ite(int id, const Gate&) override { record("ite", id); }

  void record(const char* what, int id) { calls.push_back(std::string(what) + " " + to_string(name(id))); }
};

TEST(Visitor, EachIdOnceInPostOrder) {
  // x, y variables; g3 = and(g4, -g4, x); g4 = or(y, -x); g5 unreachable.
  QFla f;
  for (const char* name : {"x", "y", "g3", "g4", "g5"}) insert(f.names, name);
  f.max_id = 5;
  f.is_var = {false, true, true};
  f.lits = {4, -4, 1, 2, -1, 7};
  const auto gate = [](GateType type, std::uint64_t start, std::uint64_t size) {
    Gate g{};
    g.type = type;
    g.start = start;
    g.size = size;
    return g;
  };
  f.gates.insert(3, gate(GateType::AND, 0, 3));
  f.gates.insert(4, gate(GateType::OR, 3, 2));
  f.gates.insert(5, gate(GateType::AND, 5, 1));
  f.output = -3;

  Recorder recorder(f);
  recorder.visit(-3);
  recorder.visit(3);  // finished, whatever the sign: nothing more
  recorder.visit(-1);
  // Depth first, inputs in stored order, each id handed over once.
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{"enter g3", "enter g4", "input y", "g4[0] y", "input x", "g4[1] -x", "or g4",
                                      "g3[0] g4", "g3[1] -g4", "g3[2] x", "and g3"}));
}

}  // namespace
