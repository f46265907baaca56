// Inputs of realistic size: a chain of a million gates must convert under the
// usual 8 MB stack limit, with the output the recursive traversal defines.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
