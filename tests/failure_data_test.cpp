// The library's failures as data, and QDIMACS with the free block written as
// an exists block.
//
// Every failing case of the command-line table is read (and written, as its
// options say) through the library; the line, column and name that the
// library gives must be those the message shows. Only this test reads them
// back from the message; the library carries them from where it found the
// failure. Building calls, which have no position, are checked by a table
// of their own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli_cases.hpp"
#include "qcirfmt.h"
#include "run_program.hpp"

namespace {

using namespace cli_table;

// ---------------------------------------------------------------------------
// What the message says, read back from its text

struct Shown {
  long line = 0;
  long column = 0;
  std::string name;
};

// The digits at text[i...] as a number, i moved past them; -1 for none.
long digits_at(const std::string& text, std::size_t& i) {
  long n = -1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) n = (n < 0 ? 0 : 10 * n) + (text[i] - '0');
  return n;
}

Shown shown_in(const std::string& message) {
  Shown shown;
  std::string text = message;
  const std::size_t colon = text.find(':');
  if (colon != std::string::npos) {
    std::size_t i = colon + 1;
    const long line = digits_at(text, i);
    if (line >= 0 && i < text.size() && text[i] == ':') {
      ++i;
      const long column = digits_at(text, i);
      if (column >= 0 && text.compare(i, 2, ": ") == 0) {
        shown.line = line;
        shown.column = column;
        text = text.substr(i + 2);
      }
    }
  }
  for (const std::string quoted : {"var redefinition '", "trying to define a variable '", "gate redefinition '"})
    if (text.compare(0, quoted.size(), quoted) == 0 && text.size() > quoted.size() && text.back() == '\'')
      shown.name = text.substr(quoted.size(), text.size() - quoted.size() - 1);
  for (const std::string prefix : {"gate undefined: ", "gate in a cycle: ", "non-prenex not supported"})
    if (text.compare(0, prefix.size(), prefix) == 0) shown.name = text.substr(prefix.size());
  return shown;
}

void expect_data_of(const qcirfmt* q, const std::string& message) {
  const Shown shown = shown_in(message);
  EXPECT_EQ(qcirfmt_error_line(q), shown.line) << message;
  EXPECT_EQ(qcirfmt_error_column(q), shown.column) << message;
  EXPECT_STREQ(qcirfmt_error_name(q), shown.name.c_str()) << message;
}

void expect_no_data(const qcirfmt* q) {
  EXPECT_EQ(qcirfmt_error_line(q), 0);
  EXPECT_EQ(qcirfmt_error_column(q), 0);
  EXPECT_STREQ(qcirfmt_error_name(q), "");
}

// ---------------------------------------------------------------------------
// The table's failures through the library

struct Failing {
  std::string name;
  std::vector<std::string> args;
  std::string input;
  std::string err;
};

void PrintTo(const Failing& c, std::ostream* os) { *os << c.name; }

std::vector<Failing> failing_cases() {
  std::vector<Failing> all;
  const auto add = [&all](const auto& table) {
    for (const CliCase& c : table) {
      // Options errors and warnings are the program's own.
      if (c.status == 0 || c.err.rfind("qcirfmt:", 0) == 0) continue;
      all.push_back({c.name, c.args, c.input, c.err});
    }
  };
  add(cli_cases);
  add(quantified_gate_cases);
  add(traversal_cases);
  add(held_gate_cases);
  return all;
}

int discard(void*, const void*, size_t) { return 0; }

// Reads the case's input, from memory as "in.qcir" or from its other path,
// and writes it as its options say; returns the first failing status.
int run_case(qcirfmt* q, const Failing& c) {
  bool qdimacs = false, negated = false, options = true;
  std::string path = "-";
  for (const std::string& arg : c.args) {
    if (options && arg == "-c") qdimacs = true;
    else if (options && arg == "-n") negated = true;
    else if (options && arg == "--") options = false;
    else path = arg;
  }
  const int read = path == "in.qcir" ? qcirfmt_read_memory(q, "in.qcir", c.input.data(), c.input.size())
                                     : qcirfmt_read_path(q, path.c_str());
  if (read != 0) return read;
  return qdimacs ? qcirfmt_write_qdimacs_function(q, discard, nullptr, negated)
                 : qcirfmt_write_qcir_function(q, discard, nullptr);
}

class TableFailure : public testing::TestWithParam<Failing> {};

TEST_P(TableFailure, LineColumnAndNameAreThoseOfTheMessage) {
  const Failing& c = GetParam();
  qcirfmt* q = qcirfmt_new();
  ASSERT_NE(q, nullptr);
  EXPECT_NE(run_case(q, c), 0);
  const std::string message = qcirfmt_error(q);
  EXPECT_EQ(message + "\n", c.err);
  expect_data_of(q, message);
  // A call that succeeds clears them.
  EXPECT_EQ(qcirfmt_read_memory(q, "ok", and_gate.data(), and_gate.size()), 0);
  expect_no_data(q);
  qcirfmt_delete(q);
}

INSTANTIATE_TEST_SUITE_P(CommandLineTable, TableFailure, testing::ValuesIn(failing_cases()),
                         [](const testing::TestParamInfo<Failing>& info) { return info.param.name; });

// The table holds every kind of message that carries data.
TEST(TableFailures, CoverPositionsAndNames) {
  int positioned = 0, named = 0, positioned_and_named = 0;
  for (const Failing& c : failing_cases()) {
    const Shown shown = shown_in(c.err.substr(0, c.err.size() - 1));
    positioned += shown.line != 0;
    named += !shown.name.empty();
    positioned_and_named += shown.line != 0 && !shown.name.empty();
  }
  EXPECT_GT(positioned, positioned_and_named);
  EXPECT_GT(named, positioned_and_named);
  EXPECT_GT(positioned_and_named, 0);
}

TEST(FailureData, NullHandleAndNewHandle) {
  expect_no_data(nullptr);
  qcirfmt* q = qcirfmt_new();
  ASSERT_NE(q, nullptr);
  expect_no_data(q);
  qcirfmt_delete(q);
}

// ---------------------------------------------------------------------------
// Building calls: messages without a position, names as the call gave them

struct BuildFailure {
  const char* what;
  int (*call)(qcirfmt* q);  // the failing call, after a block "exists(x, 7)"
  int kind;
  const char* message;
  const char* name;
};

const char* const two_variables[] = {"x", "7"};
const char* const seven[] = {"7"};
const char* const gate_inputs[] = {"x", "-u"};

const BuildFailure build_failures[] = {
    {"variable_declared_again", [](qcirfmt* q) { return qcirfmt_add_block(q, QCIRFMT_FORALL, seven, 1); },
     QCIRFMT_ERROR_NAME, "var redefinition '7'", "7"},
    {"gate_named_like_a_variable",
     [](qcirfmt* q) { return qcirfmt_add_gate(q, "x", QCIRFMT_AND, gate_inputs, 2); }, QCIRFMT_ERROR_NAME,
     "trying to define a variable 'x'", "x"},
    {"gate_defined_twice",
     [](qcirfmt* q) {
       qcirfmt_add_gate(q, "g", QCIRFMT_OR, gate_inputs, 2);
       return qcirfmt_add_gate(q, "g", QCIRFMT_AND, gate_inputs, 2);
     },
     QCIRFMT_ERROR_NAME, "gate redefinition 'g'", "g"},
    {"bound_variable_declared_again",
     [](qcirfmt* q) { return qcirfmt_add_quantified_gate(q, "h", QCIRFMT_EXISTS, seven, 1, "x"); },
     QCIRFMT_ERROR_NAME, "var redefinition '7'", "7"},
    {"not_a_name", [](qcirfmt* q) { return qcirfmt_add_gate(q, "a b", QCIRFMT_AND, gate_inputs, 2); },
     QCIRFMT_ERROR_ARGUMENT, "not a name 'a b'", ""},
    {"output_set_twice",
     [](qcirfmt* q) {
       qcirfmt_set_output(q, "g");
       return qcirfmt_set_output(q, "x");
     },
     QCIRFMT_ERROR_ARGUMENT, "output already set", ""},
    {"undefined_gate_when_written",
     [](qcirfmt* q) {
       qcirfmt_set_output(q, "g");
       qcirfmt_add_gate(q, "g", QCIRFMT_OR, gate_inputs, 2);
       return qcirfmt_write_qcir_function(q, discard, nullptr);
     },
     QCIRFMT_ERROR_STRUCTURE, "gate undefined: u", "u"},
    {"cycle_when_ordered",
     [](qcirfmt* q) {
       const char* const back[] = {"g"};
       qcirfmt_set_output(q, "g");
       qcirfmt_add_gate(q, "g", QCIRFMT_OR, gate_inputs, 2);
       qcirfmt_add_gate(q, "u", QCIRFMT_AND, back, 1);
       const int* ids;
       size_t count;
       return qcirfmt_order(q, &ids, &count);
     },
     QCIRFMT_ERROR_STRUCTURE, "gate in a cycle: g", "g"},
    {"quantified_gate_in_qdimacs",
     [](qcirfmt* q) {
       const char* const z[] = {"z"};
       qcirfmt_set_output(q, "g");
       qcirfmt_add_quantified_gate(q, "g", QCIRFMT_FORALL, z, 1, "x");
       return qcirfmt_clauses(q, 0, [](void*, const int*, size_t) { return 0; }, nullptr);
     },
     QCIRFMT_ERROR_STRUCTURE, "non-prenex not supportedg", "g"},
};

TEST(FailureData, BuildingCalls) {
  for (const BuildFailure& c : build_failures) {
    SCOPED_TRACE(c.what);
    qcirfmt* q = qcirfmt_new();
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(qcirfmt_add_block(q, QCIRFMT_EXISTS, two_variables, 2), 0);
    EXPECT_EQ(c.call(q), 100);
    EXPECT_EQ(qcirfmt_error_kind(q), c.kind);
    EXPECT_STREQ(qcirfmt_error(q), c.message);
    EXPECT_EQ(qcirfmt_error_line(q), 0);
    EXPECT_EQ(qcirfmt_error_column(q), 0);
    EXPECT_STREQ(qcirfmt_error_name(q), c.name);
    expect_data_of(q, qcirfmt_error(q));
    qcirfmt_delete(q);
  }
}

// A call refused from within a callback has no data; the data of a failure
// stay through inspection calls until the next call that fails or succeeds.
TEST(FailureData, BusyRefusalAndInspection) {
  qcirfmt* q = qcirfmt_new();
  ASSERT_NE(q, nullptr);
  struct State {
    qcirfmt* q;
    int calls = 0;
  } state{q, 0};
  qcirfmt_set_progress(
      q,
      [](void* s, uint64_t, uint64_t) {
        State& st = *static_cast<State*>(s);
        ++st.calls;
        EXPECT_EQ(qcirfmt_read_path(st.q, "-"), 100);
        EXPECT_EQ(qcirfmt_error_kind(st.q), QCIRFMT_ERROR_BUSY);
        expect_no_data(st.q);
        return 0;
      },
      &state);
  EXPECT_EQ(qcirfmt_read_memory(q, "in.qcir", and_gate.data(), and_gate.size()), 0);
  EXPECT_GT(state.calls, 0);
  expect_no_data(q);
  qcirfmt_set_progress(q, nullptr, nullptr);

  const std::string text = "#QCIR-G14\nexists(x)\noutput(g)\ng = and(x)\ng = or(x)\n";
  EXPECT_EQ(qcirfmt_read_memory(q, "in.qcir", text.data(), text.size()), 100);
  EXPECT_STREQ(qcirfmt_error(q), "in.qcir:5:9: gate redefinition 'g'");
  EXPECT_EQ(qcirfmt_max_id(q), 0);
  EXPECT_EQ(qcirfmt_id(q, "g"), 0);
  EXPECT_EQ(qcirfmt_error_line(q), 5);
  EXPECT_EQ(qcirfmt_error_column(q), 9);
  EXPECT_STREQ(qcirfmt_error_name(q), "g");
  qcirfmt_delete(q);
}

// ---------------------------------------------------------------------------
// Free variables as the outermost exists block

int append(void* state, const void* data, size_t size) {
  static_cast<std::string*>(state)->append(static_cast<const char*>(data), size);
  return 0;
}

std::string qdimacs_of(const std::string& text, bool negated, bool free_as_exists) {
  qcirfmt* q = qcirfmt_new();
  std::string out;
  EXPECT_EQ(qcirfmt_read_memory(q, "in.qcir", text.data(), text.size()), 0) << qcirfmt_error(q);
  EXPECT_EQ(qcirfmt_set_free_as_exists(q, free_as_exists), 0);
  EXPECT_EQ(qcirfmt_write_qdimacs_function(q, append, &out, negated), 0) << qcirfmt_error(q);
  qcirfmt_delete(q);
  return out;
}

// The text with its free block declared as an exists block instead.
std::string free_made_exists(std::string text) {
  const std::size_t at = text.find("\nfree(");
  if (at != std::string::npos) text.replace(at + 1, 4, "exists");
  return text;
}

// Formulas with free variables, and their truth with the free variables
// read existentially, plain and negated.
struct FreeCase {
  const char* what;
  std::string text;
  bool truth;
  bool negated_truth;
};

const FreeCase free_cases[] = {
    {"only_a_free_block", "#QCIR-G14\nfree(a, b)\noutput(g)\ng = and(a, -b)\n", true, true},
    {"exists_block_first_after_free", "#QCIR-G14\nfree(a)\nexists(b)\noutput(g)\ng = and(a, b)\n", true, true},
    {"forall_after_free", "#QCIR-G14\nfree(a)\nforall(x)\noutput(g)\ng = or(a, x)\n", true, true},
    {"false_under_exists", "#QCIR-G14\nfree(a)\nexists(b)\nforall(c)\noutput(g)\ng = and(a, b, c)\n", false, true},
    {"valid_so_its_negation_is_false", "#QCIR-G14\nfree(a)\nforall(x)\noutput(g)\ng = or(a, -a, x)\n", true,
     false},
    {"empty_free_block", "#QCIR-G14\nfree()\nexists(x)\noutput(x)\n", true, false},
    {"no_free_block", "#QCIR-G14\nforall(x)\noutput(g)\ng = or(x, -x)\n", true, false},
};

// Written with the option, a formula is written as the program writes the
// same text with "exists" for "free": the ids and every other line stay.
TEST(FreeAsExists, AsTheProgramWritesAnExistsBlock) {
  for (const FreeCase& c : free_cases) {
    SCOPED_TRACE(c.what);
    for (const bool negated : {false, true}) {
      std::vector<std::string> args = {"-c"};
      if (negated) args.push_back("-n");
      RunOptions options;
      options.stdin_data = free_made_exists(c.text);
      const RunResult program = run_program(QCIRFMT_PATH, args, options);
      ASSERT_EQ(program.status, 0) << program.err;
      std::string expected = program.out;
      // Under -n the program swaps the exists block it was given; the free
      // variables stay existential.
      if (negated && c.text.find("\nfree(") != std::string::npos) {
        const std::size_t first = expected.find("\na ");
        ASSERT_NE(first, std::string::npos);
        expected[first + 1] = 'e';
      }
      EXPECT_EQ(qdimacs_of(c.text, negated, true), expected);
      // Without the option the text is the program's own.
      options.stdin_data = c.text;
      EXPECT_EQ(qdimacs_of(c.text, negated, false), run_program(QCIRFMT_PATH, args, options).out);
    }
  }
}

// DepQBF rejects the "f" line; with the option it takes the text as it is
// and decides the formula with its free variables read existentially.
TEST(FreeAsExists, DepqbfDecidesTheFreeVariablesExistentially) {
  const std::string depqbf = find_on_path("depqbf");
  if (depqbf.empty()) GTEST_SKIP() << "depqbf is not on PATH (Debian package depqbf)";
  constexpr int kTrue = 10, kFalse = 20;  // DepQBF's exit statuses
  for (const FreeCase& c : free_cases) {
    SCOPED_TRACE(c.what);
    for (const bool negated : {false, true}) {
      RunOptions options;
      options.stdin_data = qdimacs_of(c.text, negated, true);
      const RunResult r = run_program(depqbf, {}, options);
      EXPECT_EQ(r.status, (negated ? c.negated_truth : c.truth) ? kTrue : kFalse)
          << r.err << "\n--- solver input ---\n" << options.stdin_data;
    }
  }
}

TEST(FreeAsExists, NullHandleAndCallbacks) {
  EXPECT_EQ(qcirfmt_set_free_as_exists(nullptr, 1), 100);
  qcirfmt* q = qcirfmt_new();
  ASSERT_NE(q, nullptr);
  const std::string text = free_cases[0].text;
  ASSERT_EQ(qcirfmt_read_memory(q, "in.qcir", text.data(), text.size()), 0);
  // Set from within a write: that write keeps the "f" line, the next has "e".
  struct State {
    qcirfmt* q;
    std::string out;
    int set_status = -1;
  } state{q, "", -1};
  const auto write = [](void* s, const void* data, size_t size) {
    State& st = *static_cast<State*>(s);
    if (st.set_status == -1) st.set_status = qcirfmt_set_free_as_exists(st.q, 1);
    st.out.append(static_cast<const char*>(data), size);
    return 0;
  };
  ASSERT_EQ(qcirfmt_write_qdimacs_function(q, write, &state, 0), 0);
  EXPECT_EQ(state.set_status, 0);
  EXPECT_NE(state.out.find("\nf 1 2 0\n"), std::string::npos) << state.out;
  state.out.clear();
  ASSERT_EQ(qcirfmt_write_qdimacs_function(q, write, &state, 0), 0);
  EXPECT_NE(state.out.find("\ne 1 2 0\n"), std::string::npos) << state.out;
  EXPECT_EQ(state.out.find("\nf "), std::string::npos) << state.out;
  qcirfmt_delete(q);
}

}  // namespace
