// The program reading a FIFO: what it gives is what it gives for a regular
// file of the same bytes, and an error ends the run while the writer still
// holds the FIFO open with more to come.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "run_program.hpp"

namespace {

// A child that writes data into the FIFO at path and then, with stay_open,
// holds it open for two minutes, far longer than any run here may take.
pid_t start_writer(const std::string& path, const std::string& data, bool stay_open) {
  const pid_t child = fork();
  if (child != 0) return child;
  signal(SIGPIPE, SIG_IGN);
  const int fd = open(path.c_str(), O_WRONLY);
  for (std::size_t at = 0; fd >= 0 && at < data.size();) {
    const ssize_t n = write(fd, data.data() + at, data.size() - at);
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  if (stay_open) sleep(120);
  _exit(0);
}

struct FifoRun {
  RunResult result;
  bool writer_was_open;  // the writer still held the FIFO when the run ended
};

// The program on a FIFO named name in dir, fed data.
FifoRun run_on_fifo(const std::string& dir, const std::string& name, const std::string& data, bool stay_open,
                    const std::vector<std::string>& options = {}) {
  const std::string path = dir + "/" + name;
  unlink(path.c_str());
  EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
  const pid_t writer = start_writer(path, data, stay_open);
  std::vector<std::string> args = options;
  args.push_back(name);
  RunOptions run;
  run.cwd = dir;
  FifoRun fifo{run_program(QCIRFMT_PATH, args, run), false};
  fifo.writer_was_open = waitpid(writer, nullptr, WNOHANG) == 0;
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  unlink(path.c_str());
  return fifo;
}

RunResult run_on_file(const std::string& dir, const std::string& name, const std::string& data,
                      const std::vector<std::string>& options = {}) {
  write_file(dir + "/" + name, data);
  std::vector<std::string> args = options;
  args.push_back(name);
  RunOptions run;
  run.cwd = dir;
  RunResult result = run_program(QCIRFMT_PATH, args, run);
  unlink((dir + "/" + name).c_str());
  return result;
}

const std::string good = "#QCIR-G14\nexists(x, y)\noutput(g)\ng = and(x, -y)\n";
// More than one block that zlib hands out, fewer than the read-ahead's
// slot of a regular file holds.
const std::string blanks(20000, ' ');

// gzip data with an unknown compression method, and more bytes than zlib
// reads at once after it.
std::string damaged_gzip() {
  std::string data = gzip(good);
  data[2] = 7;
  return data + std::string(20000, 'Z');
}

struct FifoCase {
  const char* name;
  std::string data;
  bool known_before_the_end;  // the outcome is settled before the input ends
};

const FifoCase fifo_cases[] = {
    {"plain", good, false},
    {"gzip", gzip(good), false},
    {"gzip_members_then_garbage", gzip("#QCIR-G14\nexists(x)\n") + gzip("output(x)\n") + "garbage", false},
    {"truncated_gzip", gzip(good + blanks).substr(0, 40), false},
    {"empty", "", false},
    {"unrecognized_byte_first", "x\n" + blanks, true},
    {"syntax_error_first", "#QCIR-G14\noutput(\n" + blanks, true},
    {"damaged_gzip", damaged_gzip(), true},
};

// Ends written and closed, the FIFO reads as the file.
TEST(FifoInput, ReadsAsAFile) {
  const std::string dir = make_temp_dir();
  for (const FifoCase& c : fifo_cases) {
    for (const char* mode : {"", "-c"}) {
      SCOPED_TRACE(std::string(c.name) + " " + mode);
      const std::vector<std::string> options = *mode != '\0' ? std::vector<std::string>{mode} : std::vector<std::string>{};
      const RunResult file = run_on_file(dir, "in.qcir", c.data, options);
      const FifoRun fifo = run_on_fifo(dir, "in.qcir", c.data, false, options);
      EXPECT_EQ(fifo.result.out, file.out);
      EXPECT_EQ(fifo.result.err, file.err);
      EXPECT_EQ(fifo.result.status, file.status);
    }
  }
}

// An error ends the run though the writer holds the FIFO open: the run
// ends while the writer is still there, with the file's outcome.
TEST(FifoInput, ErrorEndsTheReadWhileTheWriterWaits) {
  const std::string dir = make_temp_dir();
  for (const FifoCase& c : fifo_cases) {
    if (!c.known_before_the_end) continue;
    SCOPED_TRACE(c.name);
    const RunResult file = run_on_file(dir, "in.qcir", c.data);
    const FifoRun fifo = run_on_fifo(dir, "in.qcir", c.data, true);
    EXPECT_TRUE(fifo.writer_was_open);
    EXPECT_EQ(fifo.result.out, file.out);
    EXPECT_EQ(fifo.result.err, file.err);
    EXPECT_EQ(fifo.result.status, file.status);
    EXPECT_NE(file.status, 0);
  }
}

}  // namespace
