// The library agrees with the program: every case of the command-line table
// that is a plain conversion (-c and -n, then at most one name) runs through
// the program and through api_client, a C client of the library alone, on
// the file, the gzip file and standard input, and both give the same
// standard output, standard error and exit status. Options such as -h and
// the warning about extra names are the program's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_cases.hpp"
#include "run_program.hpp"

namespace {

using namespace cli_table;

struct Conversion {
  std::string name;
  std::vector<std::string> args;  // the input is the file in.qcir
  std::string input;
};

void PrintTo(const Conversion& c, std::ostream* os) { *os << c.name; }

// What api_client takes: -c and -n, then at most one name, which may be "-".
bool client_takes(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-c" || args[i] == "-n") continue;
    if (i + 1 != args.size() || (args[i].size() > 1 && args[i][0] == '-')) return false;
  }
  return true;
}

std::vector<Conversion> conversions() {
  std::vector<Conversion> all;
  const auto add = [&all](const auto& table) {
    for (const CliCase& c : table)
      if (client_takes(c.args)) all.push_back({c.name, c.args, c.input});
  };
  add(cli_cases);
  add(quantified_gate_cases);
  add(traversal_cases);
  add(held_gate_cases);
  for (const WriterCase& c : writer_cases) {
    all.push_back({std::string(c.name) + "_qcir", {"in.qcir"}, c.input});
    all.push_back({std::string(c.name) + "_cnf", {"-c", "in.qcir"}, c.input});
    all.push_back({std::string(c.name) + "_neg", {"-c", "-n", "in.qcir"}, c.input});
  }
  return all;
}

// Runs both in a fresh directory holding file_data as in.qcir.
struct Pair {
  RunResult program;
  RunResult client;
};

Pair run_both(const std::vector<std::string>& args, const std::string& file_data, RunOptions options) {
  options.cwd = make_temp_dir();
  write_file(options.cwd + "/in.qcir", file_data);
  return {run_program(QCIRFMT_PATH, args, options), run_program(API_CLIENT_PATH, args, options)};
}

void expect_same(const Pair& both, const std::string& how) {
  EXPECT_EQ(both.client.out, both.program.out) << how;
  EXPECT_EQ(both.client.err, both.program.err) << how;
  EXPECT_EQ(both.client.status, both.program.status) << how;
}

class Agreement : public testing::TestWithParam<Conversion> {};

TEST_P(Agreement, SameBytesAndStatus) {
  const Conversion& c = GetParam();
  RunOptions options;
  options.stdin_data = c.input;
  expect_same(run_both(c.args, c.input, options), "plain file");
  expect_same(run_both(c.args, gzip(c.input), options), "gzip file");
  // The same input on standard input instead of the named file.
  std::vector<std::string> from_stdin = c.args;
  if (!from_stdin.empty() && from_stdin.back() == "in.qcir") {
    from_stdin.back() = "-";
    expect_same(run_both(from_stdin, "", options), "standard input");
  }
  // Both streams into one file: the lines written before an error come
  // first in both.
  options.merge_streams = true;
  expect_same(run_both(c.args, c.input, options), "streams merged");
}

INSTANTIATE_TEST_SUITE_P(CommandLineTable, Agreement, testing::ValuesIn(conversions()),
                         [](const testing::TestParamInfo<Conversion>& info) { return info.param.name; });

// Inputs and outputs that fail beyond the formula's own errors.
TEST(AgreementBeyondTheTable, UnreadableStandardInput) {
  RunOptions options;
  options.stdin_path = "/";
  expect_same(run_both({"-c"}, "", options), "standard input a directory");
}

TEST(AgreementBeyondTheTable, GzipOnStandardInputIsNotUnpacked) {
  RunOptions options;
  options.stdin_data = gzip(and_gate);
  expect_same(run_both({"-"}, "", options), "gzip data on standard input");
}

TEST(AgreementBeyondTheTable, DamagedGzipFile) {
  const std::string packed = gzip(and_gate);
  std::string corrupt = packed;
  for (std::size_t i = 10; i + 8 < corrupt.size(); ++i) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
  expect_same(run_both({"-c", "in.qcir"}, corrupt, {}), "corrupt gzip file");
  expect_same(run_both({"-c", "in.qcir"}, packed.substr(0, packed.size() / 2), {}), "gzip file cut short");
}

TEST(AgreementBeyondTheTable, FullDisk) {
  for (const auto& args : {std::vector<std::string>{"-c", "in.qcir"}, std::vector<std::string>{"in.qcir"}}) {
    RunOptions options;
    options.stdout_path = "/dev/full";
    const Pair both = run_both(args, and_gate, options);
    expect_same(both, "standard output on a full disk");
    EXPECT_EQ(both.program.status, 100);
  }
}

// Files large enough that their gate lines are read in stretches, by the
// program beside a helper thread and by the library on the caller's: both
// agree with each other and with the scanner's reading of standard input,
// also where the read ends in an error far into the file.
TEST(AgreementBeyondTheTable, LargeFiles) {
  std::string gates;
  for (int i = 3; i < 60000; ++i)
    gates += "g" + std::to_string(i) + " = and(-g" + std::to_string(i - 1) + ", " + std::to_string(i % 7) + ")\n";
  const std::string head = "#QCIR-G14\nforall(0, 1, 2)\nexists(3, 4, 5, 6)\noutput(g59999)\ng2 = or(1, -2)\n";
  const struct {
    const char* what;
    std::string text;
  } inputs[] = {
      {"a long chain", head + gates},
      {"a redefinition at the end", head + gates + "g17 = or(1)\n"},
      {"a syntax error at the end", head + gates + "g60000 = and(1 2)\n"},
      {"a quantified gate halfway", head + gates.substr(0, gates.size() / 2) + "q = exists(9; g3)\n" +
                                        gates.substr(gates.size() / 2)},
  };
  for (const auto& input : inputs) {
    for (const auto& mode : {std::vector<std::string>{"-c"}, std::vector<std::string>{}}) {
      std::vector<std::string> args = mode;
      args.push_back("in.qcir");
      RunOptions options;
      options.stdin_data = input.text;
      const Pair file = run_both(args, input.text, options);
      expect_same(file, input.what);
      const RunResult scanned = run_program(QCIRFMT_PATH, mode, options);
      EXPECT_TRUE(file.program.out == scanned.out) << input.what << ": output differs from standard input's";
      EXPECT_EQ(file.program.status, scanned.status) << input.what;
      // The message names the file where standard input's names "-".
      EXPECT_EQ(file.program.err.substr(file.program.err.find(':') + 1), scanned.err.substr(scanned.err.find(':') + 1))
          << input.what;
    }
  }
}

}  // namespace
