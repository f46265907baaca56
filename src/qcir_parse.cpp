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

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "failure.hpp"
#include "gate_chunks.hpp"
#include "helper_threads.hpp"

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
// end of the input, and, in read(), before any error is reported, so an
// error of an earlier gate still comes first.

namespace {

// Enough statements for their fetches to arrive, and few enough literals
// that the fetched lines are still in the cache. A wide gate's inputs are
// resolved onto the literal stack batch by batch, so they are not all held.
constexpr std::size_t gate_batch = 32;
constexpr std::size_t lit_batch = 256;

}  // namespace

std::size_t QcirReader::keep_text(const NameText& name) {
  const std::size_t offset = pending_text.size();
  pending_text.append(name.text, name.length + 1);
  return offset;
}

const char* QcirReader::text_at(const NameText& name, std::size_t offset) const {
  return name.in_array ? nullptr : pending_text.data() + offset;
}

// Before an error: only the held gates, whose errors come first. The
// statement being read never gets as far as its own actions.
void QcirReader::resolve_held_gates() {
  open_lits = 0;
  resolve_pending();
}

// Resolves and defines every held gate in order, then resolves the literals
// of the statement being read onto the literal stack.
void QcirReader::resolve_pending() {
  resolving = true;
  std::size_t next_lit = 0;
  const auto resolve_lits = [this, &next_lit](std::size_t count) {
    for (const std::size_t end = next_lit + count; next_lit < end; ++next_lit) {
      PendingLit& lit = pending[next_lit];
      lit.name.text = text_at(lit.name, lit.offset);
      actions.qcir_lit_stack.push_back(actions.get_id(lit.name, lit.positive));
    }
  };
  for (PendingGate& gate : pending_gates) {
    resolve_lits(gate.lits);
    gate.name.text = pending_text.data() + gate.offset;
    actions.define_gate(gate.type, gate.name, gate.end);
  }
  resolve_lits(open_lits);
  pending.clear();
  pending_gates.clear();
  pending_text.clear();
  open_lits = 0;
  resolving = false;
}

void QcirReader::hold_lit(bool positive) {
  const NameText name = current_name();
  pending.push_back(PendingLit{name.in_array ? 0 : keep_text(name), name, positive});
  ++open_lits;
  if (pending.size() == lit_batch) resolve_pending();
}

// A Boolean gate whose inputs have all been read: held back, unless some of
// its inputs had to be resolved already; then it is defined at once.
void QcirReader::hold_gate(GateType type, const NameText& name) {
  if (!actions.qcir_lit_stack.empty()) {
    resolve_pending();
    actions.define_gate(type, name, here());
    return;
  }
  pending_gates.push_back(PendingGate{type, keep_text(name), name, open_lits, here()});
  open_lits = 0;
  if (pending_gates.size() == gate_batch) resolve_pending();
}

void QcirReader::syntax_error() const { actions.semantic_error(FailureKind::syntax, "syntax error", here()); }

// The current token must be kind; then the next one is read.
void QcirReader::expect(int kind) {
  if (token != kind) syntax_error();
  next();
}

// One or more newlines.
void QcirReader::eols() {
  expect(T_EOL);
  while (token == T_EOL) next();
}

// After "(": the variables up to the closing token (")" or ";"), each given
// its id as soon as its name is read. The closing token is left current.
void QcirReader::var_list(int closing) {
  next();
  if (token == T_IDENT) {
    actions.qcir_var_stack.push_back(actions.make_varid(current_name(), here()));
    next();
  }
  while (token == T_COMMA) {
    next();
    if (token != T_IDENT) syntax_error();
    actions.qcir_var_stack.push_back(actions.make_varid(current_name(), here()));
    next();
  }
  if (token != closing) syntax_error();
}

// A literal starting at the current token, held for resolving. The token
// after the name is not yet read.
void QcirReader::lit() {
  bool positive = true;
  if (token == T_PLUS || token == T_MINUS) {
    positive = token == T_PLUS;
    next();
  }
  if (token != T_IDENT) syntax_error();
  hold_lit(positive);
}

// The next token must start a literal; reads it and the token after it.
void QcirReader::push_lit() {
  next();
  if (!starts_lit()) syntax_error();
  lit();
  next();
}

// After "and(" or "or(": the literals up to ")", which is left current.
void QcirReader::lit_list() {
  next();
  if (starts_lit()) {
    lit();
    next();
  }
  while (token == T_COMMA) push_lit();
  if (token != T_RPAREN) syntax_error();
}

// "(" and the operands of a gate, up to its ")", which is left current.
GateType QcirReader::gate_def() {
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
void QcirReader::block(QuantifierType q) {
  next();
  if (token != T_LPAREN) syntax_error();
  var_list(T_RPAREN);
  actions.add_quant(q);
  next();
  eols();
}

void QcirReader::output_stmt() {
  expect(T_OUTPUT);
  if (token != T_LPAREN) syntax_error();
  next();
  if (!starts_lit()) syntax_error();
  lit();
  next();
  if (token != T_RPAREN) syntax_error();
  resolve_pending();
  actions.qcir_qfla.output = actions.qcir_lit_stack.back();
  actions.qcir_lit_stack.clear();
  next();
  eols();
}

void QcirReader::gate_stmt() {
  // The scanner's text lasts until the next token; the gate's name is needed
  // again after its operands.
  gate_name.assign(lexer.qcir_lval.str, lexer.qcir_leng);
  NameText name = actions.prepare_name(gate_name.data(), gate_name.size());
  next();
  expect(T_EQUALS);
  if (token != T_AND && token != T_OR && token != T_XOR && token != T_ITE && token != T_EXISTS &&
      token != T_FORALL)
    syntax_error();
  const GateType type = gate_def();
  name.text = gate_name.data();
  if (type == GateType::FORALL || type == GateType::EXISTS)
    actions.define_gate(type, name, here());
  else
    hold_gate(type, name);
  next();
  eols();
}

namespace {

// The pages that the formula's large tables grow into next, handed to a
// helper to be backed ahead of the reader, which would otherwise wait for
// the system to clear each of them: the next few MiB of each table that has
// much room left, each range asked for once.
class TableGrowth {
 public:
  void ask(GateChunks& chunks, const QFla& f) {
    const std::pair<char*, std::size_t> rooms[] = {f.lits.room(), f.gates.room(), f.names.room_by_id(),
                                                   f.names.room_by_number()};
    GateChunks::Range ranges[GateChunks::max_ranges];
    int count = 0;
    for (int i = 0; i < GateChunks::max_ranges; ++i) {
      const auto [begin, bytes] = rooms[i];
      if (bytes < large) continue;
      const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(begin);
      const std::uintptr_t end = start + ahead_bytes;
      // Past the range asked for last, unless the table has moved since.
      const std::uintptr_t from = asked[i] > start && asked[i] <= end ? asked[i] : start;
      if (end - from < ahead_bytes / 2) continue;
      ranges[count++] = GateChunks::Range{begin + (from - start), end - from};
      asked[i] = end;
    }
    chunks.populate(ranges, count);
  }

 private:
  static constexpr std::size_t ahead_bytes = std::size_t{4} << 20;
  static constexpr std::size_t large = std::size_t{16} << 20;  // of room left in a table
  std::uintptr_t asked[GateChunks::max_ranges] = {};
};

}  // namespace

// The gate lines from the current token's on, parsed in stretches, by the
// helpers or here, and defined here in order, as gate_stmt() would define
// them. At the first line that a stretch does not take, the scanner goes on
// from that line's start; after the last stretch the input has ended.
void QcirReader::read_gate_stretches() {
  const std::uint64_t start = lexer.line_offset();
  const std::uint64_t size = lexer.file_size();
  if (size < start || size - start < 2 * stretch) return;
  const int fd = lexer.plain_file();
  if (fd < 0) return;
  // Without helpers a stretch need only be long enough to be worth its
  // read, and a short one keeps the memory held small.
  const bool helped = helpers > 0 && helper_threads_pay();
  GateChunks chunks(fd, start, size, helped ? stretch : std::max(stretch / 4, std::size_t{1}));
  chunks.start(helped ? helpers : 0);
  lexer.stop_input();
  std::uint64_t offset = start;
  unsigned line = static_cast<unsigned>(lexer.qcir_line);
  TableGrowth growth;
  while (const GateLines* lines = chunks.next()) {
    if (helped) growth.ask(chunks, actions.qcir_qfla);
    if (!lines->failed) {
      define_gate_lines(*lines, line);
      offset = lines->end_offset;
      line += lines->lines;
      if (!lines->stopped) continue;
    }
    lexer.resume_plain(chunks.release(), offset, static_cast<int>(line));
    next();
    return;
  }
  token = T_END;
}

// The names are prepared a few ahead of their lookups, for the reason given
// at the top.
void QcirReader::define_gate_lines(const GateLines& lines, unsigned first_line) {
  constexpr std::size_t ahead = 64;
  NameText prepared[ahead];
  char numbers[ahead][12];
  const std::uint32_t* refs = lines.refs.data();
  const std::uint64_t* texts = lines.texts.data();
  const std::size_t count = lines.refs.size();
  // Called for each ref in order, so that the texts go with theirs.
  const auto prepare = [&](std::size_t i) {
    const std::uint32_t number = refs[i] & ~GateLines::negative_bit;
    if (number == GateLines::text_mark) {
      const std::uint64_t text = *texts++;
      prepared[i % ahead] =
          actions.prepare_name(lines.bytes.get() + GateLines::text_offset(text), GateLines::text_length(text));
    } else {
      prepared[i % ahead] = actions.qcir_qfla.names.prepare_number(number, numbers[i % ahead]);
    }
  };
  for (std::size_t i = 0; i < ahead && i < count; ++i) prepare(i);
  std::size_t r = 0;
  for (const GateLines::Line& gate : lines.gates) {
    for (; r + 1 < gate.refs_end; ++r) {
      actions.qcir_lit_stack.push_back(actions.get_id(prepared[r % ahead], (refs[r] & GateLines::negative_bit) == 0));
      if (r + ahead < count) prepare(r + ahead);
    }
    const Position end{static_cast<int>(first_line + gate.line), static_cast<int>(gate.column())};
    actions.define_gate(gate.type(), prepared[r % ahead], end);
    if (r + ahead < count) prepare(r + ahead);
    ++r;
  }
}

int QcirReader::qcir_parse() {
  next();
  expect(T_HEADER);
  if (token == T_NUMBER) next();
  eols();
  if (token == T_FREE) block(QuantifierType::FREE);
  while (token == T_EXISTS || token == T_FORALL)
    block(token == T_EXISTS ? QuantifierType::EXISTS : QuantifierType::FORALL);
  output_stmt();
  if (stretched && token == T_IDENT) read_gate_stretches();
  while (token == T_IDENT) gate_stmt();
  if (token != T_END) syntax_error();
  resolve_pending();
  return 0;
}

// The one place where a read's errors meet. Whatever failed, the statements
// held back were read before it, so their errors come first: they are
// resolved now, unless the failure happened while resolving them.
void QcirReader::read() {
  try {
    try {
      qcir_parse();
    } catch (...) {
      if (!resolving) resolve_held_gates();
      throw;
    }
  } catch (const std::bad_alloc&) {
    throw Failure{100, "E: out of memory", FailureKind::memory};
  }
  // The writers only ever go from ids to names.
  actions.qcir_qfla.names.drop_lookup();
}
