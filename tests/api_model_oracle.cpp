/*
 * Gives the expected outcome for a text, from the program run as a child process or from the
 * library reading into a scratch handle. run looks among the kept results first, then takes the
 * library's answer; for a share of the texts it runs the program too, lets the program's answer
 * win and notes a difference in disagreement. by_program passes the text in a file and collects
 * both output streams in files of the same directory, so two oracles must not work in one
 * directory at the same time.
 */
#include "api_model_oracle.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "qcirfmt.h"

extern char** environ;

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

Oracle::Oracle(std::string program, std::string dir, unsigned program_percent)
    : program(std::move(program)), dir(dir), file(dir + "/f.qcir"), program_percent(program_percent),
      scratch(qcirfmt_new()) {}

Oracle::~Oracle() { qcirfmt_delete(scratch); }

const Outcome& Oracle::run(const std::string& text, Mode mode) {
  // The mode leads the key, so that one text keeps separate results for the three modes.
  const std::string key = static_cast<char>('0' + mode) + text;
  auto found = known.find(key);
  if (found != known.end()) return found->second;
  // Bounds the memory. References that earlier calls returned die here, so a caller copies an
  // outcome it needs beyond its next run.
  if (known.size() > 20000) known.clear();
  Outcome outcome = by_library(text, mode);
  // The choice hangs on the text alone: at 10 percent a text whose hash is 7 modulo 100 goes to
  // the program, in whichever mode and again after the results were dropped.
  if (std::hash<std::string>()(text) % 100 < program_percent) {
    Outcome truth = by_program(text, mode);
    if (truth.status != outcome.status || truth.message != outcome.message || truth.out != outcome.out)
      disagreement = "mode " + std::to_string(mode) + ": program " + std::to_string(truth.status) + " '" +
                     truth.message + "', library " + std::to_string(outcome.status) + " '" + outcome.message + "'" +
                     (truth.out != outcome.out ? ", outputs differ" : "");
    // The program cannot tell a failed read from a failed write, so these two stay the library's.
    truth.read_status = outcome.read_status;
    truth.read_message = outcome.read_message;
    outcome = truth;
  }
  return known.emplace(key, outcome).first->second;
}

Outcome Oracle::by_program(const std::string& text, Mode mode) {
  ++program_runs;
  write_bytes(file, text);
  const std::string out_path = dir + "/out", err_path = dir + "/err";
  std::vector<std::string> words = {program};
  if (mode != mode_qcir) words.push_back("-c");
  if (mode == mode_negated) words.push_back("-n");
  words.push_back(file);
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change from here until the spawn.
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot run " + program);
  int wait_status = 0;
  // Takes the wait up again when a signal breaks it off.
  while (waitpid(pid, &wait_status, 0) < 0) {
  }
  Outcome outcome;
  // A program ended by signal 11 gives 139.
  outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  outcome.out = file_bytes(out_path);
  outcome.message = file_bytes(err_path);
  if (!outcome.message.empty() && outcome.message.back() == '\n') outcome.message.pop_back();
  return outcome;
}

namespace {

int append(void* state, const void* data, size_t size) {
  static_cast<std::string*>(state)->append(static_cast<const char*>(data), size);
  return 0;
}

}  // namespace

Outcome Oracle::by_library(const std::string& text, Mode mode) {
  Outcome outcome;
  // The text comes from memory, but under the file's name, so that messages start as the program's
  // do.
  outcome.status = qcirfmt_read_memory(scratch, file.c_str(), text.data(), text.size());
  outcome.read_status = outcome.status;
  outcome.read_message = qcirfmt_error(scratch);
  if (outcome.status == 0) {
    outcome.status = mode == mode_qcir ? qcirfmt_write_qcir_function(scratch, append, &outcome.out)
                                       : qcirfmt_write_qdimacs_function(scratch, append, &outcome.out,
                                                                        mode == mode_negated);
  }
  outcome.message = qcirfmt_error(scratch);
  return outcome;
}
