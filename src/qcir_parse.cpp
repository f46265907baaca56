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
// Literals are resolved to ids when their statement's list is complete rather
// than one by one: each name is prepared (read as a number, or hashed) as it
// is read, its place in the name table is fetched meanwhile, and the lookups
// then run back to back, their cache misses overlapping. Resolving finds or
// hands out ids in the same order, and it cannot fail, so nothing observable
// moves. A numbered name within the name table's number array is resolved
// by its number alone, so its text is not kept.

struct PendingLit {
  std::size_t offset;  // of the name in pending_text, unless name.in_array
  NameText name;       // text set when resolving: pending_text may move
  bool positive;
};
std::vector<PendingLit> pending;
std::string pending_text;  // the names of the pending literals, each NUL-terminated

// Resolves the pending literals in order onto qcir_lit_stack.
void resolve_lits();

// A batch of this many literals overlaps enough lookups; a wide gate is
// resolved batch by batch, so its names are not all held twice.
constexpr std::size_t batch = 64;

void hold_lit(bool positive) {
  const NameText name = current_name();
  pending.push_back(PendingLit{pending_text.size(), name, positive});
  if (!name.in_array) pending_text.append(name.text, name.length + 1);
  if (pending.size() == batch) resolve_lits();
}

void resolve_lits() {
  for (PendingLit& lit : pending) {
    lit.name.text = lit.name.in_array ? nullptr : pending_text.data() + lit.offset;
    qcir_lit_stack.push_back(get_id(lit.name, lit.positive));
  }
  pending.clear();
  pending_text.clear();
}

[[noreturn]] void syntax_error() { qcir_error("syntax error"); }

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
  resolve_lits();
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
      resolve_lits();
      return GateType::XOR;
    case T_ITE:
      for (int i = 0; i < 3; ++i) {
        push_lit();
        if (token != (i < 2 ? T_COMMA : T_RPAREN)) syntax_error();
      }
      resolve_lits();
      return GateType::ITE;
    default:  // T_EXISTS or T_FORALL
      var_list(T_SEMICOLON);
      push_lit();
      if (token != T_RPAREN) syntax_error();
      resolve_lits();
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
  resolve_lits();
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
  define_gate(type, name);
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
  return 0;
}

void qcir_error(const char* message) { semantic_error(message); }

int read_qcir(std::string name) {
  qcir_line = 1;
  qcir_column = 0;
  filename = name;
  start_qcir_lex(filename);
  const int result = qcir_parse();
  qcir_qfla.names.drop_lookup();
  return result;
}
