// The program as a whole: arguments and input bytes in, standard output,
// standard error and exit status compared exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_cases.hpp"
#include "run_program.hpp"

namespace {

using namespace cli_table;

RunResult run_case(const std::vector<std::string>& args, const std::string& file_data, const std::string& stdin_data) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/in.qcir", file_data);
  RunOptions options;
  options.stdin_data = stdin_data;
  options.cwd = dir;
  return run_program(QCIRFMT_PATH, args, options);
}

void expect_case(const CliCase& c) {
  const RunResult plain = run_case(c.args, c.input, c.input);
  EXPECT_EQ(plain.out, c.out);
  EXPECT_EQ(plain.err, c.err);
  EXPECT_EQ(plain.status, c.status);
  // A gzip file reads exactly like the plain one.
  const RunResult packed = run_case(c.args, gzip(c.input), c.input);
  EXPECT_EQ(packed.out, c.out) << "gzip input";
  EXPECT_EQ(packed.err, c.err) << "gzip input";
  EXPECT_EQ(packed.status, c.status) << "gzip input";
}

class Cli : public testing::TestWithParam<CliCase> {};
TEST_P(Cli, ExactOutputErrorAndStatus) { expect_case(GetParam()); }
auto case_name = [](const testing::TestParamInfo<CliCase>& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(CommandLineAndReader, Cli, testing::ValuesIn(cli_cases), case_name);
INSTANTIATE_TEST_SUITE_P(QuantifiedGates, Cli, testing::ValuesIn(quantified_gate_cases), case_name);
INSTANTIATE_TEST_SUITE_P(Traversal, Cli, testing::ValuesIn(traversal_cases), case_name);
INSTANTIATE_TEST_SUITE_P(HeldBackGates, Cli, testing::ValuesIn(held_gate_cases), case_name);

class Writers : public testing::TestWithParam<WriterCase> {};
TEST_P(Writers, AllThreeModes) {
  const WriterCase& c = GetParam();
  expect_case({c.name, {"in.qcir"}, c.input, c.qcir, "", 0});
  expect_case({c.name, {"-c", "in.qcir"}, c.input, c.cnf, "", 0});
  expect_case({c.name, {"-c", "-n", "in.qcir"}, c.input, c.neg, "", 0});
}
INSTANTIATE_TEST_SUITE_P(Examples, Writers, testing::ValuesIn(writer_cases),
                         [](const testing::TestParamInfo<WriterCase>& info) { return std::string(info.param.name); });

// Standard input is read raw: gzip data there is not unpacked.
TEST(Input, GzipOnStandardInputIsNotUnpacked) {
  const RunResult result = run_case({"-"}, "", gzip(and_gate));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Unrecognized token \x1f\n");
  EXPECT_EQ(result.status, 1);
}

// "-" always means standard input; another path to a file named "-" reads it.
TEST(Input, FileNamedDash) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/-", and_gate);
  RunOptions options;
  options.cwd = dir;
  options.stdin_data = "#QCIR-G14\nexists(z)\noutput(z)\n";
  EXPECT_EQ(run_program(QCIRFMT_PATH, {"-"}, options).out, "#QCIR-G14\nexists( z)\noutput( z)\n");
  EXPECT_EQ(run_program(QCIRFMT_PATH, {"./-"}, options).out, and_gate_qcir);
}

// A standard input that cannot be read is reported, not taken as its end.
TEST(Input, UnreadableStandardInput) {
  RunOptions options;
  options.stdin_path = "/";
  const RunResult result = run_program(QCIRFMT_PATH, {"-c"}, options);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "E: Can't read file -\n");
  EXPECT_EQ(result.status, 100);
}

// Corrupt or truncated gzip data is reported, not taken as the end of input.
TEST(Input, DamagedGzipFile) {
  const std::string packed = gzip(and_gate);
  std::string corrupt = packed;
  for (std::size_t i = 10; i + 8 < corrupt.size(); ++i) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
  for (const std::string& damaged : {corrupt, packed.substr(0, packed.size() / 2)}) {
    const RunResult result = run_case({"-c", "in.qcir"}, damaged, "");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "E: Can't read file in.qcir\n");
    EXPECT_EQ(result.status, 100);
  }
}

// A gzip file cut short or with a bad checksum after a faulty gate: the
// gate's error comes first, as it did before any later byte was needed.
TEST(Input, GateErrorBeforeDamagedGzipEnd) {
  std::string text = "#QCIR-G14\nexists(x)\noutput(g1)\n" + and_gates(100) + "g70 = or(x)\n";
  for (int i = 0; i < 400; ++i) text += "# a comment line that makes the file span several reads\n";
  const std::string packed = gzip(text);
  std::string bad_checksum = packed;
  bad_checksum[packed.size() - 8] = static_cast<char>(bad_checksum[packed.size() - 8] ^ 1);
  for (const std::string& damaged : {bad_checksum, packed.substr(0, packed.size() - 4), packed}) {
    const RunResult result = run_case({"-c", "in.qcir"}, damaged, "");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "in.qcir:104:11: gate redefinition 'g70'\n");
    EXPECT_EQ(result.status, 100);
  }
}

// Lines written before a traversal error come before the message when both
// streams go to one file, as if every line had been flushed on its own.
TEST(Output, StreamsInterleaveInOrder) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/in.qcir", "#QCIR-G14\nexists(x)\noutput(g1)\ng1 = and(g2, g3)\ng2 = and(x)\ng3 = or(missing)\n");
  RunOptions options;
  options.cwd = dir;
  options.merge_streams = true;
  const RunResult result = run_program(QCIRFMT_PATH, {"in.qcir", "extra"}, options);
  EXPECT_EQ(result.out,
            "WARNING: garbage at the end of command line.\n#QCIR-G14\nexists( x)\noutput( g1)\ng2 = and(  x)\n"
            "gate undefined: missing\n");
  EXPECT_EQ(result.status, 100);
}

// A failed write is an error, not a success.
TEST(Output, FullDiskIsReported) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/in.qcir", and_gate);
  for (const auto& args : {std::vector<std::string>{"-c", "in.qcir"}, std::vector<std::string>{"in.qcir"},
                           std::vector<std::string>{"-h"}}) {
    RunOptions options;
    options.cwd = dir;
    options.stdout_path = "/dev/full";
    const RunResult result = run_program(QCIRFMT_PATH, args, options);
    EXPECT_EQ(result.err, "E: Can't write to standard output: No space left on device\n");
    EXPECT_EQ(result.status, 100);
  }
}

}  // namespace
