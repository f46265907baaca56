// The QCIR-G14 scanner. The first line is read in the header state, where
// only the format keyword, numbers and blanks exist; the first newline
// switches to the body state for the rest of the input. Every token is the
// longest match at the current position; a keyword wins over an identifier
// of the same length.
#include "qcir_lex.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "block_reader.hpp"
#include "failure.hpp"
#include "gz_inflate.hpp"
#include "qcir_words.hpp"
#include "raw_sources.hpp"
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
  read_ahead.reset();  // joins the thread before its input is closed
  blocks.reset();
}

// error is the system's reason when one is known, else 0 (damaged gzip data,
// a function that failed).
[[noreturn]] void QcirLexer::cannot_read(int error) {
  // Memory that ran out on the way is no fault of the input.
  if (error == ENOMEM) throw std::bad_alloc();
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
  last_byte = data[end + static_cast<std::size_t>(n) - 1];
  delivered += static_cast<std::uint64_t>(n);
  if (kept != nullptr) kept->append(data + end, static_cast<std::size_t>(n));
  end += static_cast<std::size_t>(n);
  // Once the input has given its end, the next refill makes the end's call.
  if (progress != nullptr && bytes_read >= next_report && !input_ended) report_progress(false);
  return true;
}

// Only the call at the end has bytes == total: there both are the whole
// input, the total when it is known, else the bytes read. Before the end, a
// report that would reach a known total is left out (the end's call
// follows), and an unknown total is 0, or UINT64_MAX before the first byte.
void QcirLexer::report_progress(bool at_input_end) {
  next_report = bytes_read + progress_step;
  if (at_input_end) {
    const std::uint64_t whole = std::max(bytes_read, total_bytes);
    call_progress(whole, whole, true);
  } else if (total_bytes == 0) {
    call_progress(bytes_read, bytes_read == 0 ? UINT64_MAX : 0, false);
  } else if (bytes_read < total_bytes) {
    call_progress(bytes_read, total_bytes, false);
  }
}

void QcirLexer::call_progress(std::uint64_t bytes, std::uint64_t total, bool at_input_end) {
  if (progress(progress_state, bytes, total) != 0 && !at_input_end)
    throw Failure{read_stopped, "E: read stopped", FailureKind::stopped};
}

// While the scanner waits for input read ahead: the same bytes again, so
// that a progress function can stop a read whose input has stalled.
void QcirLexer::report_waiting(void* self) {
  QcirLexer& lexer = *static_cast<QcirLexer*>(self);
  const std::uint64_t next = lexer.next_report;
  lexer.report_progress(false);
  lexer.next_report = next;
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
  if (peek(0) == '#') {
    if (!watching_repairs) {
      consume_run(is_not_newline, nullptr);
    } else {
      int last = 0;
      consume_run([&last](int c) { return c != '\n' && (last = c, true); }, nullptr);
      if (last == '\r') ++comment_crs;
    }
  }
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

int QcirLexer::yy_input_blocks(char* buf, int max) {
  int n;
  if (read_ahead != nullptr) {
    n = read_ahead->read(buf, max);
    bytes_read = read_ahead->offset();
    if (n < 0) cannot_read(read_ahead->read_errno());
  } else {
    n = blocks->read(buf, max);
    if (n < 0) cannot_read(blocks->failed_errno());
    if (progress != nullptr && n > 0) bytes_read = blocks->offset();
  }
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
// read of standard input waits for a full block, and never again once it
// has given the end. A count beyond what it was asked for leaves bytes
// unknown: the read fails.
int QcirLexer::yy_input_function(char* buf, int max) {
  int n = 0;
  while (n < max && !input_ended) {
    const long got = read_function(read_state, buf + n, static_cast<std::size_t>(max - n));
    if (got < 0 || got > max - n) cannot_read(0);
    input_ended = got == 0;
    n += static_cast<int>(got);
  }
  bytes_read += static_cast<std::uint64_t>(n);
  return n;
}

// reader is read on a thread of its own when ahead is set and a thread can
// be had, else on the scanner's. Input that may stall hands each read over
// as it comes, so that the scanner sees all that has come.
void QcirLexer::start_blocks(BlockReader* reader, bool ahead, bool may_stall) {
  blocks.reset(reader);
  yy_input = &QcirLexer::yy_input_blocks;
  if (!ahead) return;
  try {
    read_ahead.reset(may_stall ? new ReadAhead(*blocks, read_block, 1) : new ReadAhead(*blocks, read_block));
    if (!read_ahead->start()) {
      read_ahead.reset();
      return;
    }
    if (progress != nullptr) read_ahead->while_waiting(report_waiting, this);
  } catch (const std::bad_alloc&) {
    // Without a thread the scanner reads the file itself.
  }
}

// Input that may wait for ever (a FIFO, a pipe, a terminal, a socket) is
// unpacked by GzInflate from a descriptor whose wait an error or a stop
// breaks off; zlib's own reads cannot be.
void QcirLexer::start_polling(int fd) {
  kept = keep_request;
  std::unique_ptr<PollingSource> source(new PollingSource(fd));
  if (!source->open_wake_up()) cannot_read(errno);
  start_blocks(new GzInflate(std::move(source)), true, true);
}

void QcirLexer::start_qcir_lex(const std::string& path) {
  struct stat info;
  if (path == "-") {
    yy_input = &QcirLexer::yy_input_stdin;
    kept = keep_request;
    if (fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode)) total_bytes = static_cast<std::uint64_t>(info.st_size);
    return;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) cannot_read(errno);
  if (fstat(fd, &info) == 0) {
    if (S_ISREG(info.st_mode)) {
      total_bytes = static_cast<std::uint64_t>(info.st_size);
      plain_fd = fd;
    }
    if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISSOCK(info.st_mode)) return start_polling(fd);
  }
  gzFile file = gzdopen(fd, "rb");
  if (file == nullptr) {
    const int error = errno;
    close(fd);
    cannot_read(error);
  }
  // The reader owns the file once made; until then the file is closed here.
  GzFileReader* reader = new (std::nothrow) GzFileReader(file);
  if (reader == nullptr) {
    gzclose(file);
    throw std::bad_alloc();
  }
  start_blocks(reader, true, false);
}

// Plain bytes are handed out as they lie; gzip data (its magic bytes first)
// is unpacked as a file's would be.
void QcirLexer::start_memory(const void* bytes, std::size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  total_bytes = size;
  if (size >= 2 && p[0] == 0x1f && p[1] == 0x8b)
    start_blocks(new GzInflate(std::unique_ptr<RawSource>(new MemorySource(bytes, size))), false, false);
  else
    start_blocks(new MemoryReader(bytes, size), false, false);
}

void QcirLexer::start_function(ReadFunction read, void* state) {
  read_function = read;
  read_state = state;
  yy_input = &QcirLexer::yy_input_function;
  kept = keep_request;
}

// The text of a repair is read as it lies: it is never gzip data.
void QcirLexer::start_raw_memory(const void* bytes, std::size_t size) {
  total_bytes = size;
  start_blocks(new MemoryReader(bytes, size), false, false);
}

int QcirLexer::plain_file() const {
  unsigned char magic[2];
  if (plain_fd < 0 || progress != nullptr || watching_repairs) return -1;
  if (pread(plain_fd, magic, 2, 0) != 2 || (magic[0] == 0x1f && magic[1] == 0x8b)) return -1;
  return fcntl(plain_fd, F_DUPFD_CLOEXEC, 0);
}

void QcirLexer::stop_input() {
  read_ahead.reset();
  blocks.reset();
  plain_fd = -1;
  at_end = true;
}

void QcirLexer::resume_plain(int fd, std::uint64_t offset, int line) {
  stop_input();
  BlockReader* reader = new (std::nothrow) FileRangeReader(fd, offset - 1);
  if (reader == nullptr) {
    close(fd);
    throw std::bad_alloc();
  }
  start_blocks(reader, true, false);
  pos = end = 0;
  delivered = offset - 1;
  at_end = false;
  header_state = false;
  qcir_line = static_cast<int>(static_cast<unsigned>(line) - 1u);
  qcir_column = 0;
  // From the newline before the line, so that a "#" starting it makes a
  // comment, as it does after any newline.
  qcir_lex();
}

void QcirLexer::watch_repairs(std::string* keep) {
  watching_repairs = true;
  keep_request = keep;
}

bool QcirLexer::read_rest() {
  try {
    char block[read_block];
    while (!at_end) {
      const int n = (this->*yy_input)(block, read_block);
      if (n <= 0) at_end = true;
      else kept->append(block, static_cast<std::size_t>(n));
    }
    return true;
  } catch (const Failure&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void QcirLexer::set_progress(ProgressFunction function, void* state) {
  progress = function;
  progress_state = state;
}
