// qcirfmt-folder's command line: short options first, as getopts reads
// them (clustered, with their value attached or in the next argument), up
// to "--" or the first other argument; then the two folders.
#include "folder/command_line.hpp"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char folder_usage[] =
    "usage: qcirfmt-folder [-c [-n]] [-f] [-r] [-j JOBS] [-x] [-S SSHLOGIN]... [-L SSHLOGINFILE] "
    "[--shard K/N] INPUT_FOLDER OUTPUT_FOLDER\n";

namespace {

[[noreturn]] void usage() {
  std::fputs(folder_usage, stderr);
  std::exit(2);
}

// A number of decimal digits without a leading zero, at most limit; 0 when
// the text is none.
unsigned long positive(const std::string& text, unsigned long limit) {
  // At most nine digits keep the value below 1000000000, which fits even a 32-bit unsigned long,
  // so the loop cannot overflow. A plain "0" fails the leading-zero test, which leaves 0 free as
  // the answer for bad text.
  if (text.empty() || text.size() > 9 || text[0] == '0') return 0;
  unsigned long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  return value <= limit ? value : 0;
}

// Splits at the first slash: "2/8" gives shard 2 and shards 8. In "2/8/1" the second part is
// "8/1", whose slash is no digit, so it counts as 0 and is refused, as a missing slash is.
void set_shard(const std::string& text, FolderOptions& options) {
  const std::size_t slash = text.find('/');
  const unsigned long k = slash == std::string::npos ? 0 : positive(text.substr(0, slash), 1000000);
  const unsigned long n = slash == std::string::npos ? 0 : positive(text.substr(slash + 1), 1000000);
  if (k == 0 || n == 0 || k > n) refuse("--shard wants K/N with 1 <= K <= N, not '" + text + "'");
  options.shard = static_cast<unsigned>(k);
  options.shards = static_cast<unsigned>(n);
}

void set_login_file(const std::string& file, FolderOptions& options) {
  // realpath allocates the resolved path, which is freed below once options holds its copy; null
  // covers both an unreadable file and a path that does not resolve.
  char* absolute = access(file.c_str(), R_OK) == 0 ? realpath(file.c_str(), nullptr) : nullptr;
  if (absolute == nullptr) refuse("cannot read the sshlogin file " + file);
  options.login_file = absolute;
  std::free(absolute);
}

// One option letter with its value, if it takes one.
void set_option(char letter, const std::string& value, FolderOptions& options) {
  switch (letter) {
    case 'c': options.qdimacs = true; break;
    case 'n': options.negated = true; break;
    case 'f': options.force = true; break;
    case 'r': options.repair = true; break;
    case 'x': options.no_parallel = true; break;
    case 'j':
      options.jobs = static_cast<unsigned>(positive(value, 100000));
      if (options.jobs == 0) refuse("-j wants a positive number, not '" + value + "'");
      break;
    case 'S': options.logins.push_back(value); break;
    case 'L': set_login_file(value, options); break;
    // Unknown letters end up here with an empty value, because takes_value denies them.
    default: usage();
  }
}

// Must name exactly the letters whose case in set_option uses the value: one left out here would
// be handled as a flag and get an empty string.
bool takes_value(char letter) { return letter == 'j' || letter == 'S' || letter == 'L'; }

}  // namespace

void refuse(const std::string& message) {
  std::fprintf(stderr, "qcirfmt-folder: %s\n", message.c_str());
  std::exit(2);
}

std::string FolderOptions::ending() const {
  if (!qdimacs) return "qcir";
  return negated ? "neg.qdimacs" : "qdimacs";
}

void parse_command_line(int argc, char** argv, FolderOptions& options) {
  int i = 1;
  for (; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") {
      ++i;
      break;
    }
    if (word == "--shard" || word.compare(0, 8, "--shard=") == 0) {
      // The next argument is fetched with ++i below, so a "--shard" in last place has to end the
      // run first: argv[argc] is a null pointer.
      if (word.size() == 7 && i + 1 == argc) usage();
      set_shard(word.size() == 7 ? argv[++i] : word.substr(8), options);
      continue;
    }
    if (word == "--report-lines") {
      options.report_lines = true;
      continue;
    }
    if (word.compare(0, 10, "--run-tag=") == 0) {
      options.run_tag = word.substr(10);
      continue;
    }
    if (word.size() < 2 || word[0] != '-' || word[1] == '-') {
      if (word.size() >= 2 && word[1] == '-') usage();
      break;
    }
    // Walks a cluster: "-cnj4" sets c and n, then hands "4" to j, while "-cnj 4" takes the 4 from
    // the next argument.
    for (std::size_t at = 1; at < word.size(); ++at) {
      const char letter = word[at];
      if (!takes_value(letter)) {
        set_option(letter, "", options);
        continue;
      }
      if (at + 1 < word.size()) set_option(letter, word.substr(at + 1), options);
      else if (i + 1 < argc) set_option(letter, argv[++i], options);
      else usage();
      // The value used up the rest of the word, so its characters must not be read as letters.
      break;
    }
  }
  // Options are no longer looked for at this point, so "in out -c" leaves three arguments and ends
  // with the usage.
  if (argc - i != 2) usage();
  options.input = argv[i];
  options.output = argv[i + 1];
  if (options.input.empty() || options.output.empty()) refuse("a folder's name is empty");
}
