/*
 * Makes the inputs for random test sequences, drawing every choice from the caller's generator, so
 * that the same seed gives the same texts and an added or moved draw changes all that follow.
 * Formulas are lists of statements, which file_of() joins into the text of a file.
 * random_formula() takes names without regard to what is declared, while sound_formula() hands
 * each name out once and tracks which ones may be used. A text can then be damaged by mutate() or
 * packed by gzip().
 */
#include "api_model_text.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "qcirfmt.h"

namespace {

// Whatever is neither forall nor exists comes out as free.
const char* quantifier_word(int quantifier) {
  return quantifier == QCIRFMT_FORALL ? "forall" : quantifier == QCIRFMT_EXISTS ? "exists" : "free";
}

// The words are indexed by the gate kind, so their order must match the library's kind values. A
// kind outside 0 to 3 gives "?" rather than a read past the table.
const char* gate_word(int kind) {
  static const char* const words[] = {"and", "or", "xor", "ite"};
  return kind >= 0 && kind < 4 ? words[kind] : "?";
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) text += (i > 0 ? ", " : "") + items[i];
  return text;
}

// A gate's literals for its kind: 2 for xor, 3 for ite, else 0 to 4.
std::vector<std::string> random_literals(Rng& rng, int kind) {
  // The arity must be exact for xor and ite; only the other kinds spend a draw on it.
  const std::size_t count = kind == QCIRFMT_XOR ? 2 : kind == QCIRFMT_ITE ? 3 : pick(rng, 5);
  std::vector<std::string> literals;
  for (std::size_t i = 0; i < count; ++i) literals.push_back(pool_literal(rng));
  return literals;
}

// Draws 0 to most names, each on its own, so a name can come twice.
std::vector<std::string> random_names(Rng& rng, std::size_t most) {
  std::vector<std::string> names;
  for (std::size_t i = pick(rng, most + 1); i > 0; --i) names.push_back(pool_name(rng));
  return names;
}

}  // namespace

// An and gate g over x and -y becomes "g = and(x, -y)"; a quantified gate puts its body last, as
// in "g = exists(x; -y)". Names go in unchecked, so a bad one reaches the text as it is.
std::string line_of(const Statement& s) {
  switch (s.type) {
    case Statement::block: return std::string(quantifier_word(s.kind)) + "(" + joined(s.args) + ")\n";
    case Statement::output: return "output(" + joined(s.args) + ")\n";
    case Statement::gate: return s.name + " = " + gate_word(s.kind) + "(" + joined(s.args) + ")\n";
    case Statement::quantified_gate:
      return s.name + " = " + quantifier_word(s.kind) + "(" + joined(s.args) + "; " + s.body + ")\n";
  }
  return "";
}

std::string pool_name(Rng& rng) {
  static const char* const names[] = {"x", "y", "z", "v1", "v2", "g", "h", "g1", "g2", "G", "a_b", "n!?", "7"};
  return names[pick(rng, sizeof names / sizeof names[0])];
}

std::string pool_literal(Rng& rng) {
  // The empty sign is listed twice, so half the literals are plain and a quarter have each sign.
  static const char* const signs[] = {"", "", "-", "+"};
  return signs[pick(rng, 4)] + pool_name(rng);
}

std::string pool_number(Rng& rng) {
  // 2147483647 is the largest 32-bit int, and its negation still fits.
  static const char* const names[] = {"7", "1", "2", "30", "2147483647"};
  return names[pick(rng, sizeof names / sizeof names[0])];
}

std::string pool_number_literal(Rng& rng) {
  static const char* const signs[] = {"", "", "-", "+"};
  return signs[pick(rng, 4)] + pool_number(rng);
}

std::string bad_name(Rng& rng) {
  static const char* const names[] = {"", "and", "Exists", "output", "a b", "x\n", "x\ty", "\r", "x\\", "\x01",
                                      "\xff", "-", "--x", "x-", "(", "x,y", "\x7f"};
  return names[pick(rng, sizeof names / sizeof names[0])];
}

// No statement looks at the earlier ones, so a formula may use unknown names, bind a variable
// twice, or define a gate twice or over itself.
std::vector<Statement> random_formula(Rng& rng) {
  std::vector<Statement> statements;
  if (chance(rng, 30)) statements.push_back({Statement::block, QCIRFMT_FREE, "", random_names(rng, 2), ""});
  for (std::size_t i = pick(rng, 3); i > 0; --i) {
    const int quantifier = chance(rng, 50) ? QCIRFMT_EXISTS : QCIRFMT_FORALL;
    statements.push_back({Statement::block, quantifier, "", random_names(rng, 3), ""});
  }
  statements.push_back({Statement::output, 0, "", {pool_literal(rng)}, ""});
  for (std::size_t i = pick(rng, 6); i > 0; --i) {
    if (chance(rng, 20)) {
      const int quantifier = chance(rng, 50) ? QCIRFMT_EXISTS : QCIRFMT_FORALL;
      statements.push_back({Statement::quantified_gate, quantifier, pool_name(rng), random_names(rng, 2),
                            pool_literal(rng)});
    } else {
      const int kind = static_cast<int>(pick(rng, 4));
      // The kind is drawn first because the number of literals depends on it. A braced list is
      // evaluated left to right, so the name is drawn before the literals.
      statements.push_back({Statement::gate, kind, pool_name(rng), random_literals(rng, kind), ""});
    }
  }
  return statements;
}

std::vector<Statement> sound_formula(Rng& rng) {
  const bool numbered = chance(rng, 50);
  std::vector<std::string> names;
  // Repeats until ten names differ, which can end only because both sources have more than ten: 13
  // in the pool, 40 numbers.
  while (names.size() < 10) {
    const std::string name = numbered ? std::to_string(1 + pick(rng, 40)) : pool_name(rng);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  // Names from this index on are still unused; taking each once keeps variables and gates
  // distinct.
  std::size_t next = 0;
  std::vector<std::string> usable;  // the names a gate may use
  // Must not be called while usable is empty, since pick() would then take a remainder by zero.
  const auto literal = [&] {
    static const char* const signs[] = {"", "", "-", "+"};
    return signs[pick(rng, 4)] + usable[pick(rng, usable.size())];
  };
  std::vector<Statement> statements, gates;
  // At most two blocks of at most two variables are made, so next is 4 or less afterwards.
  for (std::size_t i = pick(rng, 3); i > 0 && next + 2 < names.size(); --i) {
    Statement block{Statement::block, chance(rng, 50) ? QCIRFMT_EXISTS : QCIRFMT_FORALL, "", {}, ""};
    // Only the first block may be free.
    if (statements.empty() && chance(rng, 20)) block.kind = QCIRFMT_FREE;
    for (std::size_t n = pick(rng, 3); n > 0; --n) block.args.push_back(names[next++]);
    usable.insert(usable.end(), block.args.begin(), block.args.end());
    statements.push_back(block);
  }
  // A gate can take three names, its own and two variables. As next is at most 4 here, at least
  // one gate is made, and the output below relies on that.
  for (std::size_t i = 1 + pick(rng, 4); i > 0 && next + 3 < names.size(); --i) {
    Statement gate{Statement::gate, static_cast<int>(pick(rng, 4)), names[next++], {}, ""};
    // With nothing to refer to yet, the gate becomes an and without literals.
    if (usable.empty()) gate.kind = QCIRFMT_AND;
    if (!usable.empty() && chance(rng, 20)) {
      // Its variables are bound in it alone, so no later gate uses them.
      gate.type = Statement::quantified_gate;
      gate.kind = chance(rng, 50) ? QCIRFMT_EXISTS : QCIRFMT_FORALL;
      for (std::size_t n = pick(rng, 3); n > 0; --n) gate.args.push_back(names[next++]);
      gate.body = literal();
    } else {
      const std::size_t count = gate.kind == QCIRFMT_XOR   ? 2
                                : gate.kind == QCIRFMT_ITE ? 3
                                : usable.empty()           ? 0
                                                           : pick(rng, 4);
      for (std::size_t n = count; n > 0; --n) gate.args.push_back(literal());
    }
    // Added only after its literals are drawn, so a gate refers neither to itself nor to a later
    // one.
    usable.push_back(gate.name);
    gates.push_back(gate);
  }
  // The output's literal is picked once all gates are known, but its line goes before theirs.
  statements.push_back({Statement::output, 0, "", {chance(rng, 70) ? usable.back() : literal()}, ""});
  statements.insert(statements.end(), gates.begin(), gates.end());
  return statements;
}

std::string file_of(const std::vector<Statement>& statements) {
  std::string text = "#QCIR-G14\n";
  for (const Statement& s : statements) text += line_of(s);
  return text;
}

std::string mutate(const std::string& text, Rng& rng) {
  static const char bytes[] = "\n\r\t ,;()=-+#xgand0\x1f\x8b\xff";
  std::string t = text;
  // One to three edits, each made on the result of the one before.
  for (std::size_t n = 1 + pick(rng, 3); n > 0; --n) {
    const std::size_t at = t.empty() ? 0 : pick(rng, t.size());
    // The bound leaves out the array's closing zero byte.
    const char byte = bytes[pick(rng, sizeof bytes - 1)];
    switch (pick(rng, 6)) {
      case 0: if (!t.empty()) t[at] = byte; break;
      case 1: t.insert(t.begin() + static_cast<long>(at), byte); break;
      case 2: if (!t.empty()) t.erase(at, 1 + pick(rng, 3)); break;
      case 3: t.resize(at); break;
      case 4: {  // a line doubled
        // In "a\nbc\n" with at 2, start is 1, from is 2 and end is 4, so "bc\n" is put in again. A
        // last line without a newline is left alone.
        const std::size_t start = t.rfind('\n', at);
        const std::size_t end = t.find('\n', at);
        const std::size_t from = start == std::string::npos ? 0 : start + 1;
        if (end != std::string::npos) t.insert(from, t.substr(from, end + 1 - from));
        break;
      }
      default: t.insert(at, " " + pool_literal(rng) + " "); break;
    }
  }
  return t;
}

std::string gzip(const std::string& bytes) {
  z_stream z{};
  // Window bits of 15 plus 16 ask zlib for a gzip header and trailer.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // Room for the whole output lets the single Z_FINISH call below end the stream.
  std::string packed(deflateBound(&z, bytes.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(&packed[0]);
  z.avail_out = static_cast<uInt>(packed.size());
  const int status = deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  // Tested after deflateEnd(), so that the throw leaves no zlib state allocated.
  if (status != Z_STREAM_END) throw std::runtime_error("deflate");
  return packed;
}

std::string c_literal(const std::string& bytes) {
  std::string literal = "\"";
  for (const unsigned char c : bytes) {
    if (c == '\n') literal += "\\n";
    else if (c == '\t') literal += "\\t";
    else if (c == '\r') literal += "\\r";
    else if (c == '"' || c == '\\') literal += std::string("\\") + static_cast<char>(c);
    else if (c >= 0x20 && c < 0x7f) literal += static_cast<char>(c);
    else {
      char hex[8];
      // Always three octal digits, because a hex escape would swallow hex digits that follow it:
      // byte 1 before "7" gives \0017, which C reads as two characters.
      std::snprintf(hex, sizeof hex, "\\%03o", c);
      literal += hex;
    }
  }
  return literal + "\"";
}
