// The QCIR-G14 scanner. The first line is read in the header state, where
// only the format keyword, numbers and blanks exist; the first newline
// switches to the body state for the rest of the input. Every token is the
// longest match at the current position; a keyword wins over an identifier
// of the same length.
#include "qcir_lex.hpp"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "output.hpp"
#include "qcir_actions.hpp"
#include "read_ahead.hpp"

TokenValue qcir_lval;
std::size_t qcir_leng = 0;
int qcir_line = 1;
int qcir_column = 0;
int (*yy_input)(char* buf, int max) = nullptr;
void (*qcir_before_failing)() = nullptr;

namespace {

// Every error of the scanner ends the run through here.
[[noreturn]] void scanner_fail(int status, const char* message) {
  if (qcir_before_failing != nullptr) qcir_before_failing();
  fail(status, message);
}
[[noreturn]] void scanner_fail(int status, const std::string& message) { scanner_fail(status, message.c_str()); }

gzFile gzin = nullptr;
bool reading_ahead = false;  // gzin is read on a thread of its own

// No single read asks for more than this. The scanner keeps at most a few
// bytes of lookahead when it refills, so every read asks for exactly this
// many, which lets a thread reading ahead make the very same reads.
constexpr int read_block = 8192;

// ---------------------------------------------------------------------------
// Input buffer. A lexeme never has to fit: long names, numbers, blank runs
// and comments are consumed piece by piece, so the buffer only ever needs
// the few bytes of lookahead that the format keyword and a comment take.

constexpr std::size_t buffer_size = 16384;

char* data = nullptr;    // buffer_size bytes, created at the first call
std::size_t pos = 0;     // next unconsumed byte
std::size_t end = 0;     // number of valid bytes
bool at_end = false;     // the input function has reported the end
bool header_state = true;
std::string identifier;  // the text of the last identifier, if long
char short_identifier[64];  // and if short: most are, and a copy here is cheap

void create_buffer() {
  data = static_cast<char*>(std::malloc(buffer_size));
  if (data == nullptr) scanner_fail(2, "out of dynamic memory in qcir__create_buffer()");
}

// Moves the unconsumed bytes to the front and reads one more block after
// them. Returns false when the input has ended and nothing was added.
bool refill() {
  if (at_end) return false;
  std::memmove(data, data + pos, end - pos);
  end -= pos;
  pos = 0;
  const int room = static_cast<int>(buffer_size - end);
  const int n = yy_input(data + end, room < read_block ? room : read_block);
  if (n <= 0) {
    at_end = true;
    return false;
  }
  end += static_cast<std::size_t>(n);
  return true;
}

// The byte at offset k from the current position (0..255), or -1 when the
// input ends before it. k stays far below the buffer size.
int peek(std::size_t k) {
  while (pos + k >= end)
    if (!refill()) return -1;
  return static_cast<unsigned char>(data[pos + k]);
}

// Adds to the position counters without signed overflow on absurd input.
void add_columns(std::size_t n) {
  qcir_column = static_cast<int>(static_cast<unsigned>(qcir_column) + static_cast<unsigned>(n));
}

void next_line() {
  qcir_line = static_cast<int>(static_cast<unsigned>(qcir_line) + 1u);
  qcir_column = 0;
}

// ---------------------------------------------------------------------------
// Byte classes.

struct ByteClasses {
  bool identifier[256] = {};
  ByteClasses() {
    for (int c = 'a'; c <= 'z'; ++c) identifier[c] = identifier[c - 'a' + 'A'] = true;
    for (int c = '0'; c <= '9'; ++c) identifier[c] = true;
    for (const unsigned char c : {'_', '!', '?'}) identifier[c] = true;
  }
};
const ByteClasses classes;

// Lambdas rather than functions, so that the scanning loops inline them.
constexpr auto is_identifier_byte = [](int c) { return c >= 0 && classes.identifier[c]; };
constexpr auto is_blank = [](int c) { return c == ' ' || c == '\t'; };
constexpr auto is_digit = [](int c) { return c >= '0' && c <= '9'; };
constexpr auto is_not_newline = [](int c) { return c != '\n'; };

// Consumes the longest run of bytes of one class starting at the current
// position; appends them to text when it is given. Returns the run's length.
template <typename Class>
std::size_t consume_run(Class in_class, std::string* text) {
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

[[noreturn]] void unrecognized(int byte) {
  // A NUL byte ends the message's text: nothing follows then.
  std::string message = "Unrecognized token ";
  if (byte != 0) message += static_cast<char>(byte);
  scanner_fail(1, message);
}

// ---------------------------------------------------------------------------
// Tokens.

// A newline, with the rest of the next line glued to it when that line starts
// with "#" (a comment). Comment text never counts as columns.
int newline_token() {
  ++pos;
  if (peek(0) == '#') consume_run(is_not_newline, nullptr);
  next_line();
  header_state = false;
  return T_EOL;
}

// Whether text (of the word's length) is the keyword word in any case. Every
// keyword byte is a lower-case letter, and c | 0x20 equals one only when c is
// that letter in either case.
bool is_keyword(const char* text, const char* word) {
  for (; *word != '\0'; ++text, ++word)
    if ((*text | 0x20) != *word) return false;
  return true;
}

int keyword(const char* text, std::size_t length) {
  switch (length) {
    case 2: return is_keyword(text, "or") ? T_OR : T_IDENT;
    case 3:
      if (is_keyword(text, "and")) return T_AND;
      if (is_keyword(text, "xor")) return T_XOR;
      return is_keyword(text, "ite") ? T_ITE : T_IDENT;
    case 4: return is_keyword(text, "free") ? T_FREE : T_IDENT;
    case 6:
      if (is_keyword(text, "output")) return T_OUTPUT;
      if (is_keyword(text, "exists")) return T_EXISTS;
      return is_keyword(text, "forall") ? T_FORALL : T_IDENT;
    default: return T_IDENT;
  }
}

int identifier_token() {
  std::size_t i = pos;
  while (i < end && classes.identifier[static_cast<unsigned char>(data[i])]) ++i;
  if (i < end) {
    // The common case: the whole word lies in the buffer.
    const std::size_t length = i - pos;
    const char* text = data + pos;
    pos = i;
    add_columns(length);
    const int token = keyword(text, length);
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
    scanner_fail(2, "fatal error - scanner input buffer overflow");
  }
  add_columns(identifier.size());
  const int token = keyword(identifier.data(), identifier.size());
  if (token == T_IDENT) {
    qcir_lval.str = identifier.data();
    qcir_leng = identifier.size();
  }
  return token;
}

int body_token(int c) {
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
      if (classes.identifier[c]) return identifier_token();
      unrecognized(c);
  }
  ++pos;
  add_columns(1);
  return token;
}

// An optional sign and decimal digits, converted as strtol converts them.
int number_token() {
  std::string text;
  try {
    if (!is_digit(peek(0))) text += data[pos++];
    consume_run(is_digit, &text);
  } catch (const std::bad_alloc&) {
    scanner_fail(2, "fatal error - scanner input buffer overflow");
  }
  add_columns(text.size());
  errno = 0;
  qcir_lval.num = std::strtol(text.c_str(), nullptr, 10);
  return errno == ERANGE ? T_OVERFLOW : T_NUMBER;
}

int header_token(int c) {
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

}  // namespace

int qcir_lex() {
  if (data == nullptr) create_buffer();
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

int yy_input_gz(char* buf, int max) {
  int n;
  if (reading_ahead) {
    n = read_ahead(buf, max);
  } else {
    n = gzread(gzin, buf, static_cast<unsigned>(max));
    // Corrupt gzip data or a name that is not a readable file gives a
    // negative count; truncated gzip data gives a short count and a pending
    // error.
    int error = Z_OK;
    if (n < max) gzerror(gzin, &error);
    if (error != Z_OK) n = -1;
  }
  if (n < 0) scanner_fail(100, "E: Can't read file " + filename);
  return n;
}

int yy_input_stdin(char* buf, int max) {
  const std::size_t n = std::fread(buf, 1, static_cast<std::size_t>(max), stdin);
  // A failed read is not the end of the input: converting what came before
  // it would report a cut-off formula as a success.
  if (n < static_cast<std::size_t>(max) && std::ferror(stdin)) scanner_fail(100, "E: Can't read file " + filename);
  return static_cast<int>(n);
}

void start_qcir_lex(const std::string& name) {
  if (name == "-") {
    yy_input = yy_input_stdin;
    return;
  }
  gzin = gzopen(name.c_str(), "rb");
  if (gzin == nullptr) fail(100, "E: Can't read file " + name);
  reading_ahead = start_read_ahead(gzin, read_block);
  yy_input = yy_input_gz;
}
