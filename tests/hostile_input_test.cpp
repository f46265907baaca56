// Hostile inputs through the real program: bytes that start no token, random
// bytes, broken gzip data, names that are no readable file, lines of 100 MB,
// a million lines, and output that cannot be delivered. Every failure must be
// one line on standard error with its status, and nothing on standard output
// when the input was never read to its end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "run_program.hpp"

namespace {

const std::string qcirfmt = QCIRFMT_PATH;

const std::string and_gate = "#QCIR-G14\nexists(x, y)\noutput(g)\ng = and(x, -y)\n";
const std::string and_gate_qcir = "#QCIR-G14\nexists( x,y)\noutput( g)\ng = and(  x,-y)\n";

// A fresh temporary directory, removed with everything in it at the end of
// the test, so that inputs of hundreds of megabytes never outlive it.
class TempDir {
 public:
  TempDir() : path_(make_temp_dir()) {}
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The path of a file in the directory, written with data.
  std::string file(const std::string& name, const std::string& data) const {
    const std::string path = path_ + "/" + name;
    write_file(path, data);
    return path;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Where two texts first differ, with some bytes of each from there on; empty
// if they are equal. Keeps failure messages short when outputs are huge.
std::string first_difference(const std::string& actual, const std::string& expected) {
  if (actual == expected) return "";
  std::size_t at = 0, line = 1;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
    if (actual[at] == '\n') ++line;
    ++at;
  }
  const std::size_t from = at < 20 ? 0 : at - 20;
  return "line " + std::to_string(line) + ", byte " + std::to_string(at) + " of " + std::to_string(actual.size()) +
         " (expected " + std::to_string(expected.size()) + "): got " +
         testing::PrintToString(actual.substr(std::min(from, actual.size()), 60)) + ", expected " +
         testing::PrintToString(expected.substr(std::min(from, expected.size()), 60));
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

std::size_t count_lines(const std::string& text) {
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

std::string unrecognized(char byte) {
  // A NUL ends the C string the message is built from.
  return "Unrecognized token " + (byte == '\0' ? std::string() : std::string(1, byte)) + "\n";
}

const std::string read_error_prefix = "E: Can't read file ";

// ---------------------------------------------------------------------------
// Bytes that start no token

struct ScannerState {
  const char* name;
  std::string before;  // input up to the byte under test
  std::string after;   // input after it
  std::string starts;  // the bytes that do start a token in this state
};

// Each byte value that starts no token, in the header line and in the body,
// ends the run with that byte (nothing for NUL) and status 1.
TEST(UnrecognizedBytes, EveryByteThatStartsNoTokenIsReportedAlone) {
  const std::string digits = "0123456789";
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const ScannerState states[] = {
      {"header", "#QCIR-G14 ", "\nexists(x)\noutput(x)\n", digits + "+- \t\n"},
      {"body", "#QCIR-G14\nexists(x)\noutput(x", ")\n", letters + digits + "_!?()=,;+- \t\n"},
  };
  for (const auto& state : states) {
    int rejected = 0;
    for (int value = 0; value < 256; ++value) {
      const char byte = static_cast<char>(value);
      if (state.starts.find(byte) != std::string::npos) continue;
      SCOPED_TRACE(std::string(state.name) + ", byte " + std::to_string(value));
      RunOptions options;
      options.stdin_data = state.before + byte + state.after;
      const RunResult result = run_program(qcirfmt, {}, options);
      EXPECT_EQ(result.err, unrecognized(byte));
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.out, "");
      ++rejected;
    }
    // Carriage return, NUL, '.', '#' and all of 0x80..0xFF are among them.
    EXPECT_EQ(rejected, 256 - static_cast<int>(state.starts.size())) << state.name;
  }
}

struct BadByteCase {
  const char* name;
  std::string input;
  char byte;
};

// Where such a byte sits does not matter: the first one found is reported.
TEST(UnrecognizedBytes, FirstOffendingByteWherever) {
  const BadByteCase cases[] = {
      {"crlf_file", "#QCIR-G14\r\nexists(x, y)\r\noutput(g)\r\ng = and(x, -y)\r\n", '\r'},
      {"crlf_after_the_header", "#QCIR-G14\nexists(x, y)\r\noutput(g)\r\n", '\r'},
      {"utf8_byte_order_mark", "\xef\xbb\xbf" + and_gate, '\xef'},
      {"nul_first", std::string(1, '\0') + and_gate, '\0'},
      {"nul_between_tokens", std::string("#QCIR-G14\nexists(x,") + '\0' + " y)\noutput(x)\n", '\0'},
      {"high_byte_in_a_gate", "#QCIR-G14\nexists(x)\noutput(g)\ng = and(x\xc3\xa9)\n", '\xc3'},
      {"dot_in_a_name", "#QCIR-G14\nexists(x.1)\noutput(x)\n", '.'},
      {"hash_mid_line", "#QCIR-G14\nexists(x) # not a comment\noutput(x)\n", '#'},
      {"last_byte_of_the_file", and_gate + "\x7f", '\x7f'},
      {"before_a_syntax_error", "#QCIR-G14\noutput(\xff)\n", '\xff'},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = run_program(qcirfmt, {dir.file(c.name, c.input)});
    EXPECT_EQ(result.err, unrecognized(c.byte));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
  }
}

// ---------------------------------------------------------------------------
// Random bytes

// Whatever the bytes, the run ends with one message of the scanner or the
// parser and its status: no signal, no second line, no output.
TEST(RandomBytes, OneMessageAndNoOutput) {
  // Random bytes from the start, and after a valid header and prefix so that
  // the body scanner and the statement rules see them.
  const std::string leads[] = {"", "#QCIR-G14\nexists(x, y)\nforall(z)\n"};
  TempDir dir;
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    std::mt19937 random(seed);
    for (const auto& lead : leads) {
      std::string input = lead;
      for (int i = 0; i < 4096; ++i) input += static_cast<char>(random() & 0xff);
      // Odd seeds come through a named file, even ones on standard input.
      const bool named = seed % 2 == 1;
      const std::string name = named ? dir.file("random" + std::to_string(seed), input) : "-";
      RunOptions options;
      if (!named) options.stdin_data = input;
      SCOPED_TRACE("seed " + std::to_string(seed) + (lead.empty() ? "" : " after a header"));
      const RunResult result = run_program(qcirfmt, {name}, options);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(count_lines(result.err), 1u) << result.err;
      ASSERT_FALSE(result.err.empty());
      EXPECT_EQ(result.err.back(), '\n');
      if (result.status == 1) {
        EXPECT_EQ(result.err.rfind("Unrecognized token ", 0), 0u) << result.err;
        EXPECT_LE(result.err.size(), std::string("Unrecognized token x\n").size()) << result.err;
      } else {
        EXPECT_EQ(result.status, 100) << result.err;
        EXPECT_EQ(result.err.rfind(name + ":", 0), 0u) << result.err;
        const std::string tail = ": syntax error\n";
        EXPECT_TRUE(result.err.size() > tail.size() &&
                    result.err.compare(result.err.size() - tail.size(), tail.size(), tail) == 0)
            << result.err;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Gzip data that is broken, and names that are no readable file

// The bytes of a gzip file with the header kept and the rest replaced.
std::string with_body(const std::string& packed, const std::string& body) { return packed.substr(0, 10) + body; }

std::string flip_byte(std::string data, std::size_t at) {
  data[at] = static_cast<char>(data[at] ^ 0x01);
  return data;
}

std::string random_bytes(std::uint32_t seed, std::size_t n) {
  std::mt19937 random(seed);
  std::string bytes;
  for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>(random() & 0xff);
  return bytes;
}

// n alternating exists and forall blocks of one variable each, then an or
// gate over the first and the negated last variable as the output.
std::string blocks_input(int n) {
  std::string text = "#QCIR-G14\n";
  text.reserve(static_cast<std::size_t>(n) * 20);
  for (int i = 1; i <= n; ++i) text += (i % 2 == 1 ? "exists(x" : "forall(x") + std::to_string(i) + ")\n";
  text += "output(g)\ng = or(x1, -x" + std::to_string(n) + ")\n";
  return text;
}

std::string blocks_qcir(int n) {
  std::string text = "#QCIR-G14\n";
  text.reserve(static_cast<std::size_t>(n) * 20);
  for (int i = 1; i <= n; ++i) text += (i % 2 == 1 ? "exists( x" : "forall( x") + std::to_string(i) + ")\n";
  text += "output( g)\ng = or(  x1,-x" + std::to_string(n) + ")\n";
  return text;
}

// Variables get ids 1..n in order, the gate n + 1. Negation swaps the block
// letters and the sign of the output clause; the gate block stays existential.
std::string blocks_qdimacs(int n, bool negate) {
  const std::string g = std::to_string(n + 1), last = std::to_string(n);
  std::string text;
  text.reserve(static_cast<std::size_t>(n) * 30);
  for (int i = 1; i <= n; ++i) text += "c m " + std::to_string(i) + " x" + std::to_string(i) + "\n";
  text += "p cnf " + g + " 4\n";
  for (int i = 1; i <= n; ++i) text += ((i % 2 == 1) != negate ? "e " : "a ") + std::to_string(i) + " 0\n";
  text += "e " + g + " 0\n";
  text += g + " -1 0\n" + g + " " + last + " 0\n-" + g + " 1 -" + last + " 0\n";
  text += (negate ? "-" : "") + g + " 0\n";
  return text;
}

// A chain of n and gates of width inputs each, over the gate before and the
// one variable: a few lines of header, then megabytes of clauses.
std::string wide_chain_input(int n, int width) {
  std::string inputs;
  for (int i = 1; i < width; ++i) inputs += i % 2 == 1 ? ", -x" : ", x";
  std::string text = "#QCIR-G14\nexists(x)\noutput(g" + std::to_string(n) + ")\ng1 = and(x" + inputs + ")\n";
  for (int i = 2; i <= n; ++i) text += "g" + std::to_string(i) + " = and(g" + std::to_string(i - 1) + inputs + ")\n";
  return text;
}

struct Damage {
  const char* name;
  std::string (*apply)(const std::string& packed);
};

const Damage damages[] = {
    // Bit 0 set and block type 3, which does not exist: fails at the first block.
    {"reserved_block_type", [](const std::string& p) { return with_body(p, std::string(64, '\xff')); }},
    // Bits 1-2 clear: a stored block whose length and its complement disagree.
    {"stored_block_bad_length", [](const std::string& p) { return with_body(p, std::string(64, '\0')); }},
    {"random_body_1", [](const std::string& p) { return with_body(p, random_bytes(1, 4096)); }},
    {"random_body_2", [](const std::string& p) { return with_body(p, random_bytes(2, 4096)); }},
    {"random_body_3", [](const std::string& p) { return with_body(p, random_bytes(3, 4096)); }},
    {"wrong_checksum", [](const std::string& p) { return flip_byte(p, p.size() - 8); }},
    {"wrong_length", [](const std::string& p) { return flip_byte(p, p.size() - 1); }},
    {"magic_only", [](const std::string& p) { return p.substr(0, 2); }},
    {"cut_in_the_header", [](const std::string& p) { return p.substr(0, 5); }},
    {"header_only", [](const std::string& p) { return p.substr(0, 10); }},
    {"first_half", [](const std::string& p) { return p.substr(0, p.size() / 2); }},
    {"no_trailer", [](const std::string& p) { return p.substr(0, p.size() - 8); }},
    {"last_byte_missing", [](const std::string& p) { return p.substr(0, p.size() - 1); }},
};

// Broken gzip data is a read error, whether it is found in the first block
// read or after many megabytes were scanned.
TEST(BrokenGzip, EveryDamageIsAReadError) {
  struct Content {
    const char* name;
    std::string text;
    std::string qcir;
  };
  const Content contents[] = {
      {"small", and_gate, and_gate_qcir},
      {"large", blocks_input(200000), blocks_qcir(200000)},
  };
  TempDir dir;
  for (const auto& content : contents) {
    const std::string packed = gzip(content.text);
    {
      // The intact file converts, so any failure below is the damage's.
      SCOPED_TRACE(std::string(content.name) + " intact");
      const RunResult result = run_program(qcirfmt, {dir.file("intact.gz", packed)});
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(first_difference(result.out, content.qcir), "");
    }
    for (const auto& damage : damages) {
      SCOPED_TRACE(std::string(content.name) + " " + damage.name);
      const std::string path = dir.file(std::string(damage.name) + ".gz", damage.apply(packed));
      const RunResult result = run_program(qcirfmt, {path});
      EXPECT_EQ(result.err, read_error_prefix + path + "\n");
      EXPECT_EQ(result.status, 100);
      EXPECT_EQ(result.out, "");
    }
  }
}

TEST(UnreadableName, ReadErrorWithTheName) {
  TempDir dir;
  const std::string names[] = {
      dir.path() + "/missing.qcir",
      dir.path() + "/missing_dir/in.qcir",
      dir.path(),
      dir.path() + "/",
      ".",
  };
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    for (const auto& mode : {std::vector<std::string>{}, std::vector<std::string>{"-c"}}) {
      std::vector<std::string> args = mode;
      args.push_back(name);
      RunOptions options;
      options.stdin_data = and_gate;  // never read: a name was given
      const RunResult result = run_program(qcirfmt, args, options);
      EXPECT_EQ(result.err, read_error_prefix + name + "\n");
      EXPECT_EQ(result.status, 100);
      EXPECT_EQ(result.out, "");
    }
  }
}

// ---------------------------------------------------------------------------
// Lines of 100 MB

constexpr std::size_t huge = std::size_t{100} << 20;

// 100 MB of name bytes, every one of them used.
std::string huge_name() {
  const std::string bytes = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_!?";
  std::string name;
  name.reserve(huge);
  while (name.size() + bytes.size() <= huge) name += bytes;
  name.append(bytes, 0, huge - name.size());
  return name;
}

// One token of 100 MB must be scanned in time linear in its size; a scanner
// that rescans the unfinished token on every refill would take hours here.
TEST(HugeLine, NameOf100MegabytesInBothModes) {
  TempDir dir;
  std::string name = huge_name();
  const std::string path = dir.file("name.qcir", "#QCIR-G14\nexists(" + name + ")\noutput(" + name + ")\n");
  {
    const RunResult result = run_program(qcirfmt, {path});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(first_difference(result.out, "#QCIR-G14\nexists( " + name + ")\noutput( " + name + ")\n"), "");
  }
  {
    const RunResult result = run_program(qcirfmt, {"-c", path});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(first_difference(result.out, "c m 1 " + name + "\np cnf 1 1\ne 1 0\ne 0\n1 0\n"), "");
  }
}

// A comment line and a run of blanks of 100 MB are single lexemes too; they
// leave no trace in the output.
TEST(HugeLine, CommentAndBlanksOf100Megabytes) {
  std::string comment = huge_name();
  for (char& c : comment)
    if (c == '!') c = ' ';
  std::string blanks;
  blanks.reserve(huge);
  while (blanks.size() < huge) blanks += " \t";
  struct Case {
    const char* name;
    std::string input;
    std::string out;
  };
  const Case cases[] = {
      {"comment", "#QCIR-G14\n#" + comment + "\nexists(x)\noutput(x)\n", "#QCIR-G14\nexists( x)\noutput( x)\n"},
      {"comment_ends_the_file", "#QCIR-G14\nexists(x)\noutput(x)\n#" + comment,
       "#QCIR-G14\nexists( x)\noutput( x)\n"},
      {"blanks", "#QCIR-G14\nexists(x," + blanks + "y)\noutput(x)\n", "#QCIR-G14\nexists( x,y)\noutput( x)\n"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = run_program(qcirfmt, {dir.file(std::string(c.name) + ".qcir", c.input)});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(first_difference(result.out, c.out), "");
  }
}

// Positions past a 100 MB line are still exact.
TEST(HugeLine, ErrorPositionAfterIt) {
  TempDir dir;
  const std::string name = huge_name();
  const std::string path = dir.file("error.qcir", "#QCIR-G14\nexists(" + name + "))\noutput(x)\n");
  const RunResult result = run_program(qcirfmt, {path});
  // Just past the second ")": "exists(" + name + "))".
  EXPECT_EQ(result.err, path + ":2:" + std::to_string(7 + huge + 2) + ": syntax error\n");
  EXPECT_EQ(result.status, 100);
  EXPECT_EQ(result.out, "");
}

// ---------------------------------------------------------------------------
// A million lines

constexpr int million = 1000000;

TEST(MillionBlocks, ConvertedInBothModes) {
  TempDir dir;
  const std::string path = dir.file("blocks.qcir", blocks_input(million));
  struct Mode {
    std::vector<std::string> args;
    std::string expected;
  };
  const Mode modes[] = {
      {{path}, blocks_qcir(million)},
      {{"-c", path}, blocks_qdimacs(million, false)},
      {{"-c", "-n", path}, blocks_qdimacs(million, true)},
  };
  for (const auto& mode : modes) {
    SCOPED_TRACE(joined(mode.args));
    const RunResult result = run_program(qcirfmt, mode.args);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(count_lines(result.out), count_lines(mode.expected));
    EXPECT_EQ(first_difference(result.out, mode.expected), "");
  }
}

// Lines are counted exactly over a million of them.
TEST(MillionBlocks, ErrorOnTheLastLine) {
  TempDir dir;
  const std::string path = dir.file("blocks.qcir", blocks_input(million) + "h = and(x1))\n");
  const RunResult result = run_program(qcirfmt, {path});
  // Header, a million blocks, output, one gate, then the bad line.
  EXPECT_EQ(result.err, path + ":" + std::to_string(million + 4) + ":12: syntax error\n");
  EXPECT_EQ(result.status, 100);
  EXPECT_EQ(result.out, "");
}

// ---------------------------------------------------------------------------
// Output that cannot be delivered

const std::vector<std::string> modes[] = {{}, {"-c"}, {"-c", "-n"}};

// A full device is reported once, whether the failed write is the last one at
// the end of the run or one during the conversion, in the header or among
// the gate lines and clauses.
TEST(UndeliverableOutput, FullDeviceIsReported) {
  TempDir dir;
  const std::string inputs[] = {dir.file("small.qcir", and_gate), dir.file("large.qcir", blocks_input(200000)),
                                dir.file("chain.qcir", wide_chain_input(50, 20000))};
  for (const auto& input : inputs) {
    for (const auto& mode : modes) {
      std::vector<std::string> args = mode;
      args.push_back(input);
      SCOPED_TRACE(joined(args));
      RunOptions options;
      options.stdout_path = "/dev/full";
      const RunResult result = run_program(qcirfmt, args, options);
      EXPECT_EQ(result.err, "E: Can't write to standard output: " + std::string(std::strerror(ENOSPC)) + "\n");
      EXPECT_EQ(result.status, 100);
    }
  }
}

struct PipeRun {
  std::string head;  // what was read before the pipe was closed
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

constexpr std::size_t head_size = 4096;

// Runs the program with standard output into a pipe whose reader takes the
// first head_size bytes and then closes its end, as `| head -c` does.
PipeRun run_into_closed_pipe(const std::vector<std::string>& args, bool ignore_sigpipe, const TempDir& dir) {
  const std::string err_path = dir.path() + "/stderr";
  std::vector<std::string> words = {"qcirfmt"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int fds[2];
  // pipe and fcntl rather than pipe2, which macOS lacks; nothing else runs
  // meanwhile that could start a program and inherit the pipe.
  if (pipe(fds) != 0 || fcntl(fds[0], F_SETFD, FD_CLOEXEC) != 0 || fcntl(fds[1], F_SETFD, FD_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return {};
  }
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    struct sigaction action {};
    action.sa_handler = ignore_sigpipe ? SIG_IGN : SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipe_signal, nullptr);
    const int in = open("/dev/null", O_RDONLY);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(fds[1], 1) < 0 || dup2(err, 2) < 0) _exit(126);
    execv(qcirfmt.c_str(), argv.data());
    _exit(127);
  }
  close(fds[1]);
  PipeRun run;
  char buffer[512];
  while (run.head.size() < head_size) {
    const ssize_t n = read(fds[0], buffer, std::min(sizeof buffer, head_size - run.head.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.head.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  run.err = read_file(err_path);
  return run;
}

// Run with args into a pipe closed after head_size bytes, with SIGPIPE
// default and ignored: the reader got the start of expected, and the run
// ended by SIGPIPE without a message.
void expect_sigpipe_after_head(const std::vector<std::string>& args, const std::string& expected,
                               const TempDir& dir) {
  for (const bool ignore_sigpipe : {false, true}) {
    SCOPED_TRACE(joined(args) + (ignore_sigpipe ? ", SIGPIPE ignored" : ", SIGPIPE default"));
    const PipeRun run = run_into_closed_pipe(args, ignore_sigpipe, dir);
    EXPECT_EQ(run.head, expected.substr(0, head_size));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 128 + SIGPIPE);
  }
}

// A reader that goes away ends the run as it ends any filter: by SIGPIPE,
// silently, also when the program was started with SIGPIPE ignored.
TEST(UndeliverableOutput, ClosedPipeEndsTheRunBySigpipe) {
  TempDir dir;
  // Megabytes of output in every mode: far more than the pipe and the
  // program's own buffer hold, so writes go on after the reader has left.
  const int n = 200000;
  const std::string input = dir.file("large.qcir", blocks_input(n));
  const std::string expected[] = {blocks_qcir(n), blocks_qdimacs(n, false), blocks_qdimacs(n, true)};
  for (std::size_t m = 0; m < std::size(modes); ++m) {
    std::vector<std::string> args = modes[m];
    args.push_back(input);
    expect_sigpipe_after_head(args, expected[m], dir);
  }
}

// The same when the reader leaves in the middle of the gate lines or the
// clauses: what it read is the start of the whole text.
TEST(UndeliverableOutput, ClosedPipeAmongTheClauses) {
  TempDir dir;
  const std::string input = dir.file("chain.qcir", wide_chain_input(50, 20000));
  for (const auto& mode : modes) {
    std::vector<std::string> args = mode;
    args.push_back(input);
    const RunResult whole = run_program(qcirfmt, args);
    ASSERT_EQ(whole.status, 0);
    ASSERT_GT(whole.out.size(), 100 * head_size);
    expect_sigpipe_after_head(args, whole.out, dir);
  }
}

}  // namespace
