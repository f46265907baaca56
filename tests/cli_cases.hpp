// The command-line table: arguments and an input, with the exact standard
// output, standard error and exit status of the program. cli_cases_test
// holds the program to it; api_agreement_test runs its plain conversions
// through the library's client as well.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace cli_table {

// Compared byte for byte, so the blanks before the line ends count. The same text is expected on
// standard output with status 0 after -h, and on standard error with status 100 after the two
// lines that report a bad option. It must stay above the tables, which copy it while they are
// being initialized: a string defined after them would still be unconstructed at that point.
inline const std::string usage =
    "USAGE: [OPTIONS] [FILENAME]\n"
    " -v      verbosity level \n"
    " -h      print help \n"
    " -c      produce QDIMACS \n"
    " -n      negate when producing QDIMACS \n";

// The input used by most option cases.
inline const std::string and_gate = "#QCIR-G14\nexists(x, y)\noutput(g)\ng = and(x, -y)\n";
// The writer's spacing differs from the input's, so this is not a copy of and_gate. A positive
// literal has a blank where a negated one has its minus sign, gate operands after the first
// positive one follow the comma directly, and block variables are joined by bare commas. Changing
// any blank in the writer breaks every case that uses this text.
inline const std::string and_gate_qcir = "#QCIR-G14\nexists( x,y)\noutput( g)\ng = and(  x,-y)\n";
// Ids are x 1, y 2, g 3. The and gate with two inputs gives one short clause per input, "-3 1" and
// "-3 -2", then the long clause "3 -1 2", and the output adds the unit clause "3", so the header
// says 3 variables and 4 clauses. The gate variable gets an existential block of its own, inside
// the blocks of the input.
inline const std::string and_gate_cnf =
    "c m 1 x\nc m 2 y\np cnf 3 4\ne 1 2 0\ne 3 0\n-3 1 0\n-3 -2 0\n3 -1 2 0\n3 0\n";
// Negation turns the block of x and y from e to a and the final unit clause from 3 to -3. The
// clauses that define the gate and the existential block of its variable stay as they are, because
// they only fix g as a function of x and y.
inline const std::string and_gate_neg =
    "c m 1 x\nc m 2 y\np cnf 3 4\na 1 2 0\ne 3 0\n-3 1 0\n-3 -2 0\n3 -1 2 0\n-3 0\n";

// Gate 5 uses 2147483648 and 00 before their definitions, so the QCIR output must move it behind
// them. In QDIMACS the and gate with four inputs gives 5 clauses, the or gate with three gives 4,
// the xor gate 4 and the output 1, which makes the 14 in the expected header. Renaming or
// reordering anything here changes the ids in that text.
inline const std::string numbered =
    "#QCIR-G14\nexists(1, 0, x1)\nforall(2147483647, 01)\noutput(5)\n5 = and(1, -0, 2147483648, 00)\n"
    "2147483648 = or(x1, -2147483647, 01)\n00 = xor(1, 0)\n";

// Rows fill the fields by position. Since input, out and err have the same type, swapping two of
// them still compiles and shows up only as a failing case.
struct CliCase {
  // Points at a string literal, so it stays valid for the whole run. It is what PrintTo shows for
  // a case.
  const char* name;
  // The program's own name is not included, and order matters because some rows put options after
  // the file name. Rows with no name, or with "-", expect the input's text to arrive on standard
  // input.
  std::vector<std::string> args;  // the input is the file in.qcir in the working directory
  // A std::string rather than a C string because an input may hold a NUL byte. The nul_byte row
  // therefore passes its length: 10 bytes for the header line and 11 for "exists(x", the NUL, ")"
  // and the newline, 21 in total. Without the length the text would end at the NUL.
  std::string input;
  // Not necessarily empty when the run fails: in cycle_keeps_earlier_lines the QCIR writer has
  // already put out the header, block and output lines when it meets the cycle.
  std::string out;
  // Text here does not imply failure, since the warning about extra names comes with status 0.
  std::string err;
  // In these tables 0 is success, 1 an unrecognized byte, and 100 every other error: options,
  // unreadable files, syntax, names and the gate graph.
  int status;
};

// The position is "line:column", the column being the number of bytes read on that line, offending
// token included. In "output(x, y)" the comma is the ninth byte, which gives 2:9. A newline token
// has already moved to the next line, so an empty first line is reported at 2:0.
inline std::string syntax_error(const char* position) {
  // The first literal is wrapped in std::string because two character pointers cannot be added.
  // The file name is fixed, so a row using this must pass in.qcir as its name.
  return std::string("in.qcir:") + position + ": syntax error\n";
}

// Some rows pin down an order of work. Help waits until all options are parsed, so "-h -x" is an
// error, yet it comes before any file is opened, so a missing file does no harm. In high_byte the
// two-byte character is reported by its first byte alone, as the scanner takes one byte at a time.
// The syntax and name errors expect empty standard output: nothing is written until the whole
// input has been read.
inline const CliCase cli_cases[] = {
    // Options and the usage text.
    {"help", {"-h"}, "", usage, "", 0},
    {"help_never_opens_the_file", {"-h", "-c", "-n", "missing.qcir"}, "", usage, "", 0},
    {"help_with_two_names_warns_first", {"-h", "a", "b"}, "", usage,
     "WARNING: garbage at the end of command line.\n", 0},
    {"unknown_option_wins_over_help", {"-h", "-x"}, "", "",
     "qcirfmt: invalid option -- 'x'\nERROR: processing options.\n" + usage, 100},
    {"long_option", {"--help"}, "", "", "qcirfmt: unrecognized option '--help'\nERROR: processing options.\n" + usage,
     100},
    {"verbosity_changes_nothing", {"-v", "-v", "-v", "in.qcir"}, and_gate, and_gate_qcir, "", 0},
    {"option_after_the_name", {"in.qcir", "-c"}, and_gate, and_gate_cnf, "", 0},
    {"grouped_options", {"-cn", "in.qcir"}, and_gate, and_gate_neg, "", 0},
    {"negation_without_qdimacs", {"-n", "in.qcir"}, and_gate, and_gate_qcir, "", 0},
    {"double_dash_makes_a_name", {"--", "-c"}, and_gate, "", "E: Can't read file -c\n", 100},
    {"three_names_one_warning", {"in.qcir", "missing1", "missing2"}, and_gate, and_gate_qcir,
     "WARNING: garbage at the end of command line.\n", 0},
    {"standard_input_without_a_name", {}, and_gate, and_gate_qcir, "", 0},
    {"standard_input_by_dash", {"-c", "-"}, and_gate, and_gate_cnf, "", 0},
    {"missing_file", {"missing.qcir"}, "", "", "E: Can't read file missing.qcir\n", 100},
    {"directory_as_file", {"."}, "", "", "E: Can't read file .\n", 100},

    // Scanner errors end the run with status 1 before any output.
    {"crlf_line_ends", {"in.qcir"}, "#QCIR-G14\r\noutput(x)\r\n", "", "Unrecognized token \r\n", 1},
    {"nul_byte", {"in.qcir"}, std::string("#QCIR-G14\nexists(x\0)\n", 21), "", "Unrecognized token \n", 1},
    {"high_byte", {"in.qcir"}, "#QCIR-G14\nexists(\xc3\xa9)\n", "", "Unrecognized token \xc3\n", 1},

    // Syntax: accepted forms.
    {"smallest_file", {"in.qcir"}, "#QCIR-G14\nexists(x)\noutput(x)\n", "#QCIR-G14\nexists( x)\noutput( x)\n", "", 0},
    {"leading_commas_comments_and_empty_lists", {"in.qcir"},
     "#QCIR-G14 7\n\n# comment\nfree(,a)\nexists(,x)\n\nEXISTS(y)\nforall()\noutput(-5)\n# c\n"
     "5 = or(,a,+b)\nb = exists(,z; a)\n\n",
     "#QCIR-G14\nfree( a)\nexists( x)\nexists( y)\nforall()\noutput(-5)\nb = exists( z; a)\n5 = or(  a, b)\n", "",
     0},

    // Syntax errors: the position is just past the offending token.
    {"empty_input", {"in.qcir"}, "", "", syntax_error("1:0"), 100},
    {"no_final_newline", {"in.qcir"}, "#QCIR-G14\noutput(x)", "", syntax_error("2:9"), 100},
    {"empty_first_line", {"in.qcir"}, "\n#QCIR-G14\noutput(x)\n", "", syntax_error("2:0"), 100},
    {"free_after_exists", {"in.qcir"}, "#QCIR-G14\nexists(x)\nfree(y)\noutput(x)\n", "", syntax_error("3:4"), 100},
    {"second_free", {"in.qcir"}, "#QCIR-G14\nfree(x)\nfree(y)\noutput(x)\n", "", syntax_error("3:4"), 100},
    {"gate_before_output", {"in.qcir"}, "#QCIR-G14\ng = and()\noutput(g)\n", "", syntax_error("2:1"), 100},
    {"empty_output", {"in.qcir"}, "#QCIR-G14\noutput()\n", "", syntax_error("2:8"), 100},
    {"two_outputs", {"in.qcir"}, "#QCIR-G14\noutput(x, y)\n", "", syntax_error("2:9"), 100},
    {"negated_block_variable", {"in.qcir"}, "#QCIR-G14\nexists(-a)\n", "", syntax_error("2:8"), 100},
    {"xor_with_one_operand", {"in.qcir"}, "#QCIR-G14\noutput(g)\ng = xor(a)\n", "", syntax_error("3:10"), 100},
    {"ite_with_two_operands", {"in.qcir"}, "#QCIR-G14\noutput(g)\ng = ite(a, b)\n", "", syntax_error("3:13"), 100},
    {"quantified_gate_without_body", {"in.qcir"}, "#QCIR-G14\noutput(g)\ng = exists(x)\n", "", syntax_error("3:13"),
     100},
    {"quantified_gate_with_two_bodies", {"in.qcir"}, "#QCIR-G14\noutput(g)\ng = exists(x; a, b)\n", "",
     syntax_error("3:16"), 100},
    {"trailing_comma", {"in.qcir"}, "#QCIR-G14\noutput(g)\ng = and(a,)\n", "", syntax_error("3:11"), 100},
    {"sign_pair", {"in.qcir"}, "#QCIR-G14\noutput(g)\ng = and(+-a)\n", "", syntax_error("3:10"), 100},
    {"two_commas", {"in.qcir"}, "#QCIR-G14\nexists(x,,y)\n", "", syntax_error("2:10"), 100},
    {"lone_comma", {"in.qcir"}, "#QCIR-G14\noutput(g)\ng = and(,)\n", "", syntax_error("3:10"), 100},
    {"two_statements_on_one_line", {"in.qcir"}, "#QCIR-G14\nexists(x) forall(y)\n", "", syntax_error("2:16"), 100},
    {"header_number_out_of_range", {"in.qcir"}, "#QCIR-G14 99999999999999999999\n", "", syntax_error("1:30"), 100},
    {"two_header_numbers", {"in.qcir"}, "#QCIR-G14 1 2\n", "", syntax_error("1:13"), 100},

    // Names: the position is just past the variable, or past the gate's ")".
    {"variable_declared_twice", {"in.qcir"}, "#QCIR-G14\nexists(x, y)\nforall(x)\n", "",
     "in.qcir:3:8: var redefinition 'x'\n", 100},
    {"bound_variable_used_before", {"in.qcir"}, "#QCIR-G14\noutput(g)\ng = and(z)\nh = forall(z; g)\n", "",
     "in.qcir:4:12: var redefinition 'z'\n", 100},
    {"gate_named_like_a_variable", {"in.qcir"}, "#QCIR-G14\nexists(x)\noutput(x)\nx = and()\n", "",
     "in.qcir:4:9: trying to define a variable 'x'\n", 100},
    {"gate_named_like_a_bound_variable", {"in.qcir"}, "#QCIR-G14\noutput(g)\ng = exists(z; a)\nz = or()\n", "",
     "in.qcir:4:8: trying to define a variable 'z'\n", 100},
    {"gate_defined_twice", {"in.qcir"}, "#QCIR-G14\noutput(g)\ng = and()\ng = and()\n", "",
     "in.qcir:4:9: gate redefinition 'g'\n", 100},
    {"names_differ_by_case", {"in.qcir"}, "#QCIR-G14\nexists(x, X)\noutput(X)\n", "#QCIR-G14\nexists( x,X)\noutput( X)\n",
     "", 0},

    // Numbered names are names like any other: a canonical numeral below
    // 2^31 ("0", "2147483647") beside names that only look like one ("00",
    // "01", "2147483648"), "-0" as a negated literal, gates used before
    // their definition. Ids: 1 1, 0 2, x1 3, 2147483647 4, 01 5, 5 6,
    // 2147483648 7, 00 8.
    {"numbered_names_qcir", {"in.qcir"}, numbered,
     "#QCIR-G14\nexists( 1,0,x1)\nforall( 2147483647,01)\noutput( 5)\n2147483648 = or(  x1,-2147483647, 01)\n"
     "00 = xor(  1, 0)\n5 = and(  1,-0, 2147483648, 00)\n",
     "", 0},
    {"numbered_names_qdimacs", {"-c", "in.qcir"}, numbered,
     "c m 1 1\nc m 2 0\nc m 3 x1\nc m 4 2147483647\nc m 5 01\np cnf 8 14\ne 1 2 3 0\na 4 5 0\ne 6 7 8 0\n-6 1 0\n"
     "-6 -2 0\n7 -3 0\n7 4 0\n7 -5 0\n-7 3 -4 5 0\n-6 7 0\n-1 -2 -8 0\n1 2 -8 0\n1 -2 8 0\n-1 2 8 0\n-6 8 0\n"
     "6 -1 2 -7 -8 0\n6 0\n",
     "", 0},
    {"numbered_variable_declared_twice", {"in.qcir"}, "#QCIR-G14\nexists(7)\nexists(8, 7)\noutput(7)\n", "",
     "in.qcir:3:11: var redefinition '7'\n", 100},
    {"numbered_gate_named_like_a_variable", {"in.qcir"}, "#QCIR-G14\nexists(3)\noutput(4)\n4 = and(3)\n3 = or(4)\n", "",
     "in.qcir:5:9: trying to define a variable '3'\n", 100},
    {"numbered_gate_defined_twice", {"in.qcir"}, "#QCIR-G14\noutput(0)\n0 = and()\n0 = or()\n", "",
     "in.qcir:4:8: gate redefinition '0'\n", 100},
    {"numbered_gate_in_a_cycle", {"-c", "in.qcir"}, "#QCIR-G14\nexists(3)\noutput(4)\n4 = and(-3, 12)\n12 = or(4)\n",
     "", "gate in a cycle: 4\n", 100},
    {"huge_number_undefined", {"-c", "in.qcir"}, "#QCIR-G14\nexists(3)\noutput(4)\n4 = and(-3, 999999999)\n", "",
     "gate undefined: 999999999\n", 100},

    // Ids in order of first appearance: x 1, y 2, g2 3, h 4, g1 5.
    {"id_order", {"-c", "in.qcir"},
     "#QCIR-G14\nexists(x, y)\noutput(g2)\ng1 = and(x, h)\ng2 = or(g1, -y)\nh = xor(x, y)\n",
     "c m 1 x\nc m 2 y\np cnf 5 11\ne 1 2 0\ne 3 4 5 0\n-5 1 0\n-1 -2 -4 0\n1 2 -4 0\n1 -2 4 0\n-1 2 4 0\n-5 4 0\n"
     "5 -1 -4 0\n3 -5 0\n3 2 0\n-3 5 -2 0\n3 0\n",
     "", 0},
};

// g1 ... g{count} = and(x), one per line.
inline std::string and_gates(int count) {
  // The caller must declare x first. A count of zero gives an empty string.
  std::string text;
  for (int i = 1; i <= count; ++i) text += "g" + std::to_string(i) + " = and(x)\n";
  // The text starts with the g of g1, which replace(0, 1, "h") relies on to rename that first gate
  // to h1. The g2 to g50 that follow it are redefinitions too, so that case also shows that the
  // earliest one, g70, is reported.
  return text;
}

// The reader resolves gates some statements after reading them; the error
// of a gate still comes before anything found in the lines after it, with
// the position where that gate's definition ended.
inline const std::string many_gates_then_redefinition =
    "#QCIR-G14\nexists(x)\noutput(g1)\n" + and_gates(100) + "g70 = or(x)\n" + and_gates(50).replace(0, 1, "h");
// Most rows hold two faults, and the gate's must win although the later one may be scanned first.
// In gate_error_before_crlf this changes the status as well: the carriage return alone would end
// with 1, the gate error ends with 100. The last row has a single fault: g99, defined two lines
// earlier, must already count as known when q tries to bind it.
inline const CliCase held_gate_cases[] = {
    {"gate_error_before_syntax_error", {"in.qcir"}, "#QCIR-G14\nexists(x)\noutput(g)\ng = and(x)\ng = or(x)\nh = and(x, .)\n",
     "", "in.qcir:5:9: gate redefinition 'g'\n", 100},
    {"gate_error_before_unrecognized_byte", {"in.qcir"}, "#QCIR-G14\nexists(x)\noutput(g)\ng = and(x)\nx = or(g)\n.\n",
     "", "in.qcir:5:9: trying to define a variable 'x'\n", 100},
    {"gate_error_before_crlf", {"-c", "in.qcir"}, "#QCIR-G14\nexists(x)\noutput(g)\ng = and(x)\nx = or(g)\r\n", "",
     "in.qcir:5:9: trying to define a variable 'x'\n", 100},
    {"gate_error_before_bound_variable", {"in.qcir"},
     "#QCIR-G14\nexists(x)\noutput(g)\ng = and(x)\nx = or(g)\nq = exists(g; x)\n", "",
     "in.qcir:5:9: trying to define a variable 'x'\n", 100},
    {"gate_error_before_missing_final_newline", {"in.qcir"}, "#QCIR-G14\nexists(x)\noutput(g)\ng = and(x)\ng = or(x)", "",
     "in.qcir:5:9: gate redefinition 'g'\n", 100},
    {"gate_error_before_second_output", {"in.qcir"}, "#QCIR-G14\nexists(x)\noutput(g)\ng = and(x)\ng = or(x)\noutput(g)\n",
     "", "in.qcir:5:9: gate redefinition 'g'\n", 100},
    {"gate_error_after_many_gates", {"in.qcir"}, many_gates_then_redefinition + ".\n", "",
     "in.qcir:104:11: gate redefinition 'g70'\n", 100},
    {"bound_variable_after_many_gates", {"in.qcir"},
     "#QCIR-G14\nexists(x)\noutput(g1)\n" + and_gates(100) + "q = forall(g99; x)\n", "",
     "in.qcir:104:14: var redefinition 'g99'\n", 100},
};

// Worked examples and writer edge cases, each run in the three modes.
struct WriterCase {
  // Shown by PrintTo, like the name of a CliCase.
  const char* name;
  // Must be valid in all three modes, as there is no field for an error text or a status. A
  // quantified gate that the output reaches belongs in a CliCase instead, since -c rejects it.
  std::string input;
  // Holds just the gates the output reaches, each after the gates it uses. In topological_order g3
  // is dropped because nothing leads to it; in gate_used_before_definition g4 moves ahead of g3.
  std::string qcir;  // default output
  // The variable count includes unreached gates, the clause count does not. In topological_order
  // g3 still has id 6 and a place in the last block, while the 8 clauses are 3 for g1, 4 for g2
  // and 1 for the output. The last block is written even when there are no gates, as "e 0".
  std::string cnf;   // -c
  // Differs from cnf in the prefix and the last clause: e and a blocks swap, empty ones included,
  // while a free block stays f and the gate block stays e.
  std::string neg;   // -c -n
};

// The writer simplifies nothing, and the texts depend on it. In blocks_and_empty_gates the
// repeated input a gives "-4 1 0" twice, the empty and gate becomes the unit clause "5 0" and the
// empty or gate "-6 0". And and or gates emit each short clause once that input is finished, so
// the clauses of an input gate can stand between them; xor and ite gates emit their four together
// after their inputs.
inline const WriterCase writer_cases[] = {
    {"and_gate", and_gate, and_gate_qcir, and_gate_cnf, and_gate_neg},
    {"topological_order",
     "#QCIR-G14\nforall(x1)\nexists(y1, y2)\noutput(-g2)\ng1 = and(x1, -y1)\ng2 = or(g1, y2, -g1)\ng3 = xor(y1, y2)\n",
     "#QCIR-G14\nforall( x1)\nexists( y1,y2)\noutput(-g2)\ng1 = and(  x1,-y1)\ng2 = or(  g1, y2,-g1)\n",
     "c m 1 x1\nc m 2 y1\nc m 3 y2\np cnf 6 8\na 1 0\ne 2 3 0\ne 4 5 6 0\n-5 1 0\n-5 -2 0\n5 -1 2 0\n4 -5 0\n4 -3 0\n"
     "4 5 0\n-4 5 3 -5 0\n-4 0\n",
     "c m 1 x1\nc m 2 y1\nc m 3 y2\np cnf 6 8\ne 1 0\na 2 3 0\ne 4 5 6 0\n-5 1 0\n-5 -2 0\n5 -1 2 0\n4 -5 0\n4 -3 0\n"
     "4 5 0\n-4 5 3 -5 0\n4 0\n"},
    {"gate_used_before_definition", "#QCIR-G14\nforall(x)\nexists(y)\noutput(g3)\ng3 = or(g4, y)\ng4 = and(x, -y)\n",
     "#QCIR-G14\nforall( x)\nexists( y)\noutput( g3)\ng4 = and(  x,-y)\ng3 = or(  g4, y)\n",
     "c m 1 x\nc m 2 y\np cnf 4 7\na 1 0\ne 2 0\ne 3 4 0\n-4 1 0\n-4 -2 0\n4 -1 2 0\n3 -4 0\n3 -2 0\n-3 4 2 0\n3 0\n",
     "c m 1 x\nc m 2 y\np cnf 4 7\ne 1 0\na 2 0\ne 3 4 0\n-4 1 0\n-4 -2 0\n4 -1 2 0\n3 -4 0\n3 -2 0\n-3 4 2 0\n-3 0\n"},
    {"output_is_a_negated_variable", "#QCIR-G14\nexists(x)\noutput(-x)\n", "#QCIR-G14\nexists( x)\noutput(-x)\n",
     "c m 1 x\np cnf 1 1\ne 1 0\ne 0\n-1 0\n", "c m 1 x\np cnf 1 1\na 1 0\ne 0\n1 0\n"},
    // Free and empty blocks, repeated inputs, empty and/or, an unreachable gate.
    {"blocks_and_empty_gates",
     "#QCIR-G14\nfree(a)\nexists()\nexists(b)\nforall(c)\noutput(top)\ntop = and(e0, o0, a, a, -u)\ne0 = and()\n"
     "o0 = or()\nu = xor(b, c)\ndead = ite(a, b, c)\n",
     "#QCIR-G14\nfree( a)\nexists()\nexists( b)\nforall( c)\noutput( top)\ne0 = and()\no0 = or()\nu = xor(  b, c)\n"
     "top = and(  e0, o0, a, a,-u)\n",
     "c m 1 a\nc m 2 b\nc m 3 c\np cnf 8 13\nf 1 0\ne 0\ne 2 0\na 3 0\ne 4 5 6 7 8 0\n5 0\n-4 5 0\n-6 0\n-4 6 0\n"
     "-4 1 0\n-4 1 0\n-2 -3 -7 0\n2 3 -7 0\n2 -3 7 0\n-2 3 7 0\n-4 -7 0\n4 -5 -6 -1 -1 7 0\n4 0\n",
     "c m 1 a\nc m 2 b\nc m 3 c\np cnf 8 13\nf 1 0\na 0\na 2 0\ne 3 0\ne 4 5 6 7 8 0\n5 0\n-4 5 0\n-6 0\n-4 6 0\n"
     "-4 1 0\n-4 1 0\n-2 -3 -7 0\n2 3 -7 0\n2 -3 7 0\n-2 3 7 0\n-4 -7 0\n4 -5 -6 -1 -1 7 0\n-4 0\n"},
    {"ite_and_shared_gate", "#QCIR-G14\nexists(c, t, e)\noutput(g)\ng = ite(c, s, -s)\ns = or(t, e)\n",
     "#QCIR-G14\nexists( c,t,e)\noutput( g)\ns = or(  t, e)\ng = ite(  c, s,-s)\n",
     "c m 1 c\nc m 2 t\nc m 3 e\np cnf 5 8\ne 1 2 3 0\ne 4 5 0\n5 -2 0\n5 -3 0\n-5 2 3 0\n-1 -5 4 0\n-1 5 -4 0\n"
     "1 5 4 0\n1 -5 -4 0\n4 0\n",
     "c m 1 c\nc m 2 t\nc m 3 e\np cnf 5 8\na 1 2 3 0\ne 4 5 0\n5 -2 0\n5 -3 0\n-5 2 3 0\n-1 -5 4 0\n-1 5 -4 0\n"
     "1 5 4 0\n1 -5 -4 0\n-4 0\n"},
};

// Quantified gates are written as gates by default and rejected in QDIMACS.
inline const CliCase quantified_gate_cases[] = {
    {"quantified_gates_written", {"in.qcir"},
     "#QCIR-G14\nexists(x)\noutput(n)\nh = exists(z1, z2; -g1)\ng1 = and(x, z1)\nn = forall(; h)\n",
     "#QCIR-G14\nexists( x)\noutput( n)\ng1 = and(  x, z1)\nh = exists( z1,z2;-g1)\nn = forall(; h)\n", "", 0},
    {"quantified_gate_rejected", {"-c", "in.qcir"},
     "#QCIR-G14\nexists(x)\noutput(g)\ng = and(x, n)\nn = forall(z; x)\n", "", "non-prenex not supportedn\n", 100},
    {"unreachable_quantified_gate", {"-c", "in.qcir"}, "#QCIR-G14\nexists(x)\noutput(x)\nn = forall(z; x)\n",
     "c m 1 x\nc m 2 z\np cnf 3 1\ne 1 0\ne 3 0\n1 0\n", "", 0},
};

// Faults in the gate graph are found only where the output reaches them.
inline const CliCase traversal_cases[] = {
    {"cycle_keeps_earlier_lines", {"in.qcir"}, "#QCIR-G14\nexists(x)\noutput(g1)\ng1 = and(x, g2)\ng2 = or(-g1)\n",
     "#QCIR-G14\nexists( x)\noutput( g1)\n", "gate in a cycle: g1\n", 100},
    {"cycle_before_any_qdimacs", {"-c", "in.qcir"}, "#QCIR-G14\nexists(x)\noutput(g1)\ng1 = and(x, g2)\ng2 = or(-g1)\n",
     "", "gate in a cycle: g1\n", 100},
    {"gate_uses_itself", {"-c", "in.qcir"}, "#QCIR-G14\noutput(g)\ng = and(g)\n", "", "gate in a cycle: g\n", 100},
    {"undefined_after_finished_gates", {"in.qcir"},
     "#QCIR-G14\nexists(x)\noutput(g1)\ng1 = and(g2, g3)\ng2 = and(x)\ng3 = or(missing)\n",
     "#QCIR-G14\nexists( x)\noutput( g1)\ng2 = and(  x)\n", "gate undefined: missing\n", 100},
    {"undeclared_variable", {"-c", "in.qcir"}, "#QCIR-G14\nexists(x)\noutput(g)\ng = and(x, v)\n", "",
     "gate undefined: v\n", 100},
    {"undefined_output", {"in.qcir"}, "#QCIR-G14\noutput(x)\n", "#QCIR-G14\noutput( x)\n", "gate undefined: x\n",
     100},
    {"unreachable_faults_ignored", {"-c", "in.qcir"},
     "#QCIR-G14\nexists(x)\noutput(x)\na = and(b)\nb = and(a)\nc = and(nowhere)\n",
     "c m 1 x\np cnf 5 1\ne 1 0\ne 2 3 4 5 0\n1 0\n", "", 0},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of CliCase.
// Without it a failing case would be shown as raw bytes instead of its name.
inline void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }
// A separate overload because the two case types are unrelated; the same namespace rule applies.
inline void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

}  // namespace cli_table
