// -S and -L through GNU parallel.
#include "folder/remote.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "folder/paths.hpp"
#include "folder/progress.hpp"
#include "folder/signals.hpp"

extern char** environ;

namespace {

const std::string marker = "@qcirfmt-folder ";

std::mutex output_lock;

// The login slots of options: each -S login and each line of the -L file
// that names one, as parallel counts them.
std::size_t login_count(const FolderOptions& options) {
  std::size_t count = options.logins.size();
  if (!options.login_file.empty()) {
    std::ifstream file(options.login_file);
    std::string line;
    while (std::getline(file, line)) {
      if (!line.empty() && line[0] != '#') ++count;
    }
  }
  return std::max<std::size_t>(count, 1);
}

std::string current_folder() {
  char* folder = getcwd(nullptr, 0);
  std::string path = folder != nullptr ? folder : ".";
  std::free(folder);
  return path;
}

// parallel's command line: one job at a time on each login (each shard
// uses the processors of its machine through -j), a failed job (a login
// refused) retried on another login, and every shard's lines passed on as
// they come.
std::vector<std::string> parallel_command(const FolderOptions& options, const std::string& self, const std::string& tag,
                                          unsigned shards) {
  std::vector<std::string> command{"parallel", "-j", "1", "--retries", "3", "--line-buffer", "--workdir",
                                   current_folder()};
  for (const std::string& login : options.logins) command.insert(command.end(), {"--sshlogin", login});
  if (!options.login_file.empty()) command.insert(command.end(), {"--sshloginfile", options.login_file});
  command.insert(command.end(),
                 {"-q", self, "--report-lines", "--run-tag=" + tag, "--shard={}/" + std::to_string(shards)});
  if (options.qdimacs) command.push_back("-c");
  if (options.negated) command.push_back("-n");
  if (options.force) command.push_back("-f");
  if (options.repair) command.push_back("-r");
  if (options.jobs != 0) command.insert(command.end(), {"-j", std::to_string(options.jobs)});
  command.insert(command.end(), {"--", options.input, options.output, ":::"});
  for (unsigned k = 1; k <= shards; ++k) command.push_back(std::to_string(k));
  return command;
}

// Takes one protocol line into the outcomes. An input once done stays done,
// whatever a shard run again after a lost login says of it.
void take_line(const std::string& line, const std::vector<Input>& inputs, Progress& progress,
               std::vector<Outcome>& outcomes) {
  if (line.compare(0, marker.size(), marker) != 0) return;
  const std::size_t space = line.find(' ', marker.size());
  if (space == std::string::npos) return;
  const std::size_t index = std::strtoull(line.c_str() + marker.size(), nullptr, 10);
  if (index >= outcomes.size()) return;
  const std::size_t text_at = line.find(' ', space + 1);
  const std::string kind = line.substr(space + 1, text_at == std::string::npos ? std::string::npos : text_at - space - 1);
  const std::string text = text_at == std::string::npos ? "" : line.substr(text_at + 1);
  Outcome& outcome = outcomes[index];
  if (outcome.state == Outcome::done) return;
  if (kind == "started") {
    outcome = Outcome{};
    outcome.state = Outcome::started;
  } else if (kind == "notes") {
    outcome.notes += text + "\n";
  } else if (kind == "failed") {
    if (outcome.state != Outcome::failed) progress.finished(inputs[index].size, true);
    outcome.state = Outcome::failed;
    outcome.report += text + "\n";
  } else if (kind == "done") {
    progress.finished(inputs[index].size, false);
    outcome.state = Outcome::done;
  }
}

// Removes the temporary files of the run ("." NAME "." TAG ".XXXXXX") in
// the folders of the outputs, which a shard ended by force leaves.
void remove_temporaries(const std::vector<Input>& inputs, const std::string& tag) {
  std::set<std::string> names;
  for (const Input& input : inputs) names.insert(folder_of(input.target) + "/." + name_of(input.target) + "." + tag + ".");
  std::set<std::string> folders;
  for (const Input& input : inputs) folders.insert(folder_of(input.target));
  for (const std::string& folder : folders) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) continue;
    while (const dirent* entry = readdir(dir)) {
      const std::string path = folder + "/" + entry->d_name;
      if (path.size() > 7 && names.count(path.substr(0, path.size() - 6)) != 0) unlink(path.c_str());
    }
    closedir(dir);
  }
}

// Ends parallel and its jobs: TERM, then KILL after five seconds.
void stop_group(pid_t group) {
  kill(-group, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (kill(-group, 0) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(-group, SIGKILL);
}

}  // namespace

void write_report_line(std::size_t index, const char* kind, const std::string& text) {
  std::lock_guard<std::mutex> hold(output_lock);
  std::printf("%s%zu %s%s%s\n", marker.c_str(), index, kind, text.empty() ? "" : " ", text.c_str());
  std::fflush(stdout);
}

void write_outcome_lines(std::size_t index, const Outcome& outcome) {
  auto each_line = [index](const std::string& lines, const char* kind) {
    for (std::size_t start = 0; start < lines.size();) {
      const std::size_t end = lines.find('\n', start);
      write_report_line(index, kind, lines.substr(start, end - start));
      start = end + 1;
    }
  };
  each_line(outcome.notes, "notes");
  if (outcome.state == Outcome::done) write_report_line(index, "done", "");
  if (outcome.state == Outcome::failed) each_line(outcome.report, "failed");
}

bool parallel_installed() {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = end > start ? folders.substr(start, end - start) : ".";
    if (access((folder + "/parallel").c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

int convert_through_parallel(const FolderOptions& options, const std::string& self, const std::string& tag,
                             const std::vector<Input>& inputs, Progress& progress, std::vector<Outcome>& outcomes) {
  const unsigned shards =
      static_cast<unsigned>(std::min<std::size_t>(inputs.size(), 4 * login_count(options)));
  const std::vector<std::string> command = parallel_command(options, self, tag, shards);
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return 255;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A process group of its own, which a stop ends as a whole; the
  // signals unblocked there, as parallel expects them.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, "parallel", &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    return 255;
  }

  std::string pending;
  bool stopping = false;
  for (;;) {
    if (stop_signal::stop_requested() && !stopping) {
      stopping = true;
      try {
        std::thread(stop_group, child).detach();
      } catch (const std::system_error&) {
        stop_group(child);  // no thread to spare: stop the shards from here
      }
    }
    pollfd wait_for{pipe_fds[0], POLLIN, 0};
    if (poll(&wait_for, 1, 200) < 0 && errno != EINTR) break;
    progress.draw();
    if (wait_for.revents == 0) continue;
    char buffer[1 << 14];
    const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      take_line(pending.substr(start, end - start), inputs, progress, outcomes);
    }
    pending.erase(0, start);
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (stopping) {
    // The shards see their parallel gone and stop within a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    remove_temporaries(inputs, tag);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
