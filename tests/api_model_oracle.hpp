// What the qcirfmt program does on a text, for the model-based tester: run
// on a file holding the text, or, for texts the program is not asked about,
// the library's own read of the text. Results are kept by text.
#ifndef API_MODEL_ORACLE_HPP
#define API_MODEL_ORACLE_HPP

#include <string>
#include <unordered_map>

struct qcirfmt;

// Standard output, the line on standard error without its newline, and the
// exit status (128 + the signal when a signal ended the program).
struct Outcome {
  int status = 0;
  std::string message;
  std::string out;
  // The library's read alone: its status and message.
  int read_status = 0;
  std::string read_message;
};

enum Mode { mode_qcir, mode_qdimacs, mode_negated };

class Oracle {
 public:
  // program_percent: the share of texts run through the program; the
  // library answers for the others.
  Oracle(std::string program, std::string dir, unsigned program_percent);
  ~Oracle();
  Oracle(const Oracle&) = delete;
  Oracle& operator=(const Oracle&) = delete;

  // The file name in the messages: every read of the tester uses it.
  const std::string& path() const { return file; }
  const Outcome& run(const std::string& text, Mode mode);
  // Set when a text run through the program gave another outcome through the
  // library: what differed. The tester reports and clears it.
  std::string disagreement;
  long program_runs = 0;

 private:
  Outcome by_program(const std::string& text, Mode mode);
  Outcome by_library(const std::string& text, Mode mode);

  std::string program, dir, file;
  unsigned program_percent;
  qcirfmt* scratch;
  std::unordered_map<std::string, Outcome> known;
};

// The bytes of a whole file.
std::string file_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::string& bytes);

#endif
