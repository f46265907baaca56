// Gate lines parsed in stretches, by the reader alone or with helper
// threads, must read exactly as the scanner reads them: the same formula,
// the same written output, and the same first error with its position,
// wherever the stretches fall, however small they are, and whatever line
// makes the scanner take over.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "failure.hpp"
#include "formula.hpp"
#include "qcir_parse.hpp"
#include "run_program.hpp"
#include "writers.hpp"

namespace {

// What one read of the file gives: its failure, or both writers' output.
// Helpers -1 reads without stretches.
std::string read_as(const std::string& path, int helpers, std::size_t stretch = 0) {
  // A fresh formula for each call, so no gate or id from an earlier read can show up in this
  // result.
  QFla f;
  try {
    QcirReader reader(f, path);
    reader.start_path();
    // Must come before read(), which does the parsing. Zero helpers still means stretches, parsed
    // by the reader alone; only a negative count skips them and gives the reference result.
    if (helpers >= 0) reader.read_in_stretches(helpers, stretch);
    reader.read();
  } catch (const Failure& failure) {
    // A failed read ends here and its formula never reaches the writers. Line and column are part
    // of the text, so the right message at a shifted position still counts as a difference.
    return "status " + std::to_string(failure.status) + ": " + failure.message + " [" + std::to_string(failure.line) +
           ":" + std::to_string(failure.column) + "]";
  }
  std::string result = "max id " + std::to_string(f.max_id) + "\n";
  for (int qdimacs = 0; qdimacs < 2; ++qdimacs) {
    // Declared outside the try block so that whatever a writer printed before failing stays in the
    // result, followed by its message. The loop then goes on, so a quantified gate that CNFPrint
    // refuses is still compared through TopoPrint.
    std::ostringstream out;
    try {
      if (qdimacs != 0)
        CNFPrint(f, false, out).print();
      else
        TopoPrint(f, out).print();
    } catch (const Failure& failure) {
      out << "\nwriter: " << failure.message;
    }
    result += out.str();
  }
  return result;
}

const char* const header = "#QCIR-G14 7\nforall(1, 2, x)\nexists(3, y)\noutput(-G)\n";

struct Case {
  const char* what;
  const char* gates;   // after the header
  std::size_t length = 0;  // of gates; 0: up to its NUL
};

// The NUL is followed by ')', not an octal digit, so the escape is a single byte. strlen would
// stop after 19 bytes, at "5 = or(4", hence the explicit length in the table.
constexpr char nul_byte[] = "4 = and(1)\n5 = or(4\0)\nG = and(5)\n";

// No case states its expected result: the read without stretches supplies it, so a new case needs
// only its text.
const Case cases[] = {
    {"numbered and named gates, every kind",
     "4 = and(1, -2)\ng5 = or(4, x, -y)\n6 = xor(g5, 3)\nG = ite(-6, 4, +g5)\n"},
    {"blanks, tabs, blank lines and comments between",
     "4 = and( 1 ,\t-2 )  \n\n   \n#c 5 = and(\n\t g5\t=\tOR(  - 4 , + x)\n#\n6 = AND()\nG = or(,6, g5)\n"},
    {"names that look like numbers",
     "007 = and(1)\n2147483648 = and(007)\n0 = or(-2147483648, 1)\n2147483647 = and(-0)\nG = and(0, 2147483647)\n"},
    {"a gate used before its definition", "G = and(4, g9)\n4 = or(g9, 1)\ng9 = and(x)\n"},
    {"a quantified gate halfway", "4 = and(1)\nq = exists(z, w; 4)\n5 = or(q, 4)\nG = and(5)\n"},
    {"a leading comma halfway", "4 = and(1)\n5 = or(, 4, 2)\n6 = and(5)\nG = and(6, 4)\n"},
    {"a gate redefined much later", "4 = and(1)\n5 = and(4)\n6 = and(5)\n7 = and(6)\n8 = and(7)\n4 = or(2, -x, 1)\nG = and(8)\n"},
    {"a variable defined as a gate", "4 = and(1)\n5 = or(4)\n\ny = and(5, 4,  -1)\nG = and(5)\n"},
    {"a syntax error halfway", "4 = and(1)\n5 = or(4 4)\nG = and(5)\n"},
    {"an unknown byte after an error of an earlier gate", "4 = and(1)\n4 = and(2)\n5 = or(4)\r\nG = and(5)\n"},
    {"a carriage return halfway", "4 = and(1)\n5 = or(4)\r\nG = and(5)\n"},
    {"a keyword as a name", "4 = and(1)\nand = or(4)\nG = and(4)\n"},
    {"a wrong number of inputs", "4 = and(1)\n5 = xor(4)\nG = ite(4, 5)\n"},
    {"the last line without its newline", "4 = and(1)\n5 = or(4)\nG = and(5)"},
    {"blanks after the last newline", "4 = and(1)\nG = and(4)\n  \t"},
    {"a comment as the last line", "4 = and(1)\nG = and(4)\n# the end"},
    {"a NUL byte in a name", nul_byte, sizeof nul_byte - 1},
    {"a long name and a long line",
     "4 = and(1)\naaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa = "
     "or(4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, -4)\n"
     "G = and(aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa)\n"},
};

TEST(GateStretches, ReadAsTheScannerReads) {
  const std::string dir = make_temp_dir();
  const std::string path = dir + "/f.qcir";
  for (const Case& c : cases) {
    // Each case overwrites the same file, so error messages that contain the path are equal in all
    // its reads.
    write_file(path, header + std::string(c.gates, c.length != 0 ? c.length : std::strlen(c.gates)));
    const std::string expected = read_as(path, -1);
    // "4 = and(1)" with its newline takes 11 bytes, so sizes up to 8 are shorter than that one
    // gate line, while 64 spans several.
    for (const std::size_t stretch : {1, 2, 3, 5, 8, 13, 21, 64}) {
      for (const int helpers : {0, 1, 3}) {
        EXPECT_EQ(read_as(path, helpers, stretch), expected)
            << c.what << ", stretches of " << stretch << " bytes, " << helpers << " helpers";
      }
    }
  }
}

// Many stretches of many lines each, with the line that ends the read far in.
TEST(GateStretches, LongInputsReadAsTheScannerReads) {
  const std::string dir = make_temp_dir();
  const std::string path = dir + "/f.qcir";
  std::string chain;
  for (int i = 4; i < 3000; ++i)
    chain += "g" + std::to_string(i) + " = " + (i % 3 == 0 ? "or" : "and") + "(-" + std::to_string(i - 1) + ", g" +
             std::to_string(i - 1) + ", x)\n" + std::to_string(i) + " = xor(g" + std::to_string(i) + ", y)\n";
  const struct {
    const char* what;
    std::string gates;
  } inputs[] = {
      {"a clean chain", chain + "G = and(g2999, -2999)\n"},
      {"a redefinition at the end", chain + "g17 = and(1, 2, 3)\nG = and(g2999)\n"},
      {"a syntax error at the end", chain + "G = and(g2999 2)\n"},
      {"a quantified gate halfway", "g3 = and(1)\n3 = and(x)\n" + chain.substr(0, chain.size() / 2) +
                                        "q = forall(z; g3)\n" + chain.substr(chain.size() / 2) + "G = and(q)\n"},
  };
  for (const auto& input : inputs) {
    write_file(path, header + input.gates);
    const std::string expected = read_as(path, -1);
    // The chain is about 143 KB, so even stretches of 4096 bytes cut it into more than thirty.
    for (const std::size_t stretch : {64, 1000, 4096}) {
      for (const int helpers : {0, 2}) {
        EXPECT_EQ(read_as(path, helpers, stretch), expected)
            << input.what << ", stretches of " << stretch << " bytes, " << helpers << " helpers";
      }
    }
  }
}

}  // namespace
