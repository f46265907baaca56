// Texts for the model-based tester of the library: statements of a formula
// as building calls take them, their lines in a file, random formulas made
// from a small grammar, mutations of texts, gzip packing, and C literals for
// the printed call traces.
#ifndef API_MODEL_TEXT_HPP
#define API_MODEL_TEXT_HPP

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using Rng = std::mt19937_64;

// A number in [0, n).
inline std::size_t pick(Rng& rng, std::size_t n) { return static_cast<std::size_t>(rng() % n); }
// True with the chance percent/100.
inline bool chance(Rng& rng, unsigned percent) { return rng() % 100 < percent; }

// One statement of a file, as one building call makes it.
struct Statement {
  enum Type { block, output, gate, quantified_gate } type = block;
  int kind = 0;                    // block, quantified_gate: a QCIRFMT_ quantifier; gate: a gate kind
  std::string name;                // gate, quantified_gate
  std::vector<std::string> args;   // block, quantified_gate: variables; gate: literals; output: one literal
  std::string body;                // quantified_gate
};

// The statement's line in a file, with its newline.
std::string line_of(const Statement& statement);

// Names the tester uses: variables and gates of a small pool, so that
// sequences meet their own names again.
std::string pool_name(Rng& rng);
// A literal over pool_name(): plain, "-" or "+".
std::string pool_literal(Rng& rng);
// A numbered name, and a literal over one: what the calls that take numbers
// can build.
std::string pool_number(Rng& rng);
std::string pool_number_literal(Rng& rng);
// A string that is no name: empty, a keyword, bytes outside the name class.
std::string bad_name(Rng& rng);

// A formula of a few statements in file order: optional free block, blocks,
// output, gates of every kind over known and unknown names.
std::vector<Statement> random_formula(Rng& rng);
// A formula that qcirfmt_check passes, whose gates can all be handed over:
// distinct names, all of them numbers as often as not, each gate over the
// variables of the blocks and the gates before it, the output one of them.
std::vector<Statement> sound_formula(Rng& rng);
// The file of the statements: the header and their lines.
std::string file_of(const std::vector<Statement>& statements);
// The text changed a little: bytes flipped, inserted, deleted, lines
// doubled or dropped, the end cut.
std::string mutate(const std::string& text, Rng& rng);

// The bytes packed by gzip.
std::string gzip(const std::string& bytes);
// A C string literal of the bytes, for traces.
std::string c_literal(const std::string& bytes);

#endif
