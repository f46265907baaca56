// The QCIR-G14 parser: reads a whole input into a formula.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "formula.hpp"
#include "gate_lines.hpp"
#include "qcir_actions.hpp"
#include "qcir_lex.hpp"

// One read of one input into one formula. Every error, out of memory
// included, ends the read with one Failure: the first error in reading
// order, with its message and position.
class QcirReader {
 public:
  // name is the input's name as messages give it: the path, or "-".
  QcirReader(QFla& qfla, const std::string& name) : actions(qfla, name), lexer(name) {}

  // Chooses the input: the path (or "-"), memory, or a function; see
  // QcirLexer. Opening the input can fail.
  void start_path() { lexer.start_qcir_lex(actions.filename); }
  void start_memory(const void* data, std::size_t size) { lexer.start_memory(data, size); }
  void start_function(ReadFunction read, void* state) { lexer.start_function(read, state); }
  void start_raw_memory(const void* data, std::size_t size) { lexer.start_raw_memory(data, size); }
  void set_progress(ProgressFunction function, void* state) { lexer.set_progress(function, state); }
  // See QcirLexer::watch_repairs and what follows it.
  void watch_repairs(std::string* kept) { lexer.watch_repairs(kept); }
  bool input_kept() const { return lexer.input_kept(); }
  bool read_rest() { return lexer.read_rest(); }
  std::size_t comment_carriage_returns() const { return lexer.comment_carriage_returns(); }
  bool ended_without_newline() const { return lexer.ended_without_newline(); }

  // Lets the gate lines of a plain file be parsed in stretches of stretch
  // bytes (see gate_lines.hpp), which is faster than scanning them, and by
  // up to helpers threads beside the reader where helper threads pay (see
  // gate_chunks.hpp); what the read makes of the input is the same.
  static constexpr std::size_t default_stretch = std::size_t{1} << 18;
  void read_in_stretches(int helper_count, std::size_t stretch_bytes = default_stretch) {
    stretched = true;
    helpers = helper_count;
    stretch = stretch_bytes;
  }

  // Parses the whole input into the formula; throws a Failure.
  void read();

 private:
  struct PendingLit;
  struct PendingGate;

  int qcir_parse();
  void next() { token = lexer.qcir_lex(); }
  Position here() const { return Position{lexer.qcir_line, lexer.qcir_column}; }
  NameText current_name() const { return actions.prepare_name(lexer.qcir_lval.str, lexer.qcir_leng); }

  std::size_t keep_text(const NameText& name);
  const char* text_at(const NameText& name, std::size_t offset) const;
  void resolve_pending();
  void resolve_held_gates();
  void hold_lit(bool positive);
  void hold_gate(GateType type, const NameText& name);

  [[noreturn]] void syntax_error() const;
  void expect(int kind);
  void eols();
  void var_list(int closing);
  bool starts_lit() const { return token == T_IDENT || token == T_PLUS || token == T_MINUS; }
  void lit();
  void push_lit();
  void lit_list();
  GateType gate_def();
  void block(QuantifierType q);
  void output_stmt();
  void gate_stmt();
  void read_gate_stretches();
  void define_gate_lines(const GateLines& lines, unsigned first_line);

  QcirActions actions;
  QcirLexer lexer;
  int token = T_END;  // the current token

  // Held statements; see qcir_parse.cpp.
  struct PendingLit {
    std::size_t offset;  // of the name in pending_text, unless name.in_array
    NameText name;       // text set when resolving: pending_text may move
    bool positive;
  };
  struct PendingGate {
    GateType type;
    std::size_t offset;  // of the gate's name in pending_text
    NameText name;
    std::size_t lits;    // its inputs: the next this many pending literals
    Position end;        // where its definition ended
  };
  std::vector<PendingLit> pending;
  std::vector<PendingGate> pending_gates;
  std::string pending_text;  // the names held, each NUL-terminated
  // The pending literals that belong to no held gate yet: the statement
  // being read.
  std::size_t open_lits = 0;
  // Set while held statements are resolved; stays set when that fails,
  // since then that failure is the first in reading order.
  bool resolving = false;
  std::string gate_name;  // the name of the gate statement being read
  bool stretched = false;
  int helpers = 0;
  std::size_t stretch = default_stretch;
};

// Reads the named input ("-": standard input) into qfla, which must be
// empty; throws the read's Failure.
inline void read_qcir(QFla& qfla, const std::string& name) {
  QcirReader reader(qfla, name);
  reader.start_path();
  reader.read_in_stretches(1);
  reader.read();
}
