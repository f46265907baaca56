// The QCIR-G14 scanner and where its bytes come from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Token codes returned by qcir_lex; 0 is the end of the input.
enum Token : int {
  T_END = 0,
  T_IDENT = 258,
  T_HEADER,
  T_NUMBER,
  T_EOL,
  T_FORALL,
  T_EXISTS,
  T_FREE,
  T_XOR,
  T_AND,
  T_OR,
  T_ITE,
  T_OUTPUT,
  T_LPAREN,
  T_RPAREN,
  T_EQUALS,
  T_SEMICOLON,
  T_PLUS,
  T_MINUS,
  T_COMMA,
  T_OVERFLOW,
};

// The value of the last token: the NUL-terminated text of an identifier
// (T_IDENT), valid until the next call of qcir_lex, or a number of the first
// line (T_NUMBER, T_OVERFLOW).
union TokenValue {
  char* str;
  long num;
};

class BlockReader;
class ReadAhead;

// Told of the input read so far (as stored) and its total size; see
// QcirLexer::report_progress. Nonzero stops the read.
using ProgressFunction = int (*)(void* state, std::uint64_t bytes, std::uint64_t total);
// Feeds the scanner: at most size bytes at buffer, their count, 0 at the end
// or negative for a failure.
using ReadFunction = long (*)(void* state, void* buffer, std::size_t size);

// The status of a read that its progress function stopped.
constexpr int read_stopped = -1;

// The scanner of one input, and the input it reads. Every error ends the
// read with a Failure thrown from qcir_lex.
class QcirLexer {
 public:
  // name is the input's name in messages.
  explicit QcirLexer(const std::string& name);
  QcirLexer(const QcirLexer&) = delete;
  QcirLexer& operator=(const QcirLexer&) = delete;
  // Stops and joins a thread reading ahead, and closes a file it opened.
  ~QcirLexer();

  // Chooses the input: standard input for "-", otherwise the named file,
  // plain or gzip (read on a thread of its own). An unopenable file is a
  // Failure.
  void start_qcir_lex(const std::string& path);
  // The bytes of data read as the named input would be (gzip unpacked), on
  // the calling thread.
  void start_memory(const void* data, std::size_t size);
  // The bytes that read gives, raw.
  void start_function(ReadFunction read, void* state);
  // The bytes of data as they are, never unpacked.
  void start_raw_memory(const void* data, std::size_t size);
  // Before the start.
  void set_progress(ProgressFunction function, void* state);
  // Before the start: counts the comment lines that end in "\r", and, for
  // an input that cannot be read twice (standard input, a FIFO or pipe, a
  // function), appends the bytes read to kept, for a repair after a
  // failure.
  void watch_repairs(std::string* kept);
  // Whether the bytes read so far are in kept.
  bool input_kept() const { return kept != nullptr; }
  // After a failed read of a kept input: appends the rest of it to kept;
  // false when it cannot be read to its end.
  bool read_rest();
  // What a repair would mend in an input read without an error: the
  // comment lines ending in "\r", and whether the last byte was no newline.
  std::size_t comment_carriage_returns() const { return comment_crs; }
  bool ended_without_newline() const { return last_byte != '\n'; }

  // Returns the code of the next token.
  int qcir_lex();

  // For reading the gate lines in stretches: a descriptor of its own for
  // the input when that is a named plain (not gzip) regular file, read with
  // no progress function and no repairs watched, else -1; the file's size;
  // and the offset of the line of the current token, which must be the
  // line's first.
  int plain_file() const;
  std::uint64_t file_size() const { return total_bytes; }
  std::uint64_t line_offset() const {
    return delivered - (end - pos) - static_cast<std::uint64_t>(static_cast<unsigned>(qcir_column));
  }
  // Closes the input, which is read no further.
  void stop_input();
  // Goes on with the plain file fd, now the scanner's, from offset on: the
  // start of the given line, just after a newline, in the body state.
  void resume_plain(int fd, std::uint64_t offset, int line);

  TokenValue qcir_lval{};
  std::size_t qcir_leng = 0;  // the length of the last identifier's text
  // Current line (1-based) and the bytes consumed on it; read by every
  // message of the reader.
  int qcir_line = 1;
  int qcir_column = 0;

 private:
  // The input functions: place at most max bytes in buf and return the
  // count, 0 at the end of the input.
  int yy_input_blocks(char* buf, int max);
  int yy_input_stdin(char* buf, int max);
  int yy_input_function(char* buf, int max);
  int (QcirLexer::*yy_input)(char* buf, int max) = nullptr;
  void start_blocks(BlockReader* reader, bool ahead, bool may_stall);
  void start_polling(int fd);
  [[noreturn]] void cannot_read(int error);
  void report_progress(bool at_end);
  void call_progress(std::uint64_t bytes, std::uint64_t total, bool at_end);
  static void report_waiting(void* self);

  bool refill();
  int peek(std::size_t k);
  void add_columns(std::size_t n);
  void next_line();
  template <typename Class>
  std::size_t consume_run(Class in_class, std::string* text);
  [[noreturn]] void unrecognized(int byte);
  int newline_token();
  int identifier_token();
  int body_token(int c);
  int number_token();
  int header_token(int c);

  std::string filename;
  std::unique_ptr<BlockReader> blocks;    // a file's or memory's blocks
  std::unique_ptr<ReadAhead> read_ahead;  // reads blocks on a thread of its own
  ReadFunction read_function = nullptr;
  void* read_state = nullptr;
  bool input_ended = false;  // the function returned 0: it is not asked again
  int plain_fd = -1;         // a named regular file's, while the scanner reads it

  ProgressFunction progress = nullptr;
  void* progress_state = nullptr;
  std::uint64_t bytes_read = 0;     // of the input as stored, for progress
  std::uint64_t total_bytes = 0;    // 0: not known
  std::uint64_t next_report = 0;

  // The buffer; a lexeme never has to fit: long names, numbers, blank runs
  // and comments are consumed piece by piece, so the buffer only ever needs
  // the few bytes of lookahead that the format keyword and a comment take.
  std::unique_ptr<char[]> buffer;
  char* data = nullptr;
  std::size_t pos = 0;     // next unconsumed byte
  std::size_t end = 0;     // number of valid bytes
  std::uint64_t delivered = 0;  // bytes placed in the buffer so far, unpacked
  bool at_end = false;     // the input function has reported the end
  bool header_state = true;
  char last_byte = '\n';   // of the input read so far; no byte counts as a newline
  bool watching_repairs = false;
  std::size_t comment_crs = 0;
  std::string* keep_request = nullptr;  // where watch_repairs asked to keep the input
  std::string* kept = nullptr;          // where the bytes are kept, when they are
  std::string identifier;  // the text of the last identifier, if long
  char short_identifier[64];  // and if short: most are, and a copy here is cheap
};
