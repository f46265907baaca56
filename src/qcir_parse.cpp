// The QCIR-G14 grammar, parsed by hand with one token of lookahead:
//
//   file      = "#QCIR-G14" [number] eols [free] {block} output {gate} end
//   eols      = newline {newline}
//   free      = "free" "(" vars ")" eols
//   block     = ("exists" | "forall") "(" vars ")" eols
//   output    = "output" "(" lit ")" eols
//   gate      = name "=" gate_def eols
//   gate_def  = ("and" | "or") "(" lits ")"
//             | "xor" "(" lit "," lit ")"
//             | "ite" "(" lit "," lit "," lit ")"
//             | ("exists" | "forall") "(" vars ";" lit ")"
//   vars      = [name] {"," name}
//   lits      = [lit] {"," lit}
//   lit       = ["+"] name | "-" name
//
// A list may thus start with a comma. A syntax error is reported at the first
// token that no well-formed file can have at that point, and no token after it
// is read. Each action (a variable's id, a literal's id, a prefix block, the
// output, a gate) runs as soon as the last token of its construct has been
// read and before the next one is requested, so its messages point just past
// that token.
#include "qcir_parse.hpp"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "output.hpp"
#include "qcir_actions.hpp"
#include "qcir_lex.hpp"

namespace {

int token;  // the current token

void next() { token = qcir_lex(); }

// The current identifier, ready to be looked up.
NameText current_name() { return prepare_name(qcir_lval.str, qcir_leng); }

// ---------------------------------------------------------------------------
// Names are resolved to ids some statements after they were read rather than
// at once: each name is prepared (read as a number, or hashed) as it is read
// and its place in the name table fetched into the cache, and by the time it
// is looked up that fetch is done. On a large formula nearly every lookup is
// a cache miss, and this way they overlap instead of following each other.
//
// Nothing observable moves. Held-back Boolean gates are resolved and defined
// in the order they were read, so ids are handed out in the same order, and
// each gate's errors are reported with the position where its definition
// ended. Everything held back is resolved before anything else can happen:
// before a variable list hands out ids, before the output is stored, at the
// end of the input, and before any error of the parser or of the scanner, so
// an error of an earlier gate still comes first.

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
  int line, column;    // where its definition ended
};

std::vector<PendingLit> pending;
std::vector<PendingGate> pending_gates;
std::string pending_text;  // the names held, each NUL-terminated
// The pending literals that belong to no held gate yet: the statement being
// read.
std::size_t open_lits = 0;

// Enough statements for their fetches to arrive, and few enough literals
// that the fetched lines are still in the cache. A wide gate's inputs are
// resolved onto qcir_lit_stack batch by batch, so they are not all held.
constexpr std::size_t gate_batch = 32;
constexpr std::size_t lit_batch = 256;

std::size_t keep_text(const NameText& name) {
  const std::size_t offset = pending_text.size();
  pending_text.append(name.text, name.length + 1);
  return offset;
}

const char* text_at(const NameText& name, std::size_t offset) {
  return name.in_array ? nullptr : pending_text.data() + offset;
}

// Resolves and defines every held gate in order, then resolves the literals
// of the statement being read onto qcir_lit_stack.
void resolve_pending();

// Before an error: only the held gates, whose errors come first. The
// statement being read never gets as far as its own actions.
void resolve_held_gates() {
  open_lits = 0;
  resolve_pending();
}

// Set while held statements are resolved; stays set when memory runs out
// there, since then that failure is the first in reading order.
bool resolving = false;

void resolve_pending() {
  resolving = true;
  const int line = qcir_line, column = qcir_column;
  std::size_t next_lit = 0;
  const auto resolve_lits = [&next_lit](std::size_t count) {
    for (const std::size_t end = next_lit + count; next_lit < end; ++next_lit) {
      PendingLit& lit = pending[next_lit];
      lit.name.text = text_at(lit.name, lit.offset);
      qcir_lit_stack.push_back(get_id(lit.name, lit.positive));
    }
  };
  for (PendingGate& gate : pending_gates) {
    resolve_lits(gate.lits);
    gate.name.text = pending_text.data() + gate.offset;
    qcir_line = gate.line;
    qcir_column = gate.column;
    define_gate(gate.type, gate.name);
  }
  qcir_line = line;
  qcir_column = column;
  resolve_lits(open_lits);
  pending.clear();
  pending_gates.clear();
  pending_text.clear();
  open_lits = 0;
  resolving = false;
}

void hold_lit(bool positive) {
  const NameText name = current_name();
  pending.push_back(PendingLit{name.in_array ? 0 : keep_text(name), name, positive});
  ++open_lits;
  if (pending.size() == lit_batch) resolve_pending();
}

// A Boolean gate whose inputs have all been read: held back, unless some of
// its inputs had to be resolved already; then it is defined at once.
void hold_gate(GateType type, const NameText& name) {
  if (!qcir_lit_stack.empty()) {
    resolve_pending();
    define_gate(type, name);
    return;
  }
  pending_gates.push_back(PendingGate{type, keep_text(name), name, open_lits, qcir_line, qcir_column});
  open_lits = 0;
  if (pending_gates.size() == gate_batch) resolve_pending();
}

[[noreturn]] void syntax_error() {
  resolve_held_gates();
  qcir_error("syntax error");
}

// The current token must be kind; then the next one is read.
void expect(int kind) {
  if (token != kind) syntax_error();
  next();
}

// One or more newlines.
void eols() {
  expect(T_EOL);
  while (token == T_EOL) next();
}

// After "(": the variables up to the closing token (")" or ";"), each given
// its id as soon as its name is read. The closing token is left current.
void var_list(int closing) {
  next();
  if (token == T_IDENT) {
    qcir_var_stack.push_back(make_varid(current_name()));
    next();
  }
  while (token == T_COMMA) {
    next();
    if (token != T_IDENT) syntax_error();
    qcir_var_stack.push_back(make_varid(current_name()));
    next();
  }
  if (token != closing) syntax_error();
}

bool starts_lit() { return token == T_IDENT || token == T_PLUS || token == T_MINUS; }

// A literal starting at the current token, held for resolving. The token
// after the name is not yet read.
void lit() {
  bool positive = true;
  if (token == T_PLUS || token == T_MINUS) {
    positive = token == T_PLUS;
    next();
  }
  if (token != T_IDENT) syntax_error();
  hold_lit(positive);
}

// The next token must start a literal; reads it and the token after it.
void push_lit() {
  next();
  if (!starts_lit()) syntax_error();
  lit();
  next();
}

// After "and(" or "or(": the literals up to ")", which is left current.
void lit_list() {
  next();
  if (starts_lit()) {
    lit();
    next();
  }
  while (token == T_COMMA) push_lit();
  if (token != T_RPAREN) syntax_error();
}

// "(" and the operands of a gate, up to its ")", which is left current.
GateType gate_def() {
  const int kind = token;
  next();
  if (token != T_LPAREN) syntax_error();
  switch (kind) {
    case T_AND: lit_list(); return GateType::AND;
    case T_OR: lit_list(); return GateType::OR;
    case T_XOR:
      push_lit();
      if (token != T_COMMA) syntax_error();
      push_lit();
      if (token != T_RPAREN) syntax_error();
      return GateType::XOR;
    case T_ITE:
      for (int i = 0; i < 3; ++i) {
        push_lit();
        if (token != (i < 2 ? T_COMMA : T_RPAREN)) syntax_error();
      }
      return GateType::ITE;
    default:  // T_EXISTS or T_FORALL: the variables get their ids at once
      resolve_pending();
      var_list(T_SEMICOLON);
      push_lit();
      if (token != T_RPAREN) syntax_error();
      resolve_pending();
      return kind == T_FORALL ? GateType::FORALL : GateType::EXISTS;
  }
}

// A prefix block, starting at its keyword.
void block(QuantifierType q) {
  next();
  if (token != T_LPAREN) syntax_error();
  var_list(T_RPAREN);
  add_quant(q);
  next();
  eols();
}

void output_stmt() {
  expect(T_OUTPUT);
  if (token != T_LPAREN) syntax_error();
  next();
  if (!starts_lit()) syntax_error();
  lit();
  next();
  if (token != T_RPAREN) syntax_error();
  resolve_pending();
  qcir_qfla.output = qcir_lit_stack.back();
  qcir_lit_stack.clear();
  next();
  eols();
}

void gate_stmt() {
  // The scanner's text lasts until the next token; the gate's name is needed
  // again after its operands.
  static std::string text;
  text.assign(qcir_lval.str, qcir_leng);
  NameText name = prepare_name(text.data(), text.size());
  next();
  expect(T_EQUALS);
  if (token != T_AND && token != T_OR && token != T_XOR && token != T_ITE && token != T_EXISTS &&
      token != T_FORALL)
    syntax_error();
  const GateType type = gate_def();
  name.text = text.data();
  if (type == GateType::FORALL || type == GateType::EXISTS)
    define_gate(type, name);
  else
    hold_gate(type, name);
  next();
  eols();
}

}  // namespace

int qcir_parse() {
  next();
  expect(T_HEADER);
  if (token == T_NUMBER) next();
  eols();
  if (token == T_FREE) block(QuantifierType::FREE);
  while (token == T_EXISTS || token == T_FORALL)
    block(token == T_EXISTS ? QuantifierType::EXISTS : QuantifierType::FORALL);
  output_stmt();
  while (token == T_IDENT) gate_stmt();
  if (token != T_END) syntax_error();
  resolve_pending();
  return 0;
}

void qcir_error(const char* message) { semantic_error(message); }

int read_qcir(std::string name) {
  qcir_line = 1;
  qcir_column = 0;
  filename = name;
  start_qcir_lex(filename);
  qcir_before_failing = resolve_held_gates;
  int result;
  try {
    result = qcir_parse();
  } catch (const std::bad_alloc&) {
    // Memory ran out reading a later statement: the held ones come first,
    // and an error among them is the one to report.
    if (!resolving) resolve_held_gates();
    throw;
  }
  qcir_qfla.names.drop_lookup();
  return result;
}
