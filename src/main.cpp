// qcirfmt: reads one QCIR-G14 file and writes it as topologically ordered
// QCIR-G14, or as QDIMACS with -c (negated with -n).
#include <iostream>
#include <new>
#include <string>

#include "Options.hpp"
#include "failure.hpp"
#include "formula.hpp"
#include "output.hpp"
#include "qcir_parse.hpp"
#include "writers.hpp"

namespace {

// The conversion run: read the whole input, then run one writer over it.
// The formula dies with the process, which ends without running its
// destructor: freeing it would only cost time.
[[noreturn]] void convert(const Options& options) {
  QFla& qfla = *new QFla();
  read_qcir(qfla, options.filenames.empty() ? std::string("-") : options.filenames.front());
  std::ostream& out = standard_output();
  if (options.qdimacs != 0) {
    CNFPrint writer(qfla, options.negation != 0, out, false, true);
    writer.print();
  } else {
    TopoPrint writer(qfla, out);
    writer.print();
  }
  exit_after_output(0);
}

}  // namespace

int main(int argc, char** argv) {
  Options options{};
  if (!options.parse(argc, argv)) {
    std::cerr << "ERROR: processing options." << std::endl;
    print_usage(options, std::cerr);
    return 100;
  }
  if (options.filenames.size() >= 2) warn("WARNING: garbage at the end of command line.");
  try {
    if (options.help != 0) {
      print_usage(options, standard_output());
      finish_output();
      return 0;
    }
    convert(options);
  } catch (const Failure& failure) {
    fail(failure.status, failure.message);
  } catch (const std::bad_alloc&) {
    fail(100, "E: out of memory");
  }
}
