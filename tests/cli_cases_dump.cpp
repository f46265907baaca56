// Prints the command-line cases of cli_cases.hpp as JSON lines, one case a
// line, for the tests of the Python module:
//   {"name": ..., "args": [...], "input": ..., "out": ..., "err": ..., "status": N}
// A string's bytes other than printable ASCII are written as \u00XX, so that
// each string's characters are its bytes (Python: .encode("latin-1")). The
// writer cases come as their three command lines, as cli_cases_test runs them.
#include <cstdio>
#include <string>
#include <vector>

#include "cli_cases.hpp"

namespace {

using namespace cli_table;

void put_string(const std::string& text) {
  std::putchar('"');
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\')
      std::printf("\\%c", byte);
    else if (byte < 0x20 || byte >= 0x7f)
      std::printf("\\u%04x", byte);
    else
      std::putchar(byte);
  }
  std::putchar('"');
}

void put_case(const std::string& suite, const std::string& name, const std::vector<std::string>& args,
              const std::string& input, const std::string& out, const std::string& err, int status) {
  std::printf("{\"name\": ");
  put_string(suite + "/" + name);
  std::printf(", \"args\": [");
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) std::printf(", ");
    put_string(args[i]);
  }
  std::printf("], \"input\": ");
  put_string(input);
  std::printf(", \"out\": ");
  put_string(out);
  std::printf(", \"err\": ");
  put_string(err);
  std::printf(", \"status\": %d}\n", status);
}

template <std::size_t N>
void put_cases(const char* suite, const CliCase (&cases)[N]) {
  for (const CliCase& c : cases) put_case(suite, c.name, c.args, c.input, c.out, c.err, c.status);
}

}  // namespace

int main() {
  put_cases("CommandLineAndReader", cli_cases);
  put_cases("QuantifiedGates", quantified_gate_cases);
  put_cases("Traversal", traversal_cases);
  put_cases("HeldBackGates", held_gate_cases);
  for (const WriterCase& c : writer_cases) {
    put_case("Writers", c.name, {"in.qcir"}, c.input, c.qcir, "", 0);
    put_case("Writers", std::string(c.name) + "_cnf", {"-c", "in.qcir"}, c.input, c.cnf, "", 0);
    put_case("Writers", std::string(c.name) + "_neg", {"-c", "-n", "in.qcir"}, c.input, c.neg, "", 0);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
