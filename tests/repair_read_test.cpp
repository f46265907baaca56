// Reads with repair on (qcirfmt_set_repair) against the filter: every input
// reads as "qcirfmt-repair FILE | qcirfmt" converts it, with the input's own
// name in messages, and qcirfmt_repairs gives what the filter writes on
// standard error. The texts are the fixtures of repair_cases.txt, every
// combination of the faults that folder_test.sh makes, accepted texts with
// the repairs the scanner counts, and the fuzzer's seeds; each kind of input
// (file, .gz, memory, function, standard input, FIFO) is read.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "qcirfmt.h"
#include "repair.hpp"
#include "run_program.hpp"

namespace {

// ---------------------------------------------------------------------------
// The texts

// A printf format of the fixtures, as its text.
std::string unescaped(const std::string& format) {
  std::string text;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '\\' || i + 1 == format.size()) {
      text += format[i];
      continue;
    }
    const char c = format[++i];
    text += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
  }
  return text;
}

struct Fixture {
  std::string kind, name, input;
};

std::vector<Fixture> fixtures() {
  std::vector<Fixture> cases;
  std::ifstream in(REPAIR_CASES_PATH);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t kind_end = line.find('|'), name_end = line.find('|', kind_end + 1);
    const std::size_t input_end = line.find('|', name_end + 1);
    cases.push_back({line.substr(0, kind_end), line.substr(kind_end + 1, name_end - kind_end - 1),
                     unescaped(line.substr(name_end + 1, input_end - name_end - 1))});
  }
  return cases;
}

// The good file of folder_test.sh with the faults of the bits: 1 carriage
// returns, 2 a comment line before the header, 4 the header #QCIR-14, 8 no
// header, 16 # tails, 32 no final newline, 64 a repeated definition; the
// header after indent.
std::string faulty_text(int bits, const std::string& indent) {
  std::string text;
  if (bits & 2) text += "# r SAT\n";
  if (!(bits & 8)) text += indent + ((bits & 4) ? "#QCIR-14\n" : "#QCIR-G14\n");
  for (const char* line : {"exists(x, y)", "output(g)", "g = and(x, h)", "h = or(-x, y)"})
    text += std::string(line) + ((bits & 16) ? " # note\n" : "\n");
  if (bits & 64) text += "h = or( -x,y )\n";
  if (bits & 1) {
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    text = crlf;
  }
  if (bits & 32) text.pop_back();
  return text;
}

// Accepted texts with what the scanner lets pass and a repair still mends:
// comment lines ending in "\r", and no newline after the last comment or
// blanks.
std::vector<std::string> accepted_variants(const std::string& clean) {
  const std::size_t first = clean.find('\n') + 1;
  const std::string with_cr = clean.substr(0, first) + "# made\r\n#\r\n" + clean.substr(first);
  return {clean, clean + "# end", clean + "# end\r", clean + " \t", with_cr, with_cr + "# end\r"};
}

std::vector<std::string> seeds() {
  std::vector<std::string> texts;
  const std::string folder = std::string(SOURCE_DIR) + "/fuzz/seeds";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return texts;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() > 5 && name.substr(name.size() - 5) == ".qcir") texts.push_back(read_file(folder + "/" + name));
  }
  closedir(dir);
  return texts;
}

std::vector<std::string> corpus() {
  std::vector<std::string> texts;
  for (const Fixture& fixture : fixtures()) texts.push_back(fixture.input);
  for (const char* indent : {"", " \t"})
    for (int bits = 0; bits < 128; ++bits) texts.push_back(faulty_text(bits, indent));
  for (const std::string& text : accepted_variants(faulty_text(0, ""))) texts.push_back(text);
  for (const std::string& text : accepted_variants("\t#QCIR-G14 2\nforall(x)\noutput(g)\ng = or(x)\n"))
    texts.push_back(text);
  for (const std::string& text : seeds()) texts.push_back(text);
  return texts;
}

// ---------------------------------------------------------------------------
// What a read gives

struct Outcome {
  int read_status = 0;
  std::string qcir, qdimacs;  // each writer's text, its status and message
  std::string repairs;

  bool operator==(const Outcome& other) const {
    return read_status == other.read_status && qcir == other.qcir && qdimacs == other.qdimacs &&
           repairs == other.repairs;
  }
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "status " << o.read_status << "\n--- qcir\n" << o.qcir << "\n--- qdimacs\n" << o.qdimacs
             << "\n--- repairs\n" << o.repairs;
}

int append(void* state, const void* data, size_t size) {
  static_cast<std::string*>(state)->append(static_cast<const char*>(data), size);
  return 0;
}

// A writer's text, then its status and message on a line of their own.
std::string written(qcirfmt* q, bool qdimacs) {
  std::string text;
  const int status = qdimacs ? qcirfmt_write_qdimacs_function(q, append, &text, 0)
                             : qcirfmt_write_qcir_function(q, append, &text);
  return text + "\n" + std::to_string(status) + " " + qcirfmt_error(q);
}

// The outcome of read(q) with repair on or off.
template <typename Read>
Outcome library(bool repair, Read read) {
  qcirfmt* q = qcirfmt_new();
  EXPECT_EQ(qcirfmt_set_repair(q, repair), 0);
  Outcome o;
  o.read_status = read(q);
  if (o.read_status == 0) {
    o.qcir = written(q, false);
    o.qdimacs = written(q, true);
  } else {
    o.qcir = o.qdimacs = "\n" + std::to_string(o.read_status) + " " + qcirfmt_error(q);
  }
  o.repairs = qcirfmt_repairs(q);
  qcirfmt_delete(q);
  return o;
}

// A message of the program on standard input with the input named name.
std::string renamed(const std::string& line, const std::string& name) {
  return line.compare(0, 2, "-:") == 0 ? name + line.substr(1) : line;
}

// What "qcirfmt-repair | qcirfmt" gives for text on standard input, with
// the input called name, as a read of it would give.
Outcome filtered(const std::string& text, const std::string& name) {
  RunOptions input;
  input.stdin_data = text;
  const RunResult repaired = run_program(REPAIR_PATH, {}, input);
  EXPECT_EQ(repaired.status, 0);
  Outcome o;
  std::string notes = repaired.err;
  for (std::size_t at = 0; at < notes.size(); at = notes.find('\n', at) + 1) {
    EXPECT_EQ(notes.compare(at, 3, "-: "), 0) << notes;
    o.repairs += (o.repairs.empty() ? "" : "\n") + name + notes.substr(at + 1, notes.find('\n', at) - at - 1);
  }
  RunOptions converted;
  converted.stdin_data = repaired.out;
  for (bool qdimacs : {false, true}) {
    const RunResult run = run_program(QCIRFMT_PATH, qdimacs ? std::vector<std::string>{"-c"} : std::vector<std::string>{},
                                      converted);
    std::string message = run.err.empty() ? "" : renamed(run.err.substr(0, run.err.size() - 1), name);
    std::string& into = qdimacs ? o.qdimacs : o.qcir;
    into = run.out + "\n" + std::to_string(run.status) + " " + message;
  }
  return o;
}

class RepairRead : public ::testing::Test {
 protected:
  void SetUp() override { dir = make_temp_dir(); }
  void TearDown() override { run_program("rm", {"-rf", dir}); }

  // The expected outcome: the filter's, with the library's read status
  // (the program's exit status is that of the read or of the writer).
  static Outcome expected(const std::string& text, const std::string& name, const Outcome& got) {
    Outcome want = filtered(text, name);
    want.read_status = got.read_status;
    if (got.read_status != 0) {
      // A failed read writes nothing: both writers give its status.
      EXPECT_EQ(want.qcir.compare(0, 1, "\n"), 0) << want;
    }
    return want;
  }

  std::string dir;
};

int read_file_at(qcirfmt* q, const std::string& path) { return qcirfmt_read_path(q, path.c_str()); }

// ---------------------------------------------------------------------------
// The tests

TEST_F(RepairRead, FilesReadAsThroughTheFilter) {
  int index = 0;
  for (const std::string& text : corpus()) {
    const std::string path = dir + "/text" + std::to_string(index++) + ".qcir";
    write_file(path, text);
    const Outcome got = library(true, [&](qcirfmt* q) { return read_file_at(q, path); });
    EXPECT_EQ(got, expected(text, path, got)) << "text:\n" << text;
  }
}

// A text that needs no repair reads as without the option. A text that the
// strict read accepts reads the same with it, and its notes are all that
// the filter would mend: the strict read's success rules out every repair
// but those the scanner counts.
TEST_F(RepairRead, CleanTextsReadAsWithoutTheOption) {
  int clean = 0, accepted = 0;
  for (const std::string& text : corpus()) {
    std::string repaired;
    const std::string notes = joined_notes(repair_notes("t.qcir", repair_qcir(text.data(), text.size(), repaired)));
    const auto read = [&](qcirfmt* q) { return qcirfmt_read_memory(q, "t.qcir", text.data(), text.size()); };
    const Outcome strict = library(false, read), lenient = library(true, read);
    if (notes.empty()) {
      ++clean;
      EXPECT_EQ(strict, lenient) << "text:\n" << text;
    }
    if (strict.read_status == 0) {
      ++accepted;
      EXPECT_EQ(lenient.read_status, 0);
      EXPECT_EQ(strict.qcir, lenient.qcir) << "text:\n" << text;
      EXPECT_EQ(strict.qdimacs, lenient.qdimacs) << "text:\n" << text;
      EXPECT_EQ(lenient.repairs, notes) << "text:\n" << text;
    }
  }
  EXPECT_GT(clean, 10);
  EXPECT_GT(accepted, 10);
}

TEST_F(RepairRead, EveryKindOfInputIsRepaired) {
  for (const Fixture& fixture : fixtures()) {
    if (fixture.kind != "rejected") continue;
    SCOPED_TRACE(fixture.name);
    const std::string& text = fixture.input;
    const std::string plain = dir + "/f.qcir", packed = dir + "/f.qcir.gz";
    write_file(plain, text);
    write_file(packed, gzip(text));
    const std::string gz = gzip(text);

    Outcome got = library(true, [&](qcirfmt* q) { return read_file_at(q, packed); });
    EXPECT_EQ(got, expected(text, packed, got)) << "a .gz file";
    got = library(true, [&](qcirfmt* q) { return qcirfmt_read_memory(q, "m", text.data(), text.size()); });
    EXPECT_EQ(got, expected(text, "m", got)) << "memory";
    got = library(true, [&](qcirfmt* q) { return qcirfmt_read_memory(q, "z", gz.data(), gz.size()); });
    EXPECT_EQ(got, expected(text, "z", got)) << "gzip data in memory";

    struct Feed {
      const std::string* text;
      std::size_t at;
    } feed{&text, 0};
    const auto one_byte = [](void* state, void* buffer, size_t size) -> long {
      Feed& f = *static_cast<Feed*>(state);
      if (f.at == f.text->size() || size == 0) return 0;
      static_cast<char*>(buffer)[0] = (*f.text)[f.at++];
      return 1;
    };
    got = library(true, [&](qcirfmt* q) { return qcirfmt_read_function(q, "fn", one_byte, &feed); });
    EXPECT_EQ(got, expected(text, "fn", got)) << "a function";

    ASSERT_NE(std::freopen(plain.c_str(), "rb", stdin), nullptr);
    got = library(true, [&](qcirfmt* q) { return read_file_at(q, "-"); });
    EXPECT_EQ(got, expected(text, "-", got)) << "standard input";

    const std::string fifo = dir + "/fifo";
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t writer = fork();
    if (writer == 0) {
      const int fd = open(fifo.c_str(), O_WRONLY);
      // Two writes, so that the read meets the fault before the rest.
      const std::size_t half = text.size() / 2;
      if (fd < 0 || write(fd, text.data(), half) < 0) _exit(1);
      usleep(20000);
      _exit(write(fd, text.data() + half, text.size() - half) < 0);
    }
    got = library(true, [&](qcirfmt* q) { return read_file_at(q, fifo); });
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(got, expected(text, fifo, got)) << "a FIFO";
  }
}

// What cannot be read whole keeps the strict read's error, with no notes.
TEST_F(RepairRead, InputNotReadWholeKeepsTheStrictError) {
  std::string text = "#QCIR-G14\r\nexists(x)\r\noutput(g)\r\n";
  // Far more than one block: the fault is met before the failure.
  for (int i = 0; i < 5000; ++i) text += "g" + std::to_string(i) + " = and(x, -g" + std::to_string(i * 7) + ")\r\n";
  const std::string gz = gzip(text);
  const std::string cut = dir + "/cut.qcir.gz";
  write_file(cut, gz.substr(0, gz.size() - 12));
  for (bool repair : {false, true}) {
    qcirfmt* q = qcirfmt_new();
    qcirfmt_set_repair(q, repair);
    EXPECT_EQ(qcirfmt_read_path(q, cut.c_str()), 1);
    EXPECT_STREQ(qcirfmt_error(q), "Unrecognized token \r");
    EXPECT_STREQ(qcirfmt_repairs(q), "");
    // A function that fails after the fault.
    struct Feed {
      const std::string* text;
      bool given;
    } feed{&text, false};
    const auto then_fail = [](void* state, void* buffer, size_t size) -> long {
      Feed& f = *static_cast<Feed*>(state);
      if (f.given) return -1;
      f.given = true;
      const std::size_t n = std::min(size, f.text->size());
      f.text->copy(static_cast<char*>(buffer), n);
      return static_cast<long>(n);
    };
    EXPECT_EQ(qcirfmt_read_function(q, "fn", then_fail, &feed), 1);
    EXPECT_STREQ(qcirfmt_error(q), "Unrecognized token \r");
    EXPECT_STREQ(qcirfmt_repairs(q), "");
    qcirfmt_delete(q);
  }
}

// The notes describe the last read alone; the option stays until changed.
TEST_F(RepairRead, NotesDescribeTheLastRead) {
  const std::string faulty = "#QCIR-14\nexists(x)\noutput(x)\n", clean = "#QCIR-G14\nexists(x)\noutput(x)\n";
  qcirfmt* q = qcirfmt_new();
  EXPECT_STREQ(qcirfmt_repairs(q), "");
  EXPECT_EQ(qcirfmt_set_repair(q, 1), 0);
  ASSERT_EQ(qcirfmt_read_memory(q, "a", faulty.data(), faulty.size()), 0);
  EXPECT_STREQ(qcirfmt_repairs(q), "a: replaced the header #QCIR-14 by #QCIR-G14");
  const char* names[] = {"y"};
  EXPECT_EQ(qcirfmt_add_block(q, QCIRFMT_EXISTS, names, 1), 100);  // not a read: the notes stay
  EXPECT_STREQ(qcirfmt_repairs(q), "a: replaced the header #QCIR-14 by #QCIR-G14");
  ASSERT_EQ(qcirfmt_read_memory(q, "b", clean.data(), clean.size()), 0);
  EXPECT_STREQ(qcirfmt_repairs(q), "");
  EXPECT_EQ(qcirfmt_set_repair(q, 0), 0);
  EXPECT_NE(qcirfmt_read_memory(q, "c", faulty.data(), faulty.size()), 0);
  EXPECT_STREQ(qcirfmt_repairs(q), "");
  qcirfmt_delete(q);
  EXPECT_EQ(qcirfmt_set_repair(nullptr, 1), 100);
  EXPECT_STREQ(qcirfmt_repairs(nullptr), "");
}

}  // namespace
