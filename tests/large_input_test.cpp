// Inputs of realistic size: a chain of a million gates must convert under the
// usual 8 MB stack limit, with the output the recursive traversal defines, and
// under a limit on the address space as benchmark harnesses set it. Names
// crafted to collide under a weak string hash read like any others.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "run_program.hpp"

namespace {

constexpr int chain_length = 1000000;

// g1 = and(-g2), g2 = and(-g3), ..., gN = and(x): the output g1 depends on
// every gate, and the deepest gate is defined last.
std::string chain_input() {
  std::string text = "#QCIR-G14\nexists(x)\noutput(g1)\n";
  for (int i = 1; i < chain_length; ++i)
    text += "g" + std::to_string(i) + " = and(-g" + std::to_string(i + 1) + ")\n";
  text += "g" + std::to_string(chain_length) + " = and(x)\n";
  return text;
}

RunResult run_chain(const std::vector<std::string>& mode) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/chain.qcir", chain_input());
  RunOptions options;
  options.cwd = dir;
  options.stack_limit = 8L << 20;
  std::vector<std::string> args = mode;
  args.push_back("chain.qcir");
  return run_program(QCIRFMT_PATH, args, options);
}

TEST(DeepChain, TopologicalOrderUnderSmallStack) {
  // The deepest gate comes first, the output gate last.
  std::string expected = "#QCIR-G14\nexists( x)\noutput( g1)\n";
  expected += "g" + std::to_string(chain_length) + " = and(  x)\n";
  for (int i = chain_length - 1; i >= 1; --i)
    expected += "g" + std::to_string(i) + " = and( -g" + std::to_string(i + 1) + ")\n";
  const RunResult result = run_chain({});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.out == expected) << "output differs; sizes " << result.out.size() << " and " << expected.size();
}

TEST(DeepChain, QdimacsUnderSmallStack) {
  // Ids: x 1, then gi is i + 1. Clauses come deepest gate first.
  const int gates = chain_length;
  std::string expected = "c m 1 x\np cnf " + std::to_string(gates + 1) + " " + std::to_string(2 * gates + 1) + "\n";
  expected += "BLOCK 1 0\ne";
  for (int id = 2; id <= gates + 1; ++id) expected += " " + std::to_string(id);
  expected += " 0\n";
  const std::string deepest = std::to_string(gates + 1);
  expected += "-" + deepest + " 1 0\n" + deepest + " -1 0\n";
  for (int id = gates; id >= 2; --id) {
    const std::string g = std::to_string(id), input = std::to_string(id + 1);
    expected += "-" + g + " -" + input + " 0\n" + g + " " + input + " 0\n";
  }
  for (const bool negate : {false, true}) {
    const RunResult result = run_chain(negate ? std::vector<std::string>{"-c", "-n"} : std::vector<std::string>{"-c"});
    // Negation swaps the letter of the input block and the output clause.
    std::string expected_here = expected + (negate ? "-2 0\n" : "2 0\n");
    expected_here.replace(expected_here.find("BLOCK"), 5, negate ? "a" : "e");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.out == expected_here) << "output differs; sizes " << result.out.size() << " and "
                                             << expected_here.size();
  }
}

// Gate i takes gate i - 1 and a random earlier gate or variable, so the
// output, the last gate, is a path a million deep with edges across it.
// Numbered, the variables are 1 to 4 and gate i is i + 5, and two more
// variables have the largest numbers a name can have.
std::string deep_input(bool numbered = false) {
  const auto var = [numbered](unsigned v) { return numbered ? std::to_string(v + 1) : "v" + std::to_string(v); };
  const auto gate = [numbered](unsigned g) { return numbered ? std::to_string(g + 5) : "g" + std::to_string(g); };
  std::mt19937 rng(7);
  std::string text = "#QCIR-G14\nforall(" + var(0) + ", " + var(1) + ")\nexists(" + var(2) + ", " + var(3) + ")\n";
  if (numbered) text += "exists(2147483647, 2147483646)\n";
  text += "output(" + gate(chain_length - 1) + ")\n" + gate(0) + " = and(" + var(0) + ", " + var(1) + ")\n";
  for (unsigned i = 1; i < chain_length; ++i) {
    const unsigned r = rng();
    const std::string other = r % 8 == 0 ? var(r / 8 % 4) : gate(r / 8 % i);
    text += gate(i) + (r & 1 ? " = and(" : " = or(") + (r & 2 ? "-" : "") + gate(i - 1) + ", " + (r & 4 ? "-" : "") +
            other + ")\n";
  }
  return text;
}

// Sanitizers reserve terabytes of address space at start-up, so a limit on
// it says nothing about their builds.
bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
  return __has_feature(address_sanitizer);
#else
  return false;
#endif
}

// Both naming styles: numbered names up to 2^31 - 1 need memory for the
// names there are, not for the largest number.
TEST(DeepChain, ConvertsUnderAddressSpaceLimit) {
  if (sanitized()) GTEST_SKIP() << "address-space limits do not apply to sanitizer builds";
  for (const bool numbered : {false, true}) {
    const std::string dir = make_temp_dir();
    write_file(dir + "/deep.qcir", deep_input(numbered));
    for (const std::vector<std::string>& mode : {std::vector<std::string>{}, {"-c"}, {"-c", "-n"}}) {
      RunOptions options;
      options.cwd = dir;
      std::vector<std::string> args = mode;
      args.push_back("deep.qcir");
      const RunResult free_run = run_program(QCIRFMT_PATH, args, options);
      ASSERT_EQ(free_run.status, 0) << free_run.err;
      options.address_space_limit = 250000L * 1024;  // ulimit -v 250000
      const RunResult limited = run_program(QCIRFMT_PATH, args, options);
      EXPECT_EQ(limited.err, "") << "numbered " << numbered;
      EXPECT_EQ(limited.status, 0) << "numbered " << numbered;
      EXPECT_TRUE(limited.out == free_run.out) << "output differs; sizes " << limited.out.size() << " and "
                                               << free_run.out.size();
    }
  }
}

// With less room than the formula needs, the run ends with a message and a
// status, never by a signal, wherever memory runs out.
TEST(DeepChain, OutOfMemoryIsReported) {
  if (sanitized()) GTEST_SKIP() << "address-space limits do not apply to sanitizer builds";
  const std::string dir = make_temp_dir();
  write_file(dir + "/deep.qcir", deep_input());
  const std::vector<std::string> messages = {"E: out of memory\n", "fatal error - scanner input buffer overflow\n"};
  int failed = 0;
  for (long megabytes = 8; megabytes <= 120; megabytes += 8) {
    for (const bool cnf : {false, true}) {
      RunOptions options;
      options.cwd = dir;
      options.address_space_limit = megabytes << 20;
      options.stdout_path = dir + "/out";
      const RunResult result =
          run_program(QCIRFMT_PATH, cnf ? std::vector<std::string>{"-c", "deep.qcir"} : std::vector<std::string>{"deep.qcir"}, options);
      if (result.status == 0) continue;
      ++failed;
      EXPECT_TRUE(result.status == 100 || result.status == 2) << megabytes << " MB: status " << result.status;
      EXPECT_TRUE(result.err == messages[0] || result.err == messages[1]) << megabytes << " MB: " << result.err;
    }
  }
  EXPECT_GT(failed, 0);  // the smallest limits are too small for this formula
}

// Memory that runs out on a later statement must not hide an error of an
// earlier one, even while the reader still holds that statement back: the
// first error in reading order is the one reported.
TEST(HugeName, OutOfMemoryAfterAnErrorReportsTheError) {
  if (sanitized()) GTEST_SKIP() << "address-space limits do not apply to sanitizer builds";
  const std::string dir = make_temp_dir();
  const std::string huge = "h = and(" + std::string(100000000, 'x') + ")\n";
  write_file(dir + "/redef.qcir", "#QCIR-G14\nexists(x)\noutput(g)\ng = and(x)\ng = or(x)\n" + huge);
  write_file(dir + "/fine.qcir", "#QCIR-G14\nexists(x)\noutput(g)\ng = and(x)\n" + huge);
  RunOptions options;
  options.cwd = dir;
  options.address_space_limit = 400000L * 1024;  // ulimit -v 400000
  // Without the earlier error the huge name does run out of memory.
  const RunResult control = run_program(QCIRFMT_PATH, {"fine.qcir"}, options);
  if (control.status == 0) GTEST_SKIP() << "the address-space limit is not enforced here";
  EXPECT_TRUE(control.err == "E: out of memory\n" || control.err == "fatal error - scanner input buffer overflow\n")
      << control.err;
  const RunResult result = run_program(QCIRFMT_PATH, {"redef.qcir"}, options);
  EXPECT_EQ(result.err, "redef.qcir:5:9: gate redefinition 'g'\n");
  EXPECT_EQ(result.status, 100);
}

}  // namespace
