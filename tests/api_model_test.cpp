// Model-based tester of the library's C interface: random sequences of
// calls on a few handles, each checked against a model of the formula, the
// program on the equivalent text and the rules of qcirfmt.h; allocation
// failures injected at chosen calls. Deterministic by seed; a failing
// sequence is cut down to the fewest steps that still fail the same check and
// printed as C calls.
//
//   api_model_test [--seed N] [--iterations N] [--steps N] [--fork]
//                  [--program-percent P] [--replay SEQUENCE_SEED] [--stats]
//
// --fork runs the sequences in a child process, so that a crash is reported
// with its sequence's seed and the run goes on.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "api_model_check.hpp"
#include "api_model_steps.hpp"

namespace {

struct Options {
  std::uint64_t seed = 1;
  long iterations = 100;
  int steps = 30;
  bool fork = false;
  unsigned program_percent = 100;
  bool replay = false;
  std::uint64_t replay_seed = 0;
  bool stats = false;
  std::string program = QCIRFMT_PATH;
};

std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

std::uint64_t sequence_seed(std::uint64_t seed, long i) { return mix(mix(seed) ^ static_cast<std::uint64_t>(i)); }

// Runs the sequence of seed: its handles and steps, those of keep only (all
// when keep is empty). The outcome is in record.
void run_sequence(Oracle& oracle, std::uint64_t seed, int steps, const std::vector<bool>& keep) {
  Rng rng(seed);
  const std::size_t handles = 1 + pick(rng, 3);
  std::vector<std::uint64_t> step_seeds(static_cast<std::size_t>(steps));
  for (auto& s : step_seeds) s = rng();
  record.trace.clear();
  record.check.clear();
  record.detail.clear();
  Sequence sequence(oracle, handles);
  for (std::size_t i = 0; i < step_seeds.size() && !failed(); ++i)
    if (keep.empty() || keep[i]) sequence.step(step_seeds[i]);
}

std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\t') c = ' ';
  return text;
}

// A child's end that no check reported, named by the call it happened in.
std::string crash_name(int status) {
  return (WIFSIGNALED(status) ? "crash: signal " + std::to_string(WTERMSIG(status))
                              : "crash: exit " + std::to_string(WEXITSTATUS(status))) +
         " in " + last_call();
}

// What a sequence run in a child gave: the failed check's name, "" when it
// passed, or the crash.
std::string in_child(Oracle& oracle, std::uint64_t seed, int steps, const std::vector<bool>& keep, bool print) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) std::abort();
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    if (!print) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
    }
    record.print = print;
    run_sequence(oracle, seed, steps, keep);
    std::fflush(stdout);
    const std::string line = record.check + "\n";
    if (write(pipe_fds[1], line.data(), line.size()) < 0) _exit(3);
    std::exit(0);
  }
  close(pipe_fds[1]);
  std::string reply;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) reply.append(buffer, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!reply.empty() && reply.back() == '\n') return reply.substr(0, reply.size() - 1);
  return crash_name(status);
}

// The fewest steps of the sequence that still fail check: the steps after
// the failing one dropped, then each other step in turn where that keeps the
// failure.
std::vector<bool> shortest(Oracle& oracle, std::uint64_t seed, int steps, const std::string& check_name) {
  std::vector<bool> keep(static_cast<std::size_t>(steps), true);
  for (int cut = 1; cut < steps; cut *= 2) {  // a shorter prefix first
    std::vector<bool> prefix(static_cast<std::size_t>(steps), false);
    for (int i = 0; i < cut; ++i) prefix[static_cast<std::size_t>(i)] = true;
    if (in_child(oracle, seed, steps, prefix, false) == check_name) {
      keep = prefix;
      break;
    }
  }
  for (int i = steps - 1; i >= 0; --i) {
    if (!keep[static_cast<std::size_t>(i)]) continue;
    keep[static_cast<std::size_t>(i)] = false;
    if (in_child(oracle, seed, steps, keep, false) != check_name) keep[static_cast<std::size_t>(i)] = true;
  }
  return keep;
}

struct Found {
  std::uint64_t seed = 0;
  long iteration = 0;
  long count = 0;
  std::string detail;
};

// Runs sequences from first on in a child until they end or one crashes;
// returns the sequence after the last one started.
long run_worker(Oracle& oracle, const Options& options, long first, std::map<std::string, Found>& found, long& calls,
               long& runs) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) std::abort();
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    FILE* report = fdopen(pipe_fds[1], "w");
    for (long i = first; i < options.iterations; ++i) {
      std::fprintf(report, "S %ld %ld %ld\n", i, record.calls, oracle.program_runs);
      std::fflush(report);
      run_sequence(oracle, sequence_seed(options.seed, i), options.steps, {});
      if (failed()) std::fprintf(report, "F %ld %s\t%s\n", i, record.check.c_str(), one_line(record.detail).c_str());
      std::fflush(report);
    }
    std::fprintf(report, "D %ld %ld\n", record.calls, oracle.program_runs);
    std::fclose(report);
    std::exit(0);
  }
  close(pipe_fds[1]);
  FILE* from = fdopen(pipe_fds[0], "r");
  long started = first - 1, worker_calls = 0, worker_runs = 0;
  bool done = false, reported = false;
  char* line = nullptr;
  size_t capacity = 0;
  while (getline(&line, &capacity, from) > 0) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text[0] == 'S') {
      std::sscanf(text.c_str() + 2, "%ld %ld %ld", &started, &worker_calls, &worker_runs);
      reported = false;
    } else if (text[0] == 'D') {
      std::sscanf(text.c_str() + 2, "%ld %ld", &worker_calls, &worker_runs);
      done = true;
    } else if (text[0] == 'F') {
      const std::size_t space = text.find(' ', 2), tab = text.find('\t');
      const long i = std::stol(text.substr(2, space - 2));
      Found& f = found[text.substr(space + 1, tab - space - 1)];
      if (f.count++ == 0) f = Found{sequence_seed(options.seed, i), i, 1, text.substr(tab + 1)};
      reported = true;
    }
  }
  std::free(line);
  std::fclose(from);
  int status = 0;
  waitpid(pid, &status, 0);
  calls += worker_calls;
  runs += worker_runs;
  if (done && status == 0) return options.iterations;
  const std::string crash = crash_name(status);
  if (done) {  // the sequences ran, but the child failed at its exit: a sanitizer's leak report
    Found& f = found["sanitizer report at exit (leak)"];
    if (f.count++ == 0) f = Found{0, -1, 1, crash + " after sequences " + std::to_string(first) + " to " +
                                                std::to_string(options.iterations - 1)};
    return options.iterations;
  }
  if (!reported) {
    Found& f = found[crash];
    if (f.count++ == 0) f = Found{sequence_seed(options.seed, started), started, 1, ""};
  }
  return started + 1;
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--fork") o.fork = true;
    else if (a == "--stats") o.stats = true;
    else if (a == "--seed" && has_value) o.seed = std::stoull(argv[++i]);
    else if ((a == "--iterations" || a == "--steps-total") && has_value) o.iterations = std::stol(argv[++i]);
    else if (a == "--steps" && has_value) o.steps = std::stoi(argv[++i]);
    else if (a == "--program-percent" && has_value) o.program_percent = static_cast<unsigned>(std::stoul(argv[++i]));
    else if (a == "--program" && has_value) o.program = argv[++i];
    else if (a == "--replay" && has_value) o.replay = true, o.replay_seed = std::stoull(argv[++i]);
    else return false;
  }
  return o.steps > 0 && o.iterations >= 0;
}

std::string temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/api_model.XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  return pattern;
}

void remove_dir(const std::string& dir) {
  for (const char* name : {"/f.qcir", "/f.qcir.missing", "/out", "/err"}) unlink((dir + name).c_str());
  rmdir(dir.c_str());
}

int report(Oracle& oracle, const Options& options, const std::map<std::string, Found>& found) {
  for (const auto& [check_name, f] : found) {
    std::printf("FAILED: %s\n  %ld sequence(s); first: --seed %llu, sequence %ld: --steps %d --replay %llu\n  %s\n",
                check_name.c_str(), f.count, static_cast<unsigned long long>(options.seed), f.iteration,
                options.steps, static_cast<unsigned long long>(f.seed), f.detail.c_str());
    if (f.iteration < 0) continue;
    const std::vector<bool> keep = shortest(oracle, f.seed, options.steps, check_name);
    std::printf("  shortest trace:\n");
    std::fflush(stdout);
    in_child(oracle, f.seed, options.steps, keep, true);
  }
  return found.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: api_model_test [--seed N] [--iterations N] [--steps N] [--fork] [--program-percent P]\n"
                 "                      [--program PATH] [--replay SEQUENCE_SEED] [--stats]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  share_last_call();
  const std::string dir = temp_dir();
  int status = 0;
  {
    Oracle oracle(options.program, dir, options.program_percent);
    const auto start = std::chrono::steady_clock::now();
    std::map<std::string, Found> found;
    long calls = 0, runs = 0;
    if (options.replay) {
      record.print = true;
      run_sequence(oracle, options.replay_seed, options.steps, {});
      status = failed() ? 1 : 0;
    } else if (options.fork) {
      for (long next = 0; next < options.iterations;) next = run_worker(oracle, options, next, found, calls, runs);
    } else {
      for (long i = 0; i < options.iterations; ++i) {
        run_sequence(oracle, sequence_seed(options.seed, i), options.steps, {});
        if (!failed()) continue;
        Found& f = found[record.check];
        if (f.count++ == 0) f = Found{sequence_seed(options.seed, i), i, 1, one_line(record.detail)};
      }
      calls = record.calls;
      runs = oracle.program_runs;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!options.replay) {
      std::printf("%ld sequences of %d steps from seed %llu: %zu check(s) failed\n", options.iterations, options.steps,
                  static_cast<unsigned long long>(options.seed), found.size());
      if (options.stats)
        std::printf("%ld library calls in %.1f s: %.0f calls/s; %ld program runs\n", calls, seconds,
                    seconds > 0 ? static_cast<double>(calls) / seconds : 0.0, runs);
      status = report(oracle, options, found);
    }
  }
  remove_dir(dir);
  return status;
}
