/*
 * Output is captured through files in a fresh temporary directory rather than pipes, so a child
 * can write a lot before the parent reads anything. run_program stores the input, forks, sets up
 * descriptors 0 to 2, the working directory and the limits in the child, waits for it, then reads
 * the files back and removes them. The helpers also serve tests directly; read_file and
 * find_on_path signal failure by an empty string, the others by std::runtime_error.
 */
#include "run_program.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

std::string make_temp_dir() {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp overwrites the six X characters in place, so pattern must be writable and ends up
  // holding the created directory's name.
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/qcirfmt-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void write_file(const std::string& path, const std::string& data) {
  std::ofstream file(path, std::ios::binary);
  file.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  // A missing file inserts nothing, so it reads the same as an empty one.
  text << file.rdbuf();
  return text.str();
}

std::string gzip(const std::string& data) {
  z_stream stream{};
  // Window bits 15 plus 16 ask zlib for a gzip header and trailer instead of its own wrapper.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // deflateBound gives the worst-case size, so a single Z_FINISH call has room to reach
  // Z_STREAM_END.
  std::string packed(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(packed.data());
  stream.avail_out = static_cast<uInt>(packed.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  return packed;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
  const std::string dir = make_temp_dir();
  const std::string in_path = dir + "/stdin", out_path = dir + "/stdout", err_path = dir + "/stderr";
  write_file(in_path, options.stdin_data);
  const std::string stdout_path = options.stdout_path.empty() ? out_path : options.stdout_path;

  std::vector<char*> argv;
  // The program sees the bare name, as when started from PATH, so the
  // platform's diagnostics that quote it are the same everywhere.
  const std::string name = program.substr(program.find_last_of('/') + 1);
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = open(options.stdin_path.empty() ? in_path.c_str() : options.stdin_path.c_str(), O_RDONLY);
    const int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Sharing one descriptor shares its file offset, so merged output keeps write order; opening
    // the file twice would let the streams overwrite each other.
    const int err = options.merge_streams ? out : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Done after the opens, so relative stdin and stdout paths resolve in the caller's directory,
    // but a relative program path in the new one.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    const auto set_limit = [](int resource, long bytes) {
      if (bytes == 0) return;
      // Reading the current limits first keeps the hard limit as it was; only the soft one
      // changes.
      rlimit limit{};
      getrlimit(resource, &limit);
      limit.rlim_cur = static_cast<rlim_t>(bytes);
      if (setrlimit(resource, &limit) != 0) _exit(126);
    };
    set_limit(RLIMIT_STACK, options.stack_limit);
    set_limit(RLIMIT_AS, options.address_space_limit);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);

  RunResult result;
  // A child killed by SIGKILL (9) gives 137.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  if (options.stdout_path.empty()) result.out = read_file(out_path);
  if (!options.merge_streams) result.err = read_file(err_path);
  for (const auto& path : {in_path, out_path, err_path}) unlink(path.c_str());
  rmdir(dir.c_str());
  return result;
}

std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "";
  for (std::size_t start = 0;;) {
    const std::size_t end = dirs.find(':', start);
    // An empty entry means the current directory: "/bin::/usr/bin" tries /bin, then ".", then
    // /usr/bin. An unset PATH counts as one empty entry.
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) return "";
    start = end + 1;
  }
}
