// The QCIR-G14 scanner. The first line is read in the header state, where
// only the format keyword, numbers and blanks exist; the first newline
// switches to the body state for the rest of the input. Every token is the
// longest match at the current position; a keyword wins over an identifier
// of the same length.
#include "qcir_lex.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "failure.hpp"
#include "qcir_words.hpp"
#include "read_ahead.hpp"

namespace {

// No single read asks for more than this. The scanner keeps at most a few
// bytes of lookahead when it refills, so every read asks for exactly this
// many, which lets a thread reading ahead make the very same reads.
constexpr int read_block = 8192;

constexpr std::size_t buffer_size = 16384;

// Progress is told about once per this many bytes of input.
constexpr std::uint64_t progress_step = std::uint64_t{1} << 20;

}  // namespace

QcirLexer::QcirLexer(const std::string& name) : filename(name) {}

QcirLexer::~QcirLexer() {
  read_ahead.reset();  // joins the thread before its file is closed
  if (gzin != nullptr) gzclose(gzin);
}

// error is the system's reason when one is known, else 0 (damaged gzip data,
// a function that failed).
[[noreturn]] void QcirLexer::cannot_read(int error) {
  throw Failure{100, "E: Can't read file " + filename, FailureKind::read, error};
}

// Moves the unconsumed bytes to the front and reads one more block after
// them. Returns false when the input has ended and nothing was added.
bool QcirLexer::refill() {
  if (at_end) return false;
  std::memmove(data, data + pos, end - pos);
  end -= pos;
  pos = 0;
  const int room = static_cast<int>(buffer_size - end);
  const int n = (this->*yy_input)(data + end, room < read_block ? room : read_block);
  if (n <= 0) {
    at_end = true;
    if (progress != nullptr) report_progress(true);
    return false;
  }
  end += static_cast<std::size_t>(n);
  if (progress != nullptr && bytes_read >= next_report) report_progress(false);
  return true;
}

void QcirLexer::report_progress(bool at_input_end) {
  next_report = bytes_read + progress_step;
  if (progress(progress_state, bytes_read, total_bytes) != 0 && !at_input_end)
    throw Failure{read_stopped, "E: read stopped", FailureKind::stopped};
}

// The byte at offset k from the current position (0..255), or -1 when the
// input ends before it. k stays far below the buffer size.
int QcirLexer::peek(std::size_t k) {
  while (pos + k >= end)
    if (!refill()) return -1;
  return static_cast<unsigned char>(data[pos + k]);
}

// Adds to the position counters without signed overflow on absurd input.
void QcirLexer::add_columns(std::size_t n) {
  qcir_column = static_cast<int>(static_cast<unsigned>(qcir_column) + static_cast<unsigned>(n));
}

void QcirLexer::next_line() {
  qcir_line = static_cast<int>(static_cast<unsigned>(qcir_line) + 1u);
  qcir_column = 0;
}

// ---------------------------------------------------------------------------
// Byte classes.

namespace {

// Lambdas rather than functions, so that the scanning loops inline them.
constexpr auto is_identifier_byte = [](int c) { return c >= 0 && is_name_byte(static_cast<unsigned char>(c)); };
constexpr auto is_blank = [](int c) { return c == ' ' || c == '\t'; };
constexpr auto is_digit = [](int c) { return c >= '0' && c <= '9'; };
constexpr auto is_not_newline = [](int c) { return c != '\n'; };

}  // namespace

// Consumes the longest run of bytes of one class starting at the current
// position; appends them to text when it is given. Returns the run's length.
template <typename Class>
std::size_t QcirLexer::consume_run(Class in_class, std::string* text) {
  std::size_t length = 0;
  for (;;) {
    std::size_t i = pos;
    while (i < end && in_class(static_cast<unsigned char>(data[i]))) ++i;
    if (text != nullptr) text->append(data + pos, i - pos);
    length += i - pos;
    pos = i;
    if (i < end || !refill()) return length;
  }
}

[[noreturn]] void QcirLexer::unrecognized(int byte) {
  // A NUL byte ends the message's text: nothing follows then.
  std::string message = "Unrecognized token ";
  if (byte != 0) message += static_cast<char>(byte);
  throw Failure{1, message, FailureKind::scanner};
}

// ---------------------------------------------------------------------------
// Tokens.

// A newline, with the rest of the next line glued to it when that line starts
// with "#" (a comment). Comment text never counts as columns.
int QcirLexer::newline_token() {
  ++pos;
  if (peek(0) == '#') consume_run(is_not_newline, nullptr);
  next_line();
  header_state = false;
  return T_EOL;
}

int QcirLexer::identifier_token() {
  std::size_t i = pos;
  while (i < end && is_name_byte(static_cast<unsigned char>(data[i]))) ++i;
  if (i < end) {
    // The common case: the whole word lies in the buffer.
    const std::size_t length = i - pos;
    const char* text = data + pos;
    pos = i;
    add_columns(length);
    const int token = keyword_token(text, length);
    if (token == T_IDENT) {
      if (length < sizeof short_identifier) {
        std::memcpy(short_identifier, text, length);
        short_identifier[length] = '\0';
        qcir_lval.str = short_identifier;
      } else {
        identifier.assign(text, length);
        qcir_lval.str = identifier.data();
      }
      qcir_leng = length;
    }
    return token;
  }
  identifier.clear();
  try {
    consume_run(is_identifier_byte, &identifier);
  } catch (const std::bad_alloc&) {
    throw Failure{2, "fatal error - scanner input buffer overflow", FailureKind::memory};
  }
  add_columns(identifier.size());
  const int token = keyword_token(identifier.data(), identifier.size());
  if (token == T_IDENT) {
    qcir_lval.str = identifier.data();
    qcir_leng = identifier.size();
  }
  return token;
}

int QcirLexer::body_token(int c) {
  int token;
  switch (c) {
    case '(': token = T_LPAREN; break;
    case ')': token = T_RPAREN; break;
    case '=': token = T_EQUALS; break;
    case ',': token = T_COMMA; break;
    case ';': token = T_SEMICOLON; break;
    case '+': token = T_PLUS; break;
    case '-': token = T_MINUS; break;
    default:
      if (is_name_byte(static_cast<unsigned char>(c))) return identifier_token();
      unrecognized(c);
  }
  ++pos;
  add_columns(1);
  return token;
}

// An optional sign and decimal digits, converted as strtol converts them.
int QcirLexer::number_token() {
  std::string text;
  try {
    if (!is_digit(peek(0))) text += data[pos++];
    consume_run(is_digit, &text);
  } catch (const std::bad_alloc&) {
    throw Failure{2, "fatal error - scanner input buffer overflow", FailureKind::memory};
  }
  add_columns(text.size());
  errno = 0;
  qcir_lval.num = std::strtol(text.c_str(), nullptr, 10);
  return errno == ERANGE ? T_OVERFLOW : T_NUMBER;
}

int QcirLexer::header_token(int c) {
  if (c == '#') {
    // Only the whole format keyword matches; anything shorter leaves "#".
    static const char format[] = "#QCIR-G14";
    for (std::size_t i = 1; i < sizeof format - 1; ++i)
      if (peek(i) != format[i]) unrecognized('#');
    pos += sizeof format - 1;
    add_columns(sizeof format - 1);
    return T_HEADER;
  }
  if (is_digit(c) || ((c == '+' || c == '-') && is_digit(peek(1)))) return number_token();
  unrecognized(c);
}

int QcirLexer::qcir_lex() {
  if (data == nullptr) {
    buffer.reset(new (std::nothrow) char[buffer_size]);
    if (buffer == nullptr) throw Failure{2, "out of dynamic memory in qcir__create_buffer()", FailureKind::memory};
    data = buffer.get();
  }
  for (;;) {
    const int c = peek(0);
    if (c < 0) return T_END;
    if (c == '\n') return newline_token();
    if (is_blank(c)) {
      add_columns(consume_run(is_blank, nullptr));
      continue;
    }
    return header_state ? header_token(c) : body_token(c);
  }
}

// ---------------------------------------------------------------------------
// Input sources.

int QcirLexer::yy_input_gz(char* buf, int max) {
  int n;
  int error_number = 0;
  if (read_ahead != nullptr) {
    n = read_ahead->read(buf, max);
    bytes_read = read_ahead->offset();
    if (n < 0) error_number = read_ahead->read_errno();
  } else {
    n = gzread(gzin, buf, static_cast<unsigned>(max));
    // Corrupt gzip data or a name that is not a readable file gives a
    // negative count; truncated gzip data gives a short count and a pending
    // error.
    int error = Z_OK;
    if (n < max) gzerror(gzin, &error);
    if (error != Z_OK) n = -1;
    if (error == Z_ERRNO) error_number = errno;
    if (progress != nullptr && n > 0) bytes_read = static_cast<std::uint64_t>(gzoffset(gzin));
  }
  if (n < 0) cannot_read(error_number);
  return n;
}

int QcirLexer::yy_input_stdin(char* buf, int max) {
  const std::size_t n = std::fread(buf, 1, static_cast<std::size_t>(max), stdin);
  // A failed read is not the end of the input: converting what came before
  // it would report a cut-off formula as a success.
  if (n < static_cast<std::size_t>(max) && std::ferror(stdin)) cannot_read(errno);
  bytes_read += n;
  return static_cast<int>(n);
}

// The function is asked until the block is full or the input ends, as a
// read of standard input waits for a full block.
int QcirLexer::yy_input_function(char* buf, int max) {
  int n = 0;
  while (n < max) {
    const long got = read_function(read_state, buf + n, static_cast<std::size_t>(max - n));
    if (got < 0) cannot_read(0);
    if (got == 0) break;
    n += static_cast<int>(std::min<long>(got, max - n));
  }
  bytes_read += static_cast<std::uint64_t>(n);
  return n;
}

void QcirLexer::open_gz(gzFile file) {
  gzin = file;
  try {
    read_ahead.reset(new ReadAhead(gzin, read_block));
    if (!read_ahead->start()) read_ahead.reset();
  } catch (const std::bad_alloc&) {
    // Without a thread the scanner reads the file itself.
  }
  yy_input = &QcirLexer::yy_input_gz;
}

void QcirLexer::start_qcir_lex(const std::string& path) {
  if (path == "-") {
    yy_input = &QcirLexer::yy_input_stdin;
    struct stat info;
    if (fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode)) total_bytes = static_cast<std::uint64_t>(info.st_size);
    return;
  }
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) cannot_read(errno);
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) total_bytes = static_cast<std::uint64_t>(info.st_size);
  open_gz(file);
}

// zlib reads files, not memory; the bytes become an unnamed file, so that
// they are unpacked by the very same calls as a named file's.
void QcirLexer::start_memory(const void* bytes, std::size_t size) {
#if defined(QCIRFMT_HAVE_MEMFD_CREATE)
  int fd = memfd_create("qcirfmt", MFD_CLOEXEC);
#else
  int fd = -1;
  if (std::FILE* file = std::tmpfile()) {
    fd = dup(fileno(file));
    std::fclose(file);
  }
#endif
  if (fd < 0) cannot_read(errno);
  const char* p = static_cast<const char*>(bytes);
  for (std::size_t left = size; left > 0;) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : 0;
      close(fd);
      cannot_read(error);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  gzFile file = lseek(fd, 0, SEEK_SET) == 0 ? gzdopen(fd, "rb") : nullptr;
  if (file == nullptr) {
    const int error = errno;
    close(fd);
    cannot_read(error);
  }
  total_bytes = size;
  open_gz(file);
}

void QcirLexer::start_function(ReadFunction read, void* state) {
  read_function = read;
  read_state = state;
  yy_input = &QcirLexer::yy_input_function;
}

void QcirLexer::set_progress(ProgressFunction function, void* state) {
  progress = function;
  progress_state = state;
}
