// The scanner's tokens, values and positions, read through token_dump.
#include <gtest/gtest.h>

#include "run_program.hpp"

namespace {

// One table row: the bytes fed to token_dump and the exact output, error text and exit status
// expected back. Positions are line:column of a lexeme's last character, and a newline token
// already stands at column 0 of the next line, so "#QCIR-G14\n" gives 259 @1:9 and then 261 @2:0.
struct ScanCase {
  // Becomes part of the generated test name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* name;
  // A std::string rather than a C string, so a row can contain a NUL byte by giving an explicit
  // length, as nul_byte does.
  std::string input;
  std::string tokens;  // token_dump's output
  // The defaults describe a successful scan, so only rows that end in an error spell out the last
  // two members.
  std::string err = "";
  int status = 0;
};

// Token codes: 0 end, 258 identifier, 259 header, 260 number, 261 newline,
// 262 forall, 263 exists, 264 free, 265 xor, 266 and, 267 or, 268 ite,
// 269 output, 270 "(", 271 ")", 272 "=", 273 ";", 274 "+", 275 "-",
// 276 ",", 277 number out of range.
const ScanCase scan_cases[] = {
    {"header_then_eol", "#QCIR-G14\n", "259 @1:9\n261 @2:0\n0 @2:0\n"},
    {"header_after_blanks", "  #QCIR-G14", "259 @1:11\n0 @1:11\n"},
    {"header_glued_number", "#QCIR-G145", "259 @1:9\n260 5 @1:10\n0 @1:10\n"},
    {"signed_number_leading_zeros", "#QCIR-G14 -0012", "259 @1:9\n260 -12 @1:15\n0 @1:15\n"},
    {"number_out_of_range", "#QCIR-G14 99999999999999999999",
     "259 @1:9\n277 9223372036854775807 @1:30\n0 @1:30\n"},
    {"number_below_range", "#QCIR-G14 -99999999999999999999",
     "259 @1:9\n277 -9223372036854775808 @1:31\n0 @1:31\n"},
    {"comment_glued_to_first_newline", "#QCIR-G14\n# a comment ( ) \r\x80\nx",
     "259 @1:9\n261 @2:0\n261 @3:0\n258 x @3:1\n0 @3:1\n"},
    {"second_header_is_a_comment", "\n#QCIR-G14\n", "261 @2:0\n261 @3:0\n0 @3:0\n"},
    {"keywords_any_case", "\nOUTPUT Exists forall FrEe XOR and Or ITE",
     "261 @2:0\n269 @2:6\n263 @2:13\n262 @2:20\n264 @2:25\n265 @2:29\n266 @2:33\n267 @2:36\n268 @2:40\n"
     "0 @2:40\n"},
    {"words_that_begin_with_a_keyword", "\nandx or2 outputs free_1 ANDY and1",
     "261 @2:0\n258 andx @2:4\n258 or2 @2:8\n258 outputs @2:16\n258 free_1 @2:23\n258 ANDY @2:28\n"
     "258 and1 @2:33\n0 @2:33\n"},
    {"identifier_bytes", "\nx! ?y _1 5", "261 @2:0\n258 x! @2:2\n258 ?y @2:5\n258 _1 @2:8\n258 5 @2:10\n0 @2:10\n"},
    {"punctuation_and_tab", "\ng1 = and(x,\t-y; +z)",
     "261 @2:0\n258 g1 @2:2\n272 @2:4\n266 @2:8\n270 @2:9\n258 x @2:10\n276 @2:11\n275 @2:13\n258 y @2:14\n"
     "273 @2:15\n274 @2:17\n258 z @2:18\n271 @2:19\n0 @2:19\n"},
    {"column_after_gate_line", "\ng1 = and(x, -y)\n",
     "261 @2:0\n258 g1 @2:2\n272 @2:4\n266 @2:8\n270 @2:9\n258 x @2:10\n276 @2:11\n275 @2:13\n258 y @2:14\n"
     "271 @2:15\n261 @3:0\n0 @3:0\n"},
    {"minus_digits_in_body", "\n-5", "261 @2:0\n275 @2:1\n258 5 @2:2\n0 @2:2\n"},
    {"empty_input", "", "0 @1:0\n"},
    // Bytes that start no token end the run with status 1.
    {"lowercase_header", "#qcir-g14\n", "", "Unrecognized token #\n", 1},
    {"header_cut_short_backs_up", "#QCIR-G15\n", "", "Unrecognized token #\n", 1},
    {"header_then_letter", "#QCIR-G14x", "259 @1:9\n", "Unrecognized token x\n", 1},
    {"lone_sign_on_first_line", "#QCIR-G14 +", "259 @1:9\n", "Unrecognized token +\n", 1},
    {"comment_before_header", "# c\n#QCIR-G14\n", "", "Unrecognized token #\n", 1},
    {"hash_after_blanks", "\n # c\n", "261 @2:0\n", "Unrecognized token #\n", 1},
    {"hash_inside_line", "\nx # c\n", "261 @2:0\n258 x @2:1\n", "Unrecognized token #\n", 1},
    {"carriage_return", "#QCIR-G14\r\n", "259 @1:9\n", "Unrecognized token \r\n", 1},
    {"nul_byte", std::string("\nx\0", 3), "261 @2:0\n258 x @2:1\n", "Unrecognized token \n", 1},
    {"high_byte", "\na\xe9", "261 @2:0\n258 a @2:1\n", "Unrecognized token \xe9\n", 1},
    {"dot_in_name", "\na.b", "261 @2:0\n258 a @2:1\n", "Unrecognized token .\n", 1},
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter; without
// it the struct would be shown as raw bytes.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

// Adds nothing to the base class; it only carries the ScanCase parameter into the TEST_P body.
class Scanner : public testing::TestWithParam<ScanCase> {};

TEST_P(Scanner, TokensValuesAndPositions) {
  const ScanCase& c = GetParam();
  RunOptions options;
  options.stdin_data = c.input;
  const RunResult result = run_program(TOKEN_DUMP_PATH, {"-"}, options);
  // Compared for failing rows too, since tokens before the bad byte must still appear:
  // "#QCIR-G14x" prints 259 @1:9, then reports x and exits with 1.
  EXPECT_EQ(result.out, c.tokens);
  EXPECT_EQ(result.err, c.err);
  // A crash cannot pass for a scan error, because run_program reports a signal as 128 plus its
  // number, not 1.
  EXPECT_EQ(result.status, c.status);
}

// Each row becomes a separate test labelled with its name instead of an index, so one can be
// selected by filter.
INSTANTIATE_TEST_SUITE_P(Cases, Scanner, testing::ValuesIn(scan_cases),
                         [](const testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

// Lexemes far longer than the scanner's initial buffer are read whole, from a
// file (through zlib, plain and gzip) and from standard input alike.
TEST(Scanner, LexemesLongerThanTheBuffer) {
  const std::string name(100000, 'n');
  // The comment yields no token of its own; only the newline after it shows, as 261 @3:0.
  const std::string comment = "#" + std::string(50000, 'c');
  const std::string input = "#QCIR-G14\n" + comment + "\n" + name + "\n";
  const std::string expected = "259 @1:9\n261 @2:0\n261 @3:0\n258 " + name + " @3:100000\n261 @4:0\n0 @4:0\n";

  const std::string dir = make_temp_dir();
  write_file(dir + "/plain.qcir", input);
  // Positions refer to the decompressed text, so the same expected string serves both files and
  // standard input.
  write_file(dir + "/packed.qcir.gz", gzip(input));
  EXPECT_EQ(run_program(TOKEN_DUMP_PATH, {dir + "/plain.qcir"}).out, expected);
  EXPECT_EQ(run_program(TOKEN_DUMP_PATH, {dir + "/packed.qcir.gz"}).out, expected);
  RunOptions options;
  options.stdin_data = input;
  EXPECT_EQ(run_program(TOKEN_DUMP_PATH, {"-"}, options).out, expected);
}

}  // namespace
