#include "output.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <streambuf>

namespace {

// A reader that went away ends the run as it ends any filter: by SIGPIPE,
// also when the signal was ignored by whoever started us. Any other failure
// is reported, since the output is incomplete.
void end_on_write_error(int error) {
  if (error == 0) return;
  if (error == EPIPE) {
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
  }
  fail(100, std::string("E: Can't write to standard output: ") + std::strerror(error));
}

class StdoutBuffer final : public std::streambuf {
 public:
  StdoutBuffer() { setp(data_, data_ + sizeof data_); }

  // Writes out everything buffered; returns 0 or the errno of a failed write.
  int drain() {
    const int error = write_all(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(data_, data_ + sizeof data_);
    return error;
  }

 protected:
  int_type overflow(int_type c) override {
    drain_or_fail();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n > epptr() - pptr()) {
      drain_or_fail();
      if (n >= epptr() - pptr()) {
        end_on_write_error(write_all(s, static_cast<std::size_t>(n)));
        return n;
      }
    }
    std::memcpy(pptr(), s, static_cast<std::size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }

  int sync() override {
    drain_or_fail();
    return 0;
  }

 private:
  static int write_all(const char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(STDOUT_FILENO, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return 0;
  }

  void drain_or_fail() { end_on_write_error(drain()); }

  char data_[1 << 16];
};

StdoutBuffer& stdout_buffer() {
  static StdoutBuffer buffer;
  return buffer;
}

// Ends the process once both streams are delivered. The formula and its tables
// die with the process; running their destructors would only cost time.
[[noreturn]] void quick_end(int status) {
  std::fflush(stderr);
  std::_Exit(status);
}

// One write for the line and its newline where it fits a small buffer; no
// allocation, since this also reports exhausted memory.
void write_stderr_line(const char* line, std::size_t length) {
  char text[512];
  if (length < sizeof text) {
    std::memcpy(text, line, length);
    text[length] = '\n';
    std::fwrite(text, 1, length + 1, stderr);
  } else {
    std::fwrite(line, 1, length, stderr);
    std::fputc('\n', stderr);
  }
  std::fflush(stderr);
}

}  // namespace

std::ostream& standard_output() {
  static std::ostream out(&stdout_buffer());
  return out;
}

void finish_output() {
  standard_output().flush();
}

void exit_after_output(int status) {
  finish_output();
  quick_end(status);
}

void warn(const std::string& line) {
  end_on_write_error(stdout_buffer().drain());
  write_stderr_line(line.data(), line.size());
}

void fail(int status, const char* line) {
  // The run already ends with an error: report that one, even if the output
  // written before it cannot be delivered.
  stdout_buffer().drain();
  write_stderr_line(line, std::strlen(line));
  quick_end(status);
}

void fail(int status, const std::string& line) { fail(status, line.c_str()); }
