#include "Options.hpp"

#include <getopt.h>

namespace {
// No long options: every "--name" is reported by getopt_long as unrecognised.
const struct option long_options[] = {{nullptr, 0, nullptr, 0}};

// Makes getopt_long start afresh, so that parse works more than once: the
// BSDs and macOS document optreset for this, glibc re-initialises in full
// when optind is 0.
void restart_getopt() {
#if defined(QCIRFMT_HAVE_OPTRESET)
  optreset = 1;
  optind = 1;
#else
  optind = 0;
#endif
}

}  // namespace

bool Options::parse(int argc, char** argv) {
  bool result = true;
  restart_getopt();
  for (;;) {
    int index = 0;
    const int c = getopt_long(argc, argv, "vhcn", long_options, &index);
    if (c == -1) break;
    switch (c) {
      case 'v': ++verbosity; break;
      case 'h': ++help; break;
      case 'c': ++qdimacs; break;
      case 'n': ++negation; break;
      case '?': result = false; break;
      default: break;
    }
  }
  for (int i = optind; i < argc; ++i) filenames.emplace_back(argv[i]);
  return result;
}

std::ostream& Options::print(std::ostream& out) const {
  out << " -v " << "    " << " verbosity level " << std::endl;
  out << " -h " << "    " << " print help " << std::endl;
  out << " -c " << "    " << " produce QDIMACS " << std::endl;
  out << " -n " << "    " << " negate when producing QDIMACS " << std::endl;
  return out;
}

void print_usage(const Options& options, std::ostream& out) {
  out << "USAGE: [OPTIONS] [FILENAME]" << std::endl;
  options.print(out);
}
