// Differential test against the QBF solver DepQBF: random small circuits are
// decided by brute force here, and qcirfmt's QDIMACS output (plain and
// negated) must get the same verdict from DepQBF. The QCIR writer's output
// must keep the formula and be a fixed point of qcirfmt.
//
// A failure names its seed; QCIRFMT_SOLVER_SEED=<seed> QCIRFMT_SOLVER_COUNT=1
// replays exactly that formula.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run_program.hpp"

namespace {

// The first executable named depqbf in a directory of PATH, as a shell
// finds it; empty when there is none.
const std::string kDepqbf = find_on_path("depqbf");
constexpr int kTrue = 10, kFalse = 20;  // DepQBF's exit statuses

int verdict(bool value) { return value ? kTrue : kFalse; }

// ---------------------------------------------------------------------------
// Circuits, as written in the QCIR text

struct Lit {
  std::string name;
  bool negative = false;
};

bool operator==(const Lit& a, const Lit& b) { return a.name == b.name && a.negative == b.negative; }

struct Gate {
  std::string name;
  std::string kind;  // and, or, xor, ite
  std::vector<Lit> inputs;
};

struct Block {
  std::string quantifier;  // free, exists, forall
  std::vector<std::string> vars;
};

struct Circuit {
  std::vector<Block> prefix;
  Lit output;
  std::vector<Gate> gates;  // in definition order
};

std::string literal_text(const Lit& lit) { return (lit.negative ? "-" : "") + lit.name; }

std::string to_text(const Circuit& c) {
  std::string text = "#QCIR-G14\n";
  auto list = [](const auto& items, auto show) {
    std::string s;
    for (std::size_t i = 0; i < items.size(); ++i) s += (i == 0 ? "" : ", ") + show(items[i]);
    return s;
  };
  for (const Block& b : c.prefix)
    text += b.quantifier + "(" + list(b.vars, [](const std::string& v) { return v; }) + ")\n";
  text += "output(" + literal_text(c.output) + ")\n";
  for (const Gate& g : c.gates) text += g.name + " = " + g.kind + "(" + list(g.inputs, literal_text) + ")\n";
  return text;
}

// ---------------------------------------------------------------------------
// Brute-force semantics

class Evaluator {
 public:
  explicit Evaluator(const Circuit& c) : c_(c) {
    for (const Block& b : c.prefix)
      for (const std::string& v : b.vars) {
        bit_[v] = quantifier_.size();
        quantifier_.push_back(b.quantifier);
      }
    for (const Gate& g : c.gates) gate_[g.name] = &g;
  }

  // The value of the closed formula with the free block quantified as
  // free_as ("exists" or "forall"). With negate, the output is negated and
  // the other blocks swap quantifiers: what -n should write.
  bool value(const std::string& free_as, bool negate) const { return decide(0, 0, free_as, negate); }

 private:
  bool decide(std::size_t k, unsigned assignment, const std::string& free_as, bool negate) const {
    if (k == quantifier_.size()) {
      std::map<std::string, bool> memo;
      return literal(c_.output, assignment, memo) != negate;
    }
    std::string q = quantifier_[k];
    if (q == "free")
      q = free_as;
    else if (negate)
      q = q == "exists" ? "forall" : "exists";
    const bool low = decide(k + 1, assignment, free_as, negate);
    if ((q == "exists") == low) return low;  // decided without the other branch
    return decide(k + 1, assignment | 1u << k, free_as, negate);
  }

  bool literal(const Lit& lit, unsigned assignment, std::map<std::string, bool>& memo) const {
    return gate(lit.name, assignment, memo) != lit.negative;
  }

  bool gate(const std::string& name, unsigned assignment, std::map<std::string, bool>& memo) const {
    if (const auto v = bit_.find(name); v != bit_.end()) return (assignment >> v->second & 1u) != 0;
    if (const auto m = memo.find(name); m != memo.end()) return m->second;
    const Gate& g = *gate_.at(name);
    std::vector<bool> in;
    for (const Lit& lit : g.inputs) in.push_back(literal(lit, assignment, memo));
    bool result;
    if (g.kind == "and") {
      result = true;
      for (const bool b : in) result = result && b;
    } else if (g.kind == "or") {
      result = false;
      for (const bool b : in) result = result || b;
    } else if (g.kind == "xor") {
      result = in.at(0) != in.at(1);
    } else {
      result = in.at(0) ? in.at(1) : in.at(2);
    }
    return memo[name] = result;
  }

  const Circuit& c_;
  std::map<std::string, std::size_t> bit_;
  std::vector<std::string> quantifier_;  // per bit
  std::map<std::string, const Gate*> gate_;
};

// ---------------------------------------------------------------------------
// Random circuits

// std::mt19937_64 is the same everywhere; the standard distributions are not,
// so a seed is only reproducible with this plain reduction.
class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(engine_() % n); }
  bool chance(unsigned percent) { return below(100) < percent; }
  template <typename T>
  void shuffle(std::vector<T>& items) {
    for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[below(i)]);
  }

 private:
  std::mt19937_64 engine_;
};

// Names of odd shapes: digits only, leading underscore, and keywords as a
// prefix, which must still be names.
const std::vector<std::string> kNames = {"x",  "y",     "z",      "u",     "v",     "w",    "p1",    "q_2",
                                         "_r", "7",     "s10",    "Tt",    "andy",  "or_",  "ite2",  "exists_",
                                         "g",  "h",     "k",      "m0",    "n__",   "X9",   "free1", "xor0"};

Circuit random_circuit(std::uint64_t seed) {
  Random rnd(seed);
  std::vector<std::string> names = kNames;
  rnd.shuffle(names);
  const std::size_t nvars = 1 + rnd.below(6), ngates = rnd.below(9);
  const std::vector<std::string> vars(names.begin(), names.begin() + static_cast<long>(nvars));

  Circuit c;
  std::size_t next = 0;
  if (rnd.chance(30)) {
    const std::size_t n = rnd.below(std::min<std::size_t>(nvars, 2) + 1);  // free() too
    c.prefix.push_back({"free", {vars.begin(), vars.begin() + static_cast<long>(n)}});
    next = n;
  }
  // One to four alternating blocks over the other variables; now and then an
  // empty block, or two blocks of the same kind in a row.
  std::vector<std::size_t> cuts{next};
  for (std::size_t at = next + 1; at < nvars; ++at)
    if (cuts.size() < 4 && rnd.chance(45)) cuts.push_back(at);
  cuts.push_back(nvars);
  if (rnd.chance(15)) {
    const std::size_t at = rnd.below(cuts.size());
    cuts.insert(cuts.begin() + static_cast<long>(at), cuts[at]);
  }
  std::string q = rnd.chance(50) ? "exists" : "forall";
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    c.prefix.push_back({q, {vars.begin() + static_cast<long>(cuts[i]), vars.begin() + static_cast<long>(cuts[i + 1])}});
    if (!rnd.chance(10)) q = q == "exists" ? "forall" : "exists";
  }

  // Gate i uses only variables and gates after it, so the graph is acyclic
  // whatever order the definitions are written in.
  for (std::size_t i = 0; i < ngates; ++i) {
    Gate g;
    g.name = names[nvars + i];
    const std::size_t kind = rnd.below(4);
    g.kind = kind == 0 ? "and" : kind == 1 ? "or" : kind == 2 ? "xor" : "ite";
    const std::size_t arity = kind == 2 ? 2 : kind == 3 ? 3 : rnd.below(5);
    for (std::size_t j = 0; j < arity; ++j) {
      Lit lit;
      if (j > 0 && rnd.chance(15)) {
        lit = g.inputs[rnd.below(j)];  // a repeat, same or opposite sign
        lit.negative = rnd.chance(50);
      } else if (i + 1 < ngates && rnd.chance(45)) {
        lit.name = names[nvars + i + 1 + rnd.below(ngates - i - 1)];
        lit.negative = rnd.chance(40);
      } else {
        lit.name = vars[rnd.below(nvars)];
        lit.negative = rnd.chance(40);
      }
      g.inputs.push_back(lit);
    }
    c.gates.push_back(g);
  }

  if (ngates == 0 || rnd.chance(15))
    c.output.name = vars[rnd.below(nvars)];
  else  // mostly the first gate; another one leaves more gates unreachable
    c.output.name = c.gates[rnd.chance(80) ? 0 : rnd.below(ngates)].name;
  c.output.negative = rnd.chance(40);

  rnd.shuffle(c.gates);  // so gates are often used before their definition
  return c;
}

// ---------------------------------------------------------------------------
// Running the programs

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const std::uint64_t n = std::strtoull(text, &end, 10);
  if (*end != '\0') {
    ADD_FAILURE() << name << " is not a number: " << text;
    return fallback;
  }
  return n;
}

// Under AddressSanitizer every start of qcirfmt costs tens of milliseconds;
// that build is there to find memory errors, which show on fewer formulas.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kDefaultCount = 100;
#else
constexpr std::uint64_t kDefaultCount = 300;
#endif

struct Settings {
  std::uint64_t seed = env_number("QCIRFMT_SOLVER_SEED", 20240917);
  std::uint64_t count = env_number("QCIRFMT_SOLVER_COUNT", kDefaultCount);
};

std::string replay_note(std::uint64_t seed, const std::string& text) {
  return "replay: QCIRFMT_SOLVER_SEED=" + std::to_string(seed) + " QCIRFMT_SOLVER_COUNT=1\n--- input ---\n" + text;
}

// qcirfmt's standard output for the text on standard input; anything but a
// clean exit is a failure.
std::string qcirfmt(const std::vector<std::string>& args, const std::string& text) {
  RunOptions options;
  options.stdin_data = text;
  const RunResult r = run_program(QCIRFMT_PATH, args, options);
  EXPECT_EQ(r.status, 0) << "qcirfmt failed: " << r.err;
  EXPECT_EQ(r.err, "");
  return r.out;
}

// DepQBF rejects the letter "f": the free block goes to it quantified as free_as.
int depqbf(const std::string& qdimacs, char free_as) {
  std::istringstream in(qdimacs);
  std::string solver_input, line;
  while (std::getline(in, line)) {
    if (line.rfind("f ", 0) == 0) line[0] = free_as;
    solver_input += line + '\n';
  }
  RunOptions options;
  options.stdin_data = solver_input;
  const RunResult r = run_program(kDepqbf, {}, options);
  EXPECT_TRUE(r.status == kTrue || r.status == kFalse)
      << "DepQBF status " << r.status << ": " << r.err << "\n--- solver input ---\n" << solver_input;
  return r.status;
}

// ---------------------------------------------------------------------------
// QDIMACS output

struct Qdimacs {
  std::map<int, std::string> names;  // the "c m" lines
  long vars = -1, clauses = -1;      // the problem line
  std::vector<std::pair<char, std::vector<int>>> blocks;
  std::vector<std::vector<int>> clause_lines;
};

// The numbers of a line that must end in its only 0.
std::vector<int> zero_terminated(std::istringstream& in, const std::string& line) {
  std::vector<int> numbers;
  long n = -1;
  while (in >> n && n != 0) numbers.push_back(static_cast<int>(n));
  std::string rest;
  EXPECT_TRUE(n == 0 && !(in >> rest)) << "not ended by its only 0: " << line;
  return numbers;
}

Qdimacs parse_qdimacs(const std::string& text) {
  Qdimacs q;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string head;
    in >> head;
    if (head == "c") {
      std::string m, name;
      int id = 0;
      if (in >> m >> id >> name && m == "m") {
        EXPECT_TRUE(q.names.emplace(id, name).second) << line;
      }
    } else if (head == "p") {
      EXPECT_EQ(q.vars, -1) << "a second problem line";
      EXPECT_TRUE(q.blocks.empty() && q.clause_lines.empty()) << "problem line too late";
      std::string cnf;
      EXPECT_TRUE(in >> cnf >> q.vars >> q.clauses && cnf == "cnf") << line;
    } else if (head == "a" || head == "e" || head == "f") {
      EXPECT_TRUE(q.clause_lines.empty()) << "quantifier line among clauses: " << line;
      q.blocks.emplace_back(head[0], zero_terminated(in, line));
    } else {
      std::istringstream clause(line);
      q.clause_lines.push_back(zero_terminated(clause, line));
    }
  }
  EXPECT_NE(q.vars, -1) << "no problem line";
  return q;
}

// The prefix and the counts of qcirfmt -c [-n] output, against the circuit.
void check_qdimacs(const Circuit& c, const Qdimacs& q, bool negate) {
  ASSERT_EQ(q.blocks.size(), c.prefix.size() + 1) << "one line per input block, then the gate block";
  std::size_t nvars = 0, listed = 0;
  std::set<int> declared;
  for (std::size_t k = 0; k < q.blocks.size(); ++k) {
    const auto& [letter, ids] = q.blocks[k];
    declared.insert(ids.begin(), ids.end());
    listed += ids.size();
    if (k == c.prefix.size()) {
      EXPECT_EQ(letter, 'e') << "the gate block";
      EXPECT_EQ(ids.size(), c.gates.size()) << "the gate block holds every gate";
      break;
    }
    const Block& b = c.prefix[k];
    EXPECT_EQ(letter, b.quantifier == "free" ? 'f' : (b.quantifier == "exists") != negate ? 'e' : 'a') << "block " << k;
    ASSERT_EQ(ids.size(), b.vars.size()) << "block " << k;
    for (std::size_t j = 0; j < ids.size(); ++j) {
      const auto name = q.names.find(ids[j]);
      EXPECT_TRUE(name != q.names.end() && name->second == b.vars[j]) << "id " << ids[j] << " is not " << b.vars[j];
    }
    nvars += ids.size();
  }
  EXPECT_EQ(q.names.size(), nvars) << "one name line per variable";

  // The ids are 1 to the problem line's count, each declared once.
  EXPECT_EQ(listed, declared.size()) << "an id declared twice";
  EXPECT_EQ(static_cast<long>(declared.size()), q.vars);
  EXPECT_EQ(static_cast<long>(nvars + c.gates.size()), q.vars);
  if (!declared.empty()) {
    EXPECT_EQ(*declared.begin(), 1);
    EXPECT_EQ(*declared.rbegin(), q.vars);
  }
  EXPECT_EQ(static_cast<long>(q.clause_lines.size()), q.clauses);
  for (const auto& clause : q.clause_lines)
    for (const int lit : clause) EXPECT_EQ(declared.count(std::abs(lit)), 1u) << "undeclared literal " << lit;
}

TEST(SolverTest, DepqbfDecidesTheQdimacsLikeTheCircuit) {
  if (kDepqbf.empty()) GTEST_SKIP() << "depqbf is not on PATH: install DepQBF (Debian package depqbf) to run this test";
  const Settings run;
  for (std::uint64_t i = 0; i < run.count && !HasFailure(); ++i) {
    const std::uint64_t seed = run.seed + i;
    const Circuit c = random_circuit(seed);
    const std::string text = to_text(c);
    SCOPED_TRACE(replay_note(seed, text));
    const Evaluator eval(c);
    const bool truth = eval.value("exists", false);
    {
      const std::string plain = qcirfmt({"-c"}, text);
      SCOPED_TRACE("--- qcirfmt -c wrote ---\n" + plain);
      check_qdimacs(c, parse_qdimacs(plain), false);
      EXPECT_EQ(depqbf(plain, 'e'), verdict(truth));
    }
    {
      // Free variables stay free under -n: the negation holds for each of
      // their values, so closing them universally gives the opposite verdict,
      // and closing them existentially asks whether some value falsifies.
      const std::string negated = qcirfmt({"-c", "-n"}, text);
      SCOPED_TRACE("--- qcirfmt -c -n wrote ---\n" + negated);
      check_qdimacs(c, parse_qdimacs(negated), true);
      EXPECT_EQ(depqbf(negated, 'a'), verdict(!truth));
      if (c.prefix.front().quantifier == "free" && !c.prefix.front().vars.empty()) {
        EXPECT_EQ(depqbf(negated, 'e'), verdict(eval.value("exists", true)));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// QCIR output

bool is_name(const std::string& token) {
  return std::isalnum(static_cast<unsigned char>(token[0])) != 0 || token[0] == '_';
}

// A line as names and the single characters between them, blanks dropped.
std::vector<std::string> tokens_of(const std::string& line) {
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < line.size();) {
    std::size_t end = i;
    while (end < line.size() && is_name(line.substr(end, 1))) ++end;
    if (end == i) ++end;
    if (line[i] != ' ') tokens.push_back(line.substr(i, end - i));
    i = end;
  }
  return tokens;
}

// The literals of "(a, -b, ...)" from tokens[open] to the end of the line.
std::optional<std::vector<Lit>> literal_list(const std::vector<std::string>& t, std::size_t open) {
  if (t.size() < open + 2 || t[open] != "(" || t.back() != ")") return std::nullopt;
  const std::size_t close = t.size() - 1;
  std::vector<Lit> lits;
  for (std::size_t i = open + 1; i < close; ++i) {
    Lit lit;
    lit.negative = t[i] == "-";
    if (lit.negative) ++i;
    if (i == close || !is_name(t[i])) return std::nullopt;
    lit.name = t[i++];
    lits.push_back(lit);
    if (i < close && t[i] != ",") return std::nullopt;
    if (i + 1 == close) return std::nullopt;  // a comma before ")"
  }
  return lits;
}

// Reads the QCIR text qcirfmt writes; a line it cannot read is a failure.
std::optional<Circuit> parse_qcir(const std::string& text) {
  Circuit c;
  std::istringstream lines(text);
  std::string line;
  bool have_output = false;
  if (!std::getline(lines, line) || line != "#QCIR-G14") {
    ADD_FAILURE() << "no header";
    return std::nullopt;
  }
  while (std::getline(lines, line)) {
    const std::vector<std::string> t = tokens_of(line);
    const std::string head = t.empty() ? "" : t[0];
    if (!have_output && (head == "free" || head == "exists" || head == "forall")) {
      const auto list = literal_list(t, 1);
      if (list && std::none_of(list->begin(), list->end(), [](const Lit& lit) { return lit.negative; })) {
        c.prefix.push_back({head, {}});
        for (const Lit& lit : *list) c.prefix.back().vars.push_back(lit.name);
        continue;
      }
    } else if (!have_output && head == "output") {
      const auto list = literal_list(t, 1);
      if (list && list->size() == 1) {
        c.output = list->front();
        have_output = true;
        continue;
      }
    } else if (have_output && t.size() > 3 && is_name(head) && t[1] == "=") {
      const auto list = literal_list(t, 3);
      const std::string& kind = t[2];
      if (list && (kind == "and" || kind == "or" || (kind == "xor" && list->size() == 2) ||
                   (kind == "ite" && list->size() == 3))) {
        c.gates.push_back({head, kind, *list});
        continue;
      }
    }
    ADD_FAILURE() << "unreadable line: " << line;
    return std::nullopt;
  }
  if (!have_output) ADD_FAILURE() << "no output line";
  return have_output ? std::optional(c) : std::nullopt;
}

void collect_reachable(const Circuit& c, const std::string& name, std::set<std::string>& seen) {
  for (const Gate& g : c.gates)
    if (g.name == name && seen.insert(name).second)
      for (const Lit& lit : g.inputs) collect_reachable(c, lit.name, seen);
}

// The written circuit has the same prefix and output, and every gate the
// output reaches, unchanged and after the gates it uses.
void check_qcir(const Circuit& in, const Circuit& out) {
  ASSERT_EQ(out.prefix.size(), in.prefix.size());
  for (std::size_t k = 0; k < in.prefix.size(); ++k) {
    EXPECT_EQ(out.prefix[k].quantifier, in.prefix[k].quantifier) << "block " << k;
    EXPECT_EQ(out.prefix[k].vars, in.prefix[k].vars) << "block " << k;
  }
  EXPECT_TRUE(out.output == in.output) << "output " << literal_text(out.output);

  std::map<std::string, const Gate*> original;
  for (const Gate& g : in.gates) original[g.name] = &g;
  std::set<std::string> written;
  for (const Gate& g : out.gates) {
    const auto it = original.find(g.name);
    ASSERT_TRUE(it != original.end()) << "no such gate " << g.name;
    EXPECT_EQ(g.kind, it->second->kind) << g.name;
    EXPECT_TRUE(g.inputs == it->second->inputs) << g.name << " has other inputs";
    for (const Lit& lit : g.inputs)
      EXPECT_TRUE(original.count(lit.name) == 0 || written.count(lit.name) == 1)
          << g.name << " written before its input " << lit.name;
    EXPECT_TRUE(written.insert(g.name).second) << g.name << " written twice";
  }
  std::set<std::string> reachable;
  collect_reachable(in, in.output.name, reachable);
  for (const std::string& name : reachable) EXPECT_EQ(written.count(name), 1u) << name << " is missing";
}

TEST(SolverTest, QcirOutputIsTheSameFormulaAndAFixedPoint) {
  const Settings run;
  for (std::uint64_t i = 0; i < run.count && !HasFailure(); ++i) {
    const std::uint64_t seed = run.seed + i;
    const Circuit c = random_circuit(seed);
    const std::string text = to_text(c);
    SCOPED_TRACE(replay_note(seed, text));

    const std::string written = qcirfmt({}, text);
    SCOPED_TRACE("--- qcirfmt wrote ---\n" + written);
    const std::optional<Circuit> back = parse_qcir(written);
    if (!back) continue;
    check_qcir(c, *back);
    // Only a circuit that passed the checks above is complete enough to evaluate.
    if (!HasFailure()) {
      EXPECT_EQ(Evaluator(*back).value("exists", false), Evaluator(c).value("exists", false));
    }
    EXPECT_EQ(qcirfmt({}, written), written) << "not a fixed point";
  }
}

}  // namespace
