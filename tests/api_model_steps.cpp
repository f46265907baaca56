/*
 * Runs random steps on a set of library handles and compares what comes back with a model of the
 * formula and with an oracle for texts. step picks a handle and an operation. The operation works
 * out what it expects, may plan an allocation failure with arm, puts go and stop around the
 * library call, and then compares status, message and view. The callbacks near the top record what
 * the library hands them and may call back into the busy handle through reenter. Expectations are
 * taken before the call, because the call may change the formula they are drawn from.
 */
#include "api_model_steps.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api_model_alloc.hpp"
#include "api_model_check.hpp"
#include "repair.hpp"

// ---------------------------------------------------------------------------
// The state of the caller's functions

// A call made from inside a callback: at the callback's call number at
// (0: none), the operation op (below).
struct Reentry {
  int at = 0;
  int op = 0;
};

// Reentered calls: the first ones must fail as busy, the others may run.
enum ReentryOp {
  // The order carries meaning. r_inspect shares its value, 13, with r_busy_ops, so op < r_busy_ops
  // picks out the calls that must be refused, and r_ops, 18, is the number of operations to draw
  // from. A new operation has to go on the right side of r_inspect and needs its name at the same
  // place in reentry_names.
  r_read_memory, r_read_function, r_read_path, r_add_block, r_set_output, r_add_gate, r_add_quantified_gate,
  r_add_gate_numbers, r_add_block_numbers, r_write_function, r_write_file, r_clauses, r_take_gates, r_busy_ops,
  r_inspect = r_busy_ops, r_order, r_errors, r_set_progress, r_set_free_as_exists, r_ops
};

// Indexed by ReentryOp. The first 13 names are also put behind "qcirfmt_" in the trace, so there
// they have to be names of functions.
const char* const reentry_names[] = {"read_memory", "read_function", "read_path", "add_block", "set_output",
                                     "add_gate", "add_quantified_gate", "add_gate_numbers", "add_block_numbers",
                                     "write_qcir_function", "write_qdimacs",
                                     "clauses", "take_gates", "inspection", "order", "error", "set_progress",
                                     "set_free_as_exists"};

// What a callback knows of the call that runs it.
struct CallContext {
  Sequence* sequence = nullptr;
  std::size_t handle = 0;
  std::string view;  // the inspection calls' answers expected inside
  // The order members are filled when the callback is due to call qcirfmt_order; for another
  // operation they keep their defaults and are not looked at.
  int order_status = 0;
  std::string order_message;
  std::vector<int> order_ids;
};

// The state behind progress_told. The read steps rebuild it in place before a read as
// Progress{stop_at, reentry, context}, so these three members must stay first and in this order,
// while the members after them fall back to their defaults. The address that qcirfmt_set_progress
// was given stays the same that way.
struct Progress {
  int stop_at = 0;
  Reentry reentry;
  CallContext context;
  int calls = 0;
  std::uint64_t last = 0;
  std::uint64_t total = 0;  // expected
  std::uint64_t total_told = 0;
  bool consistent = true;
  bool ended = false;  // the end's call came: bytes == total
  bool stopped_before_last = false;
  bool stopped = false;
};

namespace {

// The input that feed gives out in pieces, and what happened meanwhile. at is the next byte to
// give, calls counts from 1, and bad_at 0 means that no call misbehaves. bad_done is set when the
// bad return was really made, since a read may end before it gets that far.
struct Feed {
  std::string bytes;
  std::size_t at = 0;
  std::size_t chunk = 1;
  int calls = 0;
  int bad_at = 0;       // the call that returns bad_value
  long bad_value = 0;   // negative, or above size (then size + bad_value)
  bool bad_done = false;
  bool ended = false;
  bool called_after_end = false;
  Reentry reentry;
  CallContext context;
};

// What sink_write received. stop_at is the number of the call that fails, counted from 1, and 0
// matches no call. stopped is also set when a check has failed, so that the library call ends
// early.
struct Sink {
  std::string bytes;
  int calls = 0;
  int stop_at = 0;
  bool stopped = false;
  bool zero_size = false;
  Reentry reentry;
  CallContext context;
};

struct ClauseSink {
  std::vector<std::vector<int>> clauses;
  int stop_at = 0;
  bool stopped = false;
  Reentry reentry;
  CallContext context;
};

// What sink_gate received, and what it watches. arrays pairs a pointer from the library with a
// copy of its contents, and name with name_copy does the same for a string, so that a comparison
// at each gate shows whether the library's memory still holds what it held before the take.
struct GateSink {
  qcirfmt* q = nullptr;
  std::vector<GateSeen> gates;
  int stop_at = 0;
  bool stopped = false;
  bool null_literals = false;
  Reentry reentry;
  CallContext context;
  // Got before the call, read at each gate: they stay valid until it returns.
  std::vector<std::pair<const int*, std::vector<int>>> arrays;  // qcirfmt_numbers, qcirfmt_block_variables
  const char* name = nullptr;
  std::string name_copy;
};

std::string q_name(std::size_t h) { return "q" + std::to_string(h); }

std::string outcome_text(int status, const std::string& message) {
  return std::to_string(status) + " " + c_literal(message);
}

// The status, message and kind of the last call on q, for the trace.
std::string result_of(qcirfmt* q, int status) {
  // Reads the error that the handle holds now, so it belongs right after the call it describes,
  // before another call can replace that error.
  return "/* -> " + outcome_text(status, qcirfmt_error(q)) + " kind " + std::to_string(qcirfmt_error_kind(q)) + " */";
}

// Writes the array as a C compound literal. An empty list becomes {NULL}, since standard C before
// C23 has no empty initializer; the call's separate count of 0 keeps the entry from being read. An
// item that is NULL is written as NULL, without quotes.
std::string strings_literal(const std::vector<const char*>& items, bool null_array) {
  if (null_array) return "NULL";
  std::string text = "(const char *const[]){";
  for (std::size_t i = 0; i < items.size(); ++i)
    text += (i > 0 ? ", " : "") + (items[i] != nullptr ? c_literal(items[i]) : std::string("NULL"));
  return text + (items.empty() ? "NULL}" : "}");
}

bool printable(const std::string& message) {
  for (const unsigned char c : message)
    if (c < 0x20 || c >= 0x7f) return false;
  return true;
}

// A byte string as building messages show it.
std::string escaped(const std::string& bytes) {
  // Builds the text that a message is compared with. The byte 0x07 becomes \x07 and a backslash is
  // doubled, while a single quote stays as it is, even where the message puts the name between
  // single quotes.
  std::string text;
  for (const unsigned char c : bytes) {
    if (c == '\n') text += "\\n";
    else if (c == '\t') text += "\\t";
    else if (c == '\r') text += "\\r";
    else if (c == '\\') text += "\\\\";
    else if (c >= 0x20 && c < 0x7f) text += static_cast<char>(c);
    else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      text += hex;
    }
  }
  return text;
}

// Letters, digits, _, ! and ? make a name, so "7" is one. The keywords are compared in lower case,
// which refuses "AND" as well as "and". A sign is no part of a name, so "-x" fails here and is
// left to is_literal.
bool is_name(const std::string& s) {
  static const char* const keywords[] = {"and", "or", "xor", "ite", "free", "output", "exists", "forall"};
  if (s.empty()) return false;
  for (const unsigned char c : s)
    if (!std::isalnum(c) && c != '_' && c != '!' && c != '?') return false;
  std::string lower;
  for (const unsigned char c : s) lower += static_cast<char>(std::tolower(c));
  for (const char* keyword : keywords)
    if (lower == keyword) return false;
  return true;
}

bool is_literal(const std::string& s) {
  // Takes off one sign at most: "-x" is a literal because "x" is a name, "--x" is not because "-x"
  // is none, and a lone "-" leaves the empty string, which is no name.
  return !s.empty() && (s[0] == '-' || s[0] == '+') ? is_name(s.substr(1)) : is_name(s);
}

// The number of a numbered name or literal ("7", "-7", "+7").
int number_of(const std::string& s) {
  // A name without leading digits gives 0. build calls this for names of both sorts, and the
  // results matter when the statement goes through the calls that take numbers.
  const long value = std::strtol(s.c_str() + (!s.empty() && s[0] == '+'), nullptr, 10);
  return static_cast<int>(value);
}

// The twin of strings_literal for numbers: an empty list is written as {0}, and the count beside
// it in the call tells that nothing is read.
std::string numbers_literal(const std::vector<int>& numbers, bool null_array) {
  if (null_array) return "NULL";
  std::string text = "(const int[]){";
  for (std::size_t i = 0; i < numbers.size(); ++i) text += (i > 0 ? ", " : "") + std::to_string(numbers[i]);
  return text + (numbers.empty() ? "0}" : "}");
}

// The digits at text[i...] as a number, i moved past them; -1 for none.
long digits_at(const std::string& text, std::size_t& i) {
  // Starting from -1 keeps "no digits" apart from the number 0. On "12:" n goes from -1 to 1 to
  // 12, and i is left on the colon, which shown_in looks at next.
  long n = -1;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) n = (n < 0 ? 0 : n * 10) + (text[i] - '0');
  return n;
}

// What a message shows of where it points and what it names: the LINE and
// COLUMN of a "NAME:LINE:COLUMN: " prefix (0 and 0 without one) and the name
// of a name's or a gate's message ("" for others), read from its text.
struct Shown {
  long line = 0;
  long column = 0;
  std::string name;
};

// Works out from the message alone what the calls for line, column and name should answer, so that
// expect_success can compare the two. It first looks for the position prefix, then matches the
// rest against the known forms of messages that carry a name.
Shown shown_in(const std::string& message) {
  Shown shown;
  std::size_t rest = 0;
  for (std::size_t colon = message.find(':'); colon != std::string::npos; colon = message.find(':', colon + 1)) {
    std::size_t i = colon + 1;
    const long line = digits_at(message, i);
    if (line < 0 || i >= message.size() || message[i] != ':') continue;
    ++i;
    const long column = digits_at(message, i);
    if (column < 0 || message.compare(i, 2, ": ") != 0) continue;
    shown.line = line;
    shown.column = column;
    rest = i + 2;
    break;
  }
  const std::string text = message.substr(rest);
  // These messages end with the closing quote. The name is what stands between the prefix and that
  // quote, so a quote within the name does not cut it short.
  for (const char* quoted : {"var redefinition '", "trying to define a variable '", "gate redefinition '"}) {
    const std::size_t n = std::strlen(quoted);
    if (text.compare(0, n, quoted) == 0 && text.size() > n && text.back() == '\'')
      shown.name = text.substr(n, text.size() - n - 1);
  }
  // These failures concern the whole formula and have no position, hence the test that no prefix
  // was found. The name is whatever follows, which is empty when the message ends with the prefix.
  for (const char* prefix : {"gate undefined: ", "gate in a cycle: ", "non-prenex not supported"})
    if (rest == 0 && text.compare(0, std::strlen(prefix), prefix) == 0) shown.name = text.substr(std::strlen(prefix));
  return shown;
}

// Checks that the error calls agree with the status, whether the call succeeded or failed; whether
// that status was the right one is left to the caller. It runs after the operations as a common
// check, before their own comparisons.
void expect_success(qcirfmt* q, int status, const std::string& what) {
  check(status == 0 || status == 1 || status == 2 || status == 100 || status == QCIRFMT_STOPPED,
        "a status is 0, 1, 2, 100 or QCIRFMT_STOPPED", what + ": " + std::to_string(status));
  if (status == 0)
    check(qcirfmt_error_kind(q) == QCIRFMT_ERROR_NONE && std::strcmp(qcirfmt_error(q), "") == 0,
          "success: QCIRFMT_ERROR_NONE and an empty message", what);
  else
    check(qcirfmt_error_kind(q) != QCIRFMT_ERROR_NONE && qcirfmt_error(q)[0] != '\0',
          "failure: a kind and a message", what);
  // A success has to clear the position and name of an earlier failure, hence the empty Shown.
  // After a failure the three answers must be those parsed out of the message.
  const Shown shown = status == 0 ? Shown() : shown_in(qcirfmt_error(q));
  check(qcirfmt_error_line(q) == shown.line && qcirfmt_error_column(q) == shown.column &&
            shown.name == qcirfmt_error_name(q),
        "error line, column and name: those the message shows, 0, 0 and \"\" after a success",
        what + ": " + std::to_string(qcirfmt_error_line(q)) + ":" + std::to_string(qcirfmt_error_column(q)) + " " +
            c_literal(qcirfmt_error_name(q)) + " for " + c_literal(qcirfmt_error(q)));
}

// A failure that tells of exhausted memory: 100 "E: out of memory", or the
// scanner's status 2, which the program gives when reading.
bool tells_out_of_memory(qcirfmt* q, int status) {
  // Callers ask this together with whether a failure was really injected. An injected failure that
  // the library got over leaves an ordinary outcome, which is then checked in the ordinary way.
  const char* message = qcirfmt_error(q);
  return (status == 100 && std::strcmp(message, "E: out of memory") == 0) ||
         (status == 2 && (std::strncmp(message, "fatal error", 11) == 0 ||
                          std::strncmp(message, "out of dynamic memory", 21) == 0));
}

// Out of memory gives 100 "E: out of memory" with its kind; a read may give
// the scanner's status 2 instead, as the program does.
void check_out_of_memory(qcirfmt* q, int status, bool read) {
  // read is true for reads alone, as the other calls do not run the scanner and have no reason to
  // give status 2.
  check((status == 100 && qcirfmt_error_kind(q) == QCIRFMT_ERROR_MEMORY) || (read && status == 2),
        "out of memory: 100 E: out of memory with QCIRFMT_ERROR_MEMORY",
        outcome_text(status, qcirfmt_error(q)) + " kind " + std::to_string(qcirfmt_error_kind(q)));
}

// The view of a model that nothing was read into, which is what inspection must show after a
// failed read, after a take and for a NULL handle.
std::string empty_view() { return Model().view(); }

// A read that fails on a name defined twice: the reader holds gates back and
// reports their errors before a failure of the input met after them.
bool held_back(const Outcome& o) {
  // Both phrases belong to messages about a name that is defined twice. after_read uses this to
  // accept such an error in place of the read failure that a misbehaving feed would otherwise have
  // to give.
  return o.read_status != 0 && (o.read_message.find("redefinition") != std::string::npos ||
                                o.read_message.find("define a variable") != std::string::npos);
}

// The clauses of a QDIMACS text: the lines after the problem line but the
// prefix's, without their closing 0.
std::vector<std::vector<int>> clauses_of(const std::string& qdimacs) {
  std::vector<std::vector<int>> clauses;
  bool after_problem = false;
  for (std::size_t at = 0; at < qdimacs.size();) {
    // A last line without a newline ends at the end of the text; at then lands one past the size,
    // which ends the loop.
    const std::size_t end = std::min(qdimacs.find('\n', at), qdimacs.size());
    const std::string line = qdimacs.substr(at, end - at);
    at = end + 1;
    // The problem line sets the flag and is then skipped by the next test because it starts with
    // p. The prefix lines after it start with a, e or f, so what remains are lines of numbers.
    if (line.compare(0, 5, "p cnf") == 0) after_problem = true;
    if (!after_problem || line.empty() || line[0] == 'p' || line[0] == 'a' || line[0] == 'e' || line[0] == 'f')
      continue;
    std::vector<int> clause;
    // "1 -2 0" becomes {1, -2}. A line that holds just "0" is the empty clause and is kept as an
    // empty vector, so the number of clauses still agrees with the calls sink_clause got.
    std::size_t pos = 0;
    while (pos < line.size()) {
      std::size_t used = 0;
      const int literal = std::stoi(line.substr(pos), &used);
      pos += used;
      if (literal != 0) clause.push_back(literal);
    }
    clauses.push_back(clause);
  }
  return clauses;
}

// The gates' names in the order the QCIR-G14 text defines them.
std::vector<std::string> gate_names_of(const std::string& qcir) {
  std::vector<std::string> names;
  // Gate lines follow the output line in this text, so the search starts there and the blocks
  // before it are passed over. Without an output line there are no names to give.
  std::size_t at = qcir.find("\noutput(");
  if (at == std::string::npos) return names;
  at = qcir.find('\n', at + 1);
  while (at != std::string::npos && at + 1 < qcir.size()) {
    // For a last line without a newline end is npos: substr then takes the rest of the text and
    // the loop ends. A line such as "g = and(x)" gives "g".
    const std::size_t end = qcir.find('\n', at + 1);
    const std::string line = qcir.substr(at + 1, end - at - 1);
    at = end;
    const std::size_t equals = line.find(" = ");
    if (equals != std::string::npos) names.push_back(line.substr(0, equals));
  }
  return names;
}

// ---------------------------------------------------------------------------
// The caller's functions

int discard_text(void*, const void*, size_t) { return 0; }
int discard_clause(void*, const int*, size_t) { return 0; }
int discard_gate(void*, int, int, const int*, size_t) { return 0; }
long feed_nothing(void*, void*, size_t) { return 0; }

void maybe_reenter(const Reentry& reentry, int call, const CallContext& context) {
  // Calls are counted from 1, so at == 0 matches none. After a failed check nothing more is
  // called, which keeps the trace ending near the failure.
  if (reentry.at == call && !failed()) context.sequence->reenter(context, reentry.op);
}

// Gives the next piece of the input, or misbehaves at call bad_at. TesterCode comes first in this
// and the other recording callbacks, so that their strings and vectors neither use up the planned
// allocation failure nor fail themselves.
long feed(void* state, void* buffer, size_t size) {
  TesterCode tester;
  Feed& f = *static_cast<Feed*>(state);
  ++f.calls;
  // Looks at the flag before this call can set it, so the call that ends the input does not count
  // as one made after the end.
  if (f.ended) f.called_after_end = true;
  maybe_reenter(f.reentry, f.calls, f.context);
  // A check that failed in the reentered call ends the read at once by way of the error return.
  if (failed()) {
    f.ended = true;
    return -1;
  }
  // The piece fits the library's buffer, the chosen chunk and what is left. Twenty bytes with a
  // chunk of 8 and a larger buffer go out as 8, 8, 4 and then 0, which tells the end.
  const std::size_t n = std::min({size, f.chunk, f.bytes.size() - f.at});
  std::memcpy(buffer, f.bytes.data() + f.at, n);
  f.at += n;
  // The bytes are copied as usual and just the returned count is wrong: a bad_value of 5 with a
  // size of 4096 returns 4101, more than the buffer can hold, and a negative one is returned as it
  // stands.
  if (f.calls == f.bad_at) {
    f.bad_done = f.ended = true;
    return f.bad_value < 0 ? f.bad_value : static_cast<long>(size) + f.bad_value;
  }
  if (n == 0) f.ended = true;
  return static_cast<long>(n);
}

// Watches the numbers that a read reports. It keeps the last bytes and total for the next call and
// for messages, and gathers its verdict in consistent, which after_read checks once the read is
// over.
int progress_told(void* state, std::uint64_t bytes, std::uint64_t total) {
  TesterCode tester;
  Progress& p = *static_cast<Progress*>(state);
  ++p.calls;
  if (p.stopped) p.stopped_before_last = true;  // called again after a stop: that stop was not the last call
  // A known total is told on every call; an unknown one is 0 (UINT64_MAX
  // while nothing has come) until the end's call, which alone has
  // bytes == total.
  const bool told_right = p.total != 0 ? total == p.total
                                       : total == 0 || total == bytes || (total == UINT64_MAX && bytes == 0);
  if (bytes < p.last || !told_right || bytes > total || p.ended) p.consistent = false;
  // Set after the test above, so that a call which follows the end's call makes the record
  // inconsistent, and the end's call itself does not.
  p.ended = bytes == total;
  p.total_told = total;
  p.last = bytes;
  maybe_reenter(p.reentry, p.calls, p.context);
  // stopped stays set once it is, so a further call would also return 1 and, through the test at
  // the top, show up in stopped_before_last.
  if (p.calls == p.stop_at || failed()) p.stopped = true;
  return p.stopped ? 1 : 0;
}

int sink_write(void* state, const void* data, size_t size) {
  TesterCode tester;
  Sink& s = *static_cast<Sink*>(state);
  ++s.calls;
  // An empty piece is remembered here and reported by write after the call, when the outcome is
  // looked at as a whole.
  if (size == 0) s.zero_size = true;
  maybe_reenter(s.reentry, s.calls, s.context);
  // The failing call leaves its data out of bytes, and the reentered operation has already run by
  // then.
  if (s.calls == s.stop_at || failed()) {
    s.stopped = true;
    return 1;
  }
  s.bytes.append(static_cast<const char*>(data), size);
  return 0;
}

int sink_clause(void* state, const int* literals, size_t count) {
  TesterCode tester;
  ClauseSink& s = *static_cast<ClauseSink*>(state);
  // The clause is stored before anything else, so the number of stored clauses is also the number
  // of this call, the first being 1. A call that stops the run has its clause in the list too.
  s.clauses.emplace_back(literals, literals + count);
  maybe_reenter(s.reentry, static_cast<int>(s.clauses.size()), s.context);
  if (static_cast<int>(s.clauses.size()) == s.stop_at || failed()) {
    s.stopped = true;
    return 1;
  }
  return 0;
}

int sink_gate(void* state, int id, int kind, const int* literals, size_t count) {
  TesterCode tester;
  GateSink& s = *static_cast<GateSink*>(state);
  if (literals == nullptr) s.null_literals = true;
  // The gate is stored first and its literals filled in after, so the size of gates serves as the
  // call number. take relies on this: stopped at call 2, the list holds two gates to compare with
  // the first two expected.
  s.gates.push_back(GateSeen{id, kind, std::vector<int>()});
  if (literals != nullptr) s.gates.back().literals.assign(literals, literals + count);
  check(qcirfmt_max_id(s.q) == 0 && qcirfmt_numbers(s.q) == nullptr && qcirfmt_gate_kind(s.q, id) == -1,
        "take: within the gate function, inspection answers as for no formula", "gate " + std::to_string(id));
  // A pointer is compared with the copy made before the take. The comparison reads the library's
  // memory itself, so memory given back too early can show as changed values here or to a memory
  // checker.
  bool valid = s.name == nullptr || s.name_copy == s.name;
  for (const auto& array : s.arrays)
    valid = valid && std::equal(array.second.begin(), array.second.end(), array.first);
  check(valid,
        "take: qcirfmt_numbers, qcirfmt_name and qcirfmt_block_variables got before the call stay valid until it "
        "returns",
        "gate " + std::to_string(id));
  maybe_reenter(s.reentry, static_cast<int>(s.gates.size()), s.context);
  if (static_cast<int>(s.gates.size()) == s.stop_at || failed()) {
    s.stopped = true;
    return 1;
  }
  return 0;
}

Reentry random_reentry(Rng& rng, int calls) {
  Reentry r;
  // In 15 percent of the draws one operation is planned, at a call from 1 to calls. The number is
  // a guess at how many calls will come; if fewer do, the operation is not run and the step goes
  // on as usual.
  if (chance(rng, 15)) {
    r.at = 1 + static_cast<int>(pick(rng, static_cast<std::size_t>(calls)));
    r.op = static_cast<int>(pick(rng, r_ops));
  }
  return r;
}

std::string reentry_text(const Reentry& r) {
  return r.at == 0 ? "" : std::string(", at call ") + std::to_string(r.at) + " it calls " + reentry_names[r.op];
}

}  // namespace

// ---------------------------------------------------------------------------
// The sequence

Sequence::Sequence(Oracle& oracle, std::size_t count) : oracle(oracle), handles(count) {
  // The names in the trace follow the positions, q0, q1 and so on, which lets the trace be read as
  // a C program.
  for (std::size_t h = 0; h < count; ++h) {
    handles[h].q = qcirfmt_new();
    note("qcirfmt *" + q_name(h) + " = qcirfmt_new();");
  }
}

Sequence::~Sequence() {
  // The body runs before the members are destroyed, so the progress states kept in handles outlive
  // the library handles that were given their addresses.
  for (std::size_t h = 0; h < handles.size(); ++h) {
    qcirfmt_delete(handles[h].q);
    note("qcirfmt_delete(" + q_name(h) + ");");
  }
}

void Sequence::step(std::uint64_t seed) {
  // The step draws from its own generator, so the same seed on handles in the same state gives the
  // same choices.
  Rng rng(seed);
  const std::size_t h = pick(rng, handles.size());
  // Looks at an array from an earlier step before this step can change the formula, as that is the
  // last moment at which it has to be valid.
  check_held(h);
  if (failed()) return;
  // The weights add up to 105, the range of the roll, and must go on doing so when one changes. A
  // roll of 20 loses 3, 12 and 5, which leaves 0 at place 3 and so runs read_function.
  static const int weights[] = {3, 12, 5, 10, 5, 30, 7, 12, 6, 5, 2, 4, 4};
  std::size_t roll = pick(rng, 105);
  std::size_t op = 0;
  while (roll >= static_cast<std::size_t>(weights[op])) roll -= static_cast<std::size_t>(weights[op++]);
  switch (op) {
    case 0: renew(h); break;
    case 1: read_memory(h, rng); break;
    case 2: read_path(h, rng); break;
    case 3: read_function(h, rng); break;
    case 4: set_progress(h, rng); break;
    case 5: build(h, rng); break;
    case 6: inspect(h, rng); break;
    case 7: write(h, rng); break;
    case 8: order(h, rng); break;
    case 9: clauses(h, rng); break;
    case 10: null_handle(rng); break;
    case 11: check_formula(h, rng); break;
    default: take(h, rng); break;
  }
  // run can only note a difference, so it is turned into a failed check here, after the operation.
  // If the operation already failed a check of its own, that one stays on record.
  if (!oracle.disagreement.empty()) {
    check(false, "the library reads a text as the program does", oracle.disagreement);
    oracle.disagreement.clear();
  }
}

void Sequence::set_free_as_exists(std::size_t h, bool on) {
  Handle& handle = handles[h];
  note(std::string("qcirfmt_set_free_as_exists(") + q_name(h) + ", " + (on ? "1" : "0") + ");");
  const int status = qcirfmt_set_free_as_exists(handle.q, on);
  note(result_of(handle.q, status));
  ++record.calls;
  check(status == 0, "qcirfmt_set_free_as_exists on a handle succeeds", std::to_string(status));
  expect_success(handle.q, status, "set_free_as_exists");
  // expected reads this flag to know which letter the free block has in the output, so it must
  // follow the library's setting.
  handle.free_as_exists = on;
}

void Sequence::renew(std::size_t h) {
  // The library handle goes first, while the progress state it may point to still exists. The new
  // Handle then drops the model, the settings and the states that belonged to the old one.
  qcirfmt_delete(handles[h].q);
  handles[h] = Handle();
  handles[h].q = qcirfmt_new();
  ++record.calls;
  note("qcirfmt_delete(" + q_name(h) + "); " + q_name(h) + " = qcirfmt_new();");
}

void Sequence::arm(Rng& rng, long last) {
  // Plans a failure without starting it: in 8 percent of the calls allocation number 1 to last is
  // to fail, in half of these with the ones after it too. The note below still allocates, which is
  // why the countdown waits for go.
  armed = chance(rng, 8);
  if (!armed) return;
  fail_at = 1 + static_cast<long>(pick(rng, static_cast<std::size_t>(last)));
  fail_on = chance(rng, 50);
  note("/* allocation " + std::to_string(fail_at) + (fail_on ? " and every later one" : "") +
       " fails in the next call */");
}

void Sequence::go() {
  // Stands directly before the library call. A string built between this and the call would be
  // counted and could take the failure meant for the library.
  if (armed) arm_allocation_failure(fail_at, fail_on);
}

void Sequence::stop() {
  // Stands directly after the library call, before the tester allocates again. The answer is kept
  // in injected, because the outcome is judged later; without a plan injected stays as it was.
  if (armed) injected = disarm_allocation_failure();
  armed = false;
}

bool Sequence::disarm() {
  // Hands out the answer once and clears it, so that a failure in one call cannot excuse the
  // outcome of the next. The stop is harmless after an earlier one, as armed is false by then.
  stop();
  const bool was = injected;
  injected = false;
  return was;
}

CallContext Sequence::context_for(std::size_t h, bool no_formula, int op) {
  CallContext c;
  c.sequence = this;
  c.handle = h;
  // During a read or a take the handle has to look empty, so these expect the empty view; the
  // writers leave the formula in view, so for them the view is recorded now.
  c.view = no_formula ? empty_view() : view_of(handles[h].q);
  // The order is asked for beforehand, when the handle is not busy, and its ids are copied, since
  // the reentered call may reuse the array. With no formula the answer is known without a call:
  // there is no output.
  if (op == r_order) {
    if (no_formula) {
      c.order_status = 100;
      c.order_message = "E: no output";
    } else {
      const int* ids = nullptr;
      std::size_t count = 0;
      c.order_status = qcirfmt_order(handles[h].q, &ids, &count);
      c.order_message = qcirfmt_error(handles[h].q);
      if (ids != nullptr) c.order_ids.assign(ids, ids + count);
    }
  }
  return c;
}

void Sequence::reenter(const CallContext& c, int op) {
  Inside inside;
  qcirfmt* q = handles[c.handle].q;
  const std::string name = q_name(c.handle);
  ++record.calls;
  // The arguments here are well formed, so that busy is the reason left for a refusal. They are
  // also small: a text with an output alone, a name, a number.
  if (op < r_busy_ops) {
    static const char text[] = "#QCIR-G14\noutput(x)\n";
    const char* x[] = {"x"};
    const char* y[] = {"y"};
    const int one[] = {1};
    int status = 0;
    note("qcirfmt_" + std::string(reentry_names[op]) + "(" + name + ", ...);");
    switch (op) {
      // The size leaves out the terminating zero of the array, which is no part of the text.
      case r_read_memory: status = qcirfmt_read_memory(q, oracle.path().c_str(), text, sizeof text - 1); break;
      case r_read_function: status = qcirfmt_read_function(q, oracle.path().c_str(), feed_nothing, nullptr); break;
      case r_read_path: status = qcirfmt_read_path(q, oracle.path().c_str()); break;
      case r_add_block: status = qcirfmt_add_block(q, QCIRFMT_EXISTS, x, 1); break;
      case r_set_output: status = qcirfmt_set_output(q, "x"); break;
      case r_add_gate: status = qcirfmt_add_gate(q, "g", QCIRFMT_AND, x, 1); break;
      case r_add_quantified_gate: status = qcirfmt_add_quantified_gate(q, "g", QCIRFMT_EXISTS, y, 1, "x"); break;
      case r_add_gate_numbers: status = qcirfmt_add_gate_numbers(q, 9, QCIRFMT_AND, one, 1); break;
      case r_add_block_numbers: status = qcirfmt_add_block_numbers(q, QCIRFMT_EXISTS, one, 1); break;
      case r_write_function: status = qcirfmt_write_qcir_function(q, discard_text, nullptr); break;
      case r_write_file: {
        // A real stream is passed, so that the refusal cannot be put down to a NULL argument.
        FILE* out = std::fopen("/dev/null", "w");
        status = qcirfmt_write_qdimacs(q, out, 0);
        std::fclose(out);
        break;
      }
      case r_clauses: status = qcirfmt_clauses(q, 0, discard_clause, nullptr); break;
      default: status = qcirfmt_take_gates(q, discard_gate, nullptr); break;
    }
    note(result_of(q, status));
    check(status == 100 && qcirfmt_error_kind(q) == QCIRFMT_ERROR_BUSY &&
              std::strcmp(qcirfmt_error(q), "E: handle busy") == 0,
          "busy: a read, building, write, clauses or take call from a callback on its handle fails with 100 E: handle busy",
          std::string(reentry_names[op]) + " gave " + outcome_text(status, qcirfmt_error(q)));
  } else if (op == r_inspect) {
    // The view gathers the answers of the inspection calls into one text, so one comparison covers
    // them; what it must equal was settled in context_for before the outer call.
    note("/* every inspection call on " + name + " */");
    check(view_of(q) == c.view, "busy: inspection from a callback sees the formula as before the call",
          "view differs");
  } else if (op == r_order) {
    const int* ids = nullptr;
    std::size_t count = 0;
    note("qcirfmt_order(" + name + ", &ids, &count);");
    const int status = qcirfmt_order(q, &ids, &count);
    note(result_of(q, status));
    // Without an array the result is taken as empty, the same way context_for leaves order_ids
    // empty, so a failure compares equal to the same failure.
    const std::vector<int> got = ids != nullptr ? std::vector<int>(ids, ids + count) : std::vector<int>();
    check(status == c.order_status && qcirfmt_error(q) == c.order_message && got == c.order_ids,
          "busy: qcirfmt_order from a callback sees the formula as before the call",
          outcome_text(status, qcirfmt_error(q)) + " against " + outcome_text(c.order_status, c.order_message));
  } else if (op == r_errors) {
    note("qcirfmt_error(" + name + "); qcirfmt_error_kind(" + name + "); qcirfmt_error_errno(" + name +
         "); /* and line, column, name */");
    check(qcirfmt_error(q) != nullptr && qcirfmt_error_kind(q) >= 0 && qcirfmt_error_errno(q) >= 0 &&
              qcirfmt_error_line(q) >= 0 && qcirfmt_error_column(q) >= 0 && qcirfmt_error_name(q) != nullptr &&
              std::strcmp(qcirfmt_version(), QCIRFMT_VERSION) == 0,
          "busy: the error calls answer from a callback", "");
  } else if (op == r_set_progress) {
    note("qcirfmt_set_progress(" + name + ", NULL, NULL);");
    // Taking the function away is allowed while the handle is busy. The flag is cleared with it,
    // so that the following reads do not expect to be told of progress.
    qcirfmt_set_progress(q, nullptr, nullptr);
    handles[c.handle].progress_set = false;
  } else {
    // Allowed from a callback: a write running now keeps the letter it
    // started with, which its expected bytes assume.
    set_free_as_exists(c.handle, !handles[c.handle].free_as_exists);
  }
}

// ---------------------------------------------------------------------------
// Reads

namespace {

// A text together with what is known of it. known turns false when the bytes were mutated, as
// statements then no longer describes them and must not reach the model.
struct Text {
  std::string bytes;
  std::vector<Statement> statements;
  bool known = true;
};

// Whether a read of text fails for a fault of the text itself, the kind of
// failure that a read with repair on mends.
bool text_at_fault(const std::string& text) {
  // Uses a handle of its own, so that the formula, the error and the repair setting of the tested
  // handle stay out of it. Exhausted memory, for one, is a failure but not a fault of the text.
  qcirfmt* q = qcirfmt_new();
  const bool fault = qcirfmt_read_memory(q, "t", text.data(), text.size()) != 0 &&
                     (qcirfmt_error_kind(q) == QCIRFMT_ERROR_SCANNER || qcirfmt_error_kind(q) == QCIRFMT_ERROR_SYNTAX ||
                      qcirfmt_error_kind(q) == QCIRFMT_ERROR_NAME);
  qcirfmt_delete(q);
  return fault;
}

// sound: a formula that qcirfmt_check passes, as it is.
Text random_text(Rng& rng, bool sound) {
  Text t;
  t.statements = sound ? sound_formula(rng) : random_formula(rng);
  t.bytes = file_of(t.statements);
  if (sound) return t;
  // 35 percent of the texts are mutated. Of the other 65 percent a tenth, 6.5 percent of the
  // total, get a comment line that ends in a carriage return and newline; their statements stay
  // true, so known is kept.
  if (chance(rng, 35)) {
    t.bytes = mutate(t.bytes, rng);
    t.known = false;
  } else if (chance(rng, 10)) {
    // What the scanner accepts and a repair would still mend.
    t.bytes += "# made\r\n";
  }
  return t;
}

}  // namespace

// Judges a finished read. text is the unpacked input, feed_failed tells that feed really returned
// a bad count, and progress is NULL when none was set. The causes are tried from the strongest
// down: memory that ran out, a stop, a failed feed, and then the comparison with the oracle. A
// read whose stop came at its last call and that did not return QCIRFMT_STOPPED matches none of
// them, and its status is not compared.
void Sequence::after_read(std::size_t h, int status, const std::string& text, const std::vector<Statement>* statements,
                          bool packed, bool feed_failed, Progress* progress, std::uint64_t total) {
  Handle& handle = handles[h];
  qcirfmt* q = handle.q;
  const bool injected = disarm();
  const std::string message = qcirfmt_error(q);
  // With repair on, a text at fault that the repair changes reads as the
  // repaired text, and the notes are those of qcirfmt-repair.
  std::string repaired, notes;
  bool mended = false;
  if (handle.repair) {
    // The notes are computed here from the original text by the repair code itself. Notes alone do
    // not mean a mended read: the text must also fail without repair, or the read keeps the text
    // as it is.
    notes = joined_notes(repair_notes(oracle.path(), repair_qcir(text.data(), text.size(), repaired)));
    mended = !notes.empty() && text_at_fault(text);
  }
  if (injected && tells_out_of_memory(q, status)) {
    check_out_of_memory(q, status, true);
  } else if (progress != nullptr && (progress->stopped_before_last || status == QCIRFMT_STOPPED)) {
    // stopped must be set too, so a read cannot report a stop that the progress function did not
    // ask for.
    check(status == QCIRFMT_STOPPED && qcirfmt_error_kind(q) == QCIRFMT_ERROR_STOPPED && progress->stopped,
          "progress: a stop returns QCIRFMT_STOPPED with QCIRFMT_ERROR_STOPPED", outcome_text(status, message));
  } else if (feed_failed) {
    // The oracle sees the whole text, although the read broke off earlier. It is asked whether the
    // text has a twice-defined name whose error may come out ahead of the read failure.
    const Outcome& o = oracle.run(text, mode_qcir);
    const std::string cannot = "E: Can't read file " + oracle.path();
    check((status == 100 && message == cannot && qcirfmt_error_kind(q) == QCIRFMT_ERROR_READ) ||
              (held_back(o) && status == o.read_status && message == o.read_message),
          "read function: a return above size or below 0 fails with 100 E: Can't read file NAME",
          outcome_text(status, message));
  } else if (!(progress != nullptr && progress->stopped)) {
    // Memory that runs out while a text is repaired leaves the first pass's
    // failure, with no notes.
    if (mended && injected && qcirfmt_repairs(q)[0] == '\0') mended = false;
    const Outcome& o = oracle.run(mended ? repaired : text, mode_qcir);
    check(status == o.read_status && message == o.read_message,
          mended ? "repair: a text at fault reads as qcirfmt-repair's text does" : "read: status and message as the program's",
          outcome_text(status, message) + " against " + outcome_text(o.read_status, o.read_message));
    // A text that needs no repair reads as without it; one read without a
    // fault can only need the repairs that the scanner counts.
    const std::string want = handle.repair && (mended || o.read_status == 0) ? notes : "";
    check(qcirfmt_repairs(q) == want, "repair: qcirfmt_repairs gives qcirfmt-repair's notes on what the read mended",
          c_literal(qcirfmt_repairs(q)) + " against " + c_literal(want));
  }
  // From now on this is the answer that check_model expects from qcirfmt_repairs, until another
  // read replaces it.
  handle.repairs = qcirfmt_repairs(q);
  if (progress != nullptr) {
    check(progress->consistent,
          "progress: bytes never go back or past the total, which is the input's size (0 unknown), and only "
          "the end's call has bytes == total",
          "expected total " + std::to_string(total) + ", told total " + std::to_string(progress->total_told) +
              ", last bytes " + std::to_string(progress->last));
    // A repaired text's second pass is not told to progress.
    if (status == 0 && !mended)
      check(progress->ended, "progress: a read that succeeds ends with the end's call (bytes == total)",
            "last bytes " + std::to_string(progress->last) + ", told total " + std::to_string(progress->total_told));
  }
  expect_success(q, status, "read");
  (void)packed;
  if (status == 0) {
    // The statements describe the text before repair, so a mended read passes none and the model
    // has to go by the repaired text. A failed read leaves no formula, hence the reset in the
    // other branch.
    handle.model.read(mended ? repaired : text, mended ? nullptr : statements);
  } else {
    handle.model.reset();
  }
  check_model(h, "read");
}

// Reads a random text from memory, in a quarter of the cases packed with gzip, and hands the
// outcome to after_read. A packed text has to read just as the plain one does, so the comparison
// uses the plain bytes throughout. take calls this with sound set to get a formula whose gates can
// be handed over.
void Sequence::read_memory(std::size_t h, Rng& rng, bool sound) {
  Handle& handle = handles[h];
  Text t = random_text(rng, sound);
  const bool packed = chance(rng, 25);
  const std::string data = packed ? gzip(t.bytes) : t.bytes;
  const int nulls = chance(rng, 6) ? static_cast<int>(1 + pick(rng, 3)) : 0;  // 1: name, 2: data, 3: data of size 0
  const char* name = nulls == 1 ? nullptr : oracle.path().c_str();
  const void* bytes = nulls >= 2 ? nullptr : data.data();
  // With nulls == 2 the size stays that of the data, which makes NULL an unusable argument; with
  // nulls == 3 the size is 0 and NULL stands for an empty input, so that read goes on to
  // after_read.
  const std::size_t size = nulls == 3 ? 0 : data.size();
  const std::string text = nulls == 3 || size == 0 ? "" : t.bytes;
  Progress* progress = handle.progress_set ? handle.progress.back().get() : nullptr;
  // Starts a fresh record for this read but keeps the planned stop and reentry. The context
  // expects an empty view, as the old formula is gone while a read runs.
  if (progress != nullptr) *progress = Progress{progress->stop_at, progress->reentry, context_for(h, true, progress->reentry.op)};
  // The total is counted in bytes of the input as given, so for a packed text it is the packed
  // size.
  if (progress != nullptr) progress->total = size;
  const std::string before = view_of(handle.q);
  arm(rng);
  note("qcirfmt_read_memory(" + q_name(h) + ", " + (name ? c_literal(name) : "NULL") + ", " +
       (bytes ? (packed ? "gzip(" + c_literal(t.bytes) + ")" : c_literal(t.bytes)) : "NULL") + ", " +
       std::to_string(size) + ");");
  go();
  const int status = qcirfmt_read_memory(handle.q, name, bytes, size);
  stop();
  ++record.calls;
  note(result_of(handle.q, status));
  if (nulls == 1 || (nulls == 2 && size > 0)) {  // NULL data of no bytes is an empty input
    // Under injected failures, even the message of a refusal may not fit.
    if (disarm() && tells_out_of_memory(handle.q, status))
      check_out_of_memory(handle.q, status, false);
    else
      check(status == 100 && qcirfmt_error_kind(handle.q) == QCIRFMT_ERROR_ARGUMENT,
            "NULL argument: 100 and QCIRFMT_ERROR_ARGUMENT", "read_memory");
    // The refusal may leave the old formula or drop it. If the view moved the model is emptied,
    // and check_model then demands a handle that is wholly empty, so a half-changed formula fails.
    if (view_of(handle.q) != before) handle.model.reset();
    handle.repairs.clear();  // every read that runs starts without notes
    check_model(h, "read with a NULL argument");
    return;
  }
  after_read(h, status, text, t.known && nulls == 0 ? &t.statements : nullptr, packed, false, progress, size);
}

void Sequence::read_path(std::size_t h, Rng& rng) {
  Handle& handle = handles[h];
  Text t = random_text(rng, false);
  const bool packed = chance(rng, 25);
  const std::string data = packed ? gzip(t.bytes) : t.bytes;
  const int kind = chance(rng, 10) ? static_cast<int>(1 + pick(rng, 2)) : 0;  // 1: NULL, 2: missing file
  const std::string missing = oracle.path() + ".missing";
  // The oracle writes to this same path when it runs the program, so no oracle run may come
  // between this line and the read. Writing over it in after_read does no harm, as the read is
  // over by then.
  write_bytes(oracle.path(), data);
  Progress* progress = handle.progress_set ? handle.progress.back().get() : nullptr;
  // As in read_memory, the same object is filled anew, since the library holds its address.
  if (progress != nullptr) *progress = Progress{progress->stop_at, progress->reentry, context_for(h, true, progress->reentry.op)};
  if (progress != nullptr) progress->total = data.size();
  const std::string before = view_of(handle.q);
  arm(rng);
  const char* path = kind == 1 ? nullptr : kind == 2 ? missing.c_str() : oracle.path().c_str();
  note("/* the file " + oracle.path() + " holds " + (packed ? "gzip(" : "(") + c_literal(t.bytes) + ") */");
  note("qcirfmt_read_path(" + q_name(h) + ", " + (path ? c_literal(path) : "NULL") + ");");
  go();
  const int status = qcirfmt_read_path(handle.q, path);
  stop();
  ++record.calls;
  note(result_of(handle.q, status));
  if (kind == 1) {
    // Under injected failures, even the message of a refusal may not fit.
    if (disarm() && tells_out_of_memory(handle.q, status))
      check_out_of_memory(handle.q, status, false);
    else
      check(status == 100 && qcirfmt_error_kind(handle.q) == QCIRFMT_ERROR_ARGUMENT,
            "NULL argument: 100 and QCIRFMT_ERROR_ARGUMENT", "read_path");
    if (view_of(handle.q) != before) handle.model.reset();
    handle.repairs.clear();  // every read that runs starts without notes
    check_model(h, "read with a NULL argument");
    return;
  }
  if (kind == 2) {
    const bool injected = disarm();
    // A missing file has one right answer, errno included. With an injected failure the outcome is
    // left open here, and the reset and check_model below still demand an empty handle.
    check(injected || (status == 100 && qcirfmt_error(handle.q) == "E: Can't read file " + missing &&
                       qcirfmt_error_kind(handle.q) == QCIRFMT_ERROR_READ && qcirfmt_error_errno(handle.q) == ENOENT),
          "read: a missing file gives 100 E: Can't read file NAME with QCIRFMT_ERROR_READ and ENOENT",
          outcome_text(status, qcirfmt_error(handle.q)));
    handle.model.reset();
    handle.repairs.clear();
    check_model(h, "failed read");
    return;
  }
  after_read(h, status, t.bytes, t.known ? &t.statements : nullptr, packed, false, progress, data.size());
}

void Sequence::read_function(std::size_t h, Rng& rng) {
  Handle& handle = handles[h];
  Text t = random_text(rng, false);
  // 1f 8b are the first two bytes of a gzip stream. A space in front makes sure that the pieces
  // are taken as plain text, which is also what the oracle gets to see, because t.bytes itself is
  // changed.
  if (t.bytes.compare(0, 2, "\x1f\x8b") == 0) t.bytes.insert(0, " ");
  Feed f;
  f.bytes = t.bytes;
  // Half of the texts come in one piece, as the chunk is larger than the text; the others come in
  // pieces of 1 to 8 bytes, which splits names and keywords between calls.
  f.chunk = chance(rng, 50) ? t.bytes.size() + 1 : 1 + pick(rng, 8);
  // Enough for the full pieces, a shorter one and the closing 0: twenty bytes in pieces of 8 give
  // 2 + 2 = 4 calls. When the size divides evenly this is one more than needed, and a bad call
  // planned there is not reached.
  const int calls = static_cast<int>(t.bytes.size() / f.chunk) + 2;
  if (chance(rng, 20)) {
    f.bad_at = 1 + static_cast<int>(pick(rng, static_cast<std::size_t>(calls)));
    // The bad return is -1 to -3, or 1 to 100 above the size of the buffer.
    f.bad_value = chance(rng, 50) ? -1 - static_cast<long>(pick(rng, 3)) : 1 + static_cast<long>(pick(rng, 100));
  }
  f.reentry = random_reentry(rng, calls);
  // Taken after the reentry is drawn, because its operation decides whether an expected order is
  // needed.
  f.context = context_for(h, true, f.reentry.op);
  const int nulls = chance(rng, 6) ? static_cast<int>(1 + pick(rng, 2)) : 0;  // 1: name, 2: function
  Progress* progress = handle.progress_set ? handle.progress.back().get() : nullptr;
  if (progress != nullptr) *progress = Progress{progress->stop_at, progress->reentry, context_for(h, true, progress->reentry.op)};
  // A function does not tell how much it will give, so the total is unknown, which progress_told
  // takes 0 to mean.
  if (progress != nullptr) progress->total = 0;
  note("/* read function: " + c_literal(t.bytes) + " in pieces of " + std::to_string(f.chunk) + " bytes" +
       (f.bad_at ? ", call " + std::to_string(f.bad_at) + " returns " +
                       (f.bad_value < 0 ? std::to_string(f.bad_value) : "size + " + std::to_string(f.bad_value))
                 : "") +
       reentry_text(f.reentry) + " */");
  const std::string before = view_of(handle.q);
  arm(rng);
  note("qcirfmt_read_function(" + q_name(h) + ", " + (nulls == 1 ? "NULL" : c_literal(oracle.path())) + ", " +
       (nulls == 2 ? "NULL" : "feed") + ", &state);");
  go();
  const int status = qcirfmt_read_function(handle.q, nulls == 1 ? nullptr : oracle.path().c_str(),
                                           nulls == 2 ? nullptr : feed, &f);
  stop();
  ++record.calls;
  note(result_of(handle.q, status));
  check(!f.called_after_end, "read function: not called again after it returned 0 or failed",
        std::to_string(f.calls) + " calls");
  if (nulls != 0) {
    // Under injected failures, even the message of a refusal may not fit.
    if (disarm() && tells_out_of_memory(handle.q, status))
      check_out_of_memory(handle.q, status, false);
    else
      check(status == 100 && qcirfmt_error_kind(handle.q) == QCIRFMT_ERROR_ARGUMENT,
            "NULL argument: 100 and QCIRFMT_ERROR_ARGUMENT", "read_function");
    if (view_of(handle.q) != before) handle.model.reset();
    handle.repairs.clear();  // every read that runs starts without notes
    check_model(h, "read with a NULL argument");
    return;
  }
  // bad_done is passed and not the plan, because a read that fails early on the text does not
  // reach the bad call and is then judged by its text.
  after_read(h, status, t.bytes, t.known ? &t.statements : nullptr, false, f.bad_done, progress, 0);
}

void Sequence::set_repair(std::size_t h, Rng& rng) {
  Handle& handle = handles[h];
  handle.repair = chance(rng, 60);
  // Any value other than 0 has to switch repair on, so 1, 2 and 3 are tried.
  const int on = handle.repair ? 1 + static_cast<int>(pick(rng, 3)) : 0;
  note("qcirfmt_set_repair(" + q_name(h) + ", " + std::to_string(on) + ");");
  const int status = qcirfmt_set_repair(handle.q, on);
  ++record.calls;
  note(result_of(handle.q, status));
  expect_success(handle.q, status, "set_repair");
  // The setting concerns later reads. The formula and the notes of the last read must still be
  // there, which this call confirms.
  check_model(h, "set_repair");
}

void Sequence::set_progress(std::size_t h, Rng& rng) {
  Handle& handle = handles[h];
  // Shares its place among the weights with set_repair, which gets 30 percent of these steps.
  if (chance(rng, 30)) return set_repair(h, rng);
  if (chance(rng, 20)) {
    qcirfmt_set_progress(handle.q, nullptr, nullptr);
    handle.progress_set = false;
    note("qcirfmt_set_progress(" + q_name(h) + ", NULL, NULL);");
    return;
  }
  // A new state is added and the older ones are kept with the handle, so an address given to the
  // library earlier does not dangle. The last one in the list is the one that reads use.
  handle.progress.emplace_back(new Progress());
  Progress& p = *handle.progress.back();
  // A stop at call 1 or 2 falls early enough to happen in short reads too; 0 matches no call.
  p.stop_at = chance(rng, 30) ? 1 + static_cast<int>(pick(rng, 2)) : 0;
  p.reentry = random_reentry(rng, 2);
  handle.progress_set = true;
  qcirfmt_set_progress(handle.q, progress_told, &p);
  ++record.calls;
  note("qcirfmt_set_progress(" + q_name(h) + ", progress, &state); /* " +
       (p.stop_at ? "stops at call " + std::to_string(p.stop_at) : "never stops") + reentry_text(p.reentry) + " */");
}

// ---------------------------------------------------------------------------
// Building

void Sequence::build(std::size_t h, Rng& rng) {
  // Adds one random statement by a building call. The prediction comes from a file: the model
  // writes the formula with the statement in its place, the oracle reads it, and the call must
  // fail just when that read fails on the statement's line, with the same words. A statement that
  // no file can express must be refused as an unusable argument. Afterwards the model takes the
  // statement in, or the view must be as it was.
  Handle& handle = handles[h];
  qcirfmt* q = handle.q;
  Statement s;
  static const Statement::Type types[] = {Statement::block, Statement::block, Statement::block, Statement::output,
                                          Statement::output, Statement::gate, Statement::gate, Statement::gate,
                                          Statement::gate, Statement::quantified_gate};
  // The ten entries make blocks 30, outputs 20, gates 40 and quantified gates 10 percent of the
  // statements.
  s.type = types[pick(rng, 10)];
  // A statement named by numbers alone, built as often as not by the calls
  // that take numbers.
  const bool numbered = chance(rng, 25);
  const bool by_numbers = numbered && chance(rng, 50);
  const auto any_name = [&] { return numbered ? pool_number(rng) : pool_name(rng); };
  const auto any_literal = [&] { return numbered ? pool_number_literal(rng) : pool_literal(rng); };
  switch (s.type) {
    case Statement::block:
      // 15 percent free, and the rest split evenly, 42.5 percent for each of the two quantifiers.
      // The number of variables is 0 to 3, so empty blocks are tried as well.
      s.kind = chance(rng, 15) ? QCIRFMT_FREE : chance(rng, 50) ? QCIRFMT_EXISTS : QCIRFMT_FORALL;
      for (std::size_t i = pick(rng, 4); i > 0; --i) s.args.push_back(any_name());
      break;
    case Statement::output: s.args.push_back(any_literal()); break;
    case Statement::gate:
      s.kind = static_cast<int>(pick(rng, 4));
      s.name = any_name();
      // An xor gets 2 literals and an ite 3, as they need; the other kinds take 0 to 3.
      for (std::size_t i = s.kind == QCIRFMT_XOR ? 2 : s.kind == QCIRFMT_ITE ? 3 : pick(rng, 4); i > 0; --i)
        s.args.push_back(any_literal());
      if (chance(rng, 5)) s.args.push_back(any_literal());  // a wrong count for xor and ite
      break;
    case Statement::quantified_gate:
      s.kind = chance(rng, 50) ? QCIRFMT_EXISTS : QCIRFMT_FORALL;
      s.name = any_name();
      for (std::size_t i = pick(rng, 3); i > 0; --i) s.args.push_back(any_name());
      s.body = any_literal();
      break;
  }
  // Unusable arguments: a string that is no name, NULL, a kind out of range;
  // by numbers, a number that is no name.
  std::vector<std::string> bad;
  std::vector<const char*> args;
  // The pointers lead into the strings of s.args, which must not grow or shrink from here on.
  // Where a string is replaced below, its pointer is fetched again.
  for (const std::string& a : s.args) args.push_back(a.c_str());
  bool null_array = false, null_item = false, bad_kind = false;
  std::string bad_text = !by_numbers && chance(rng, 10) ? bad_name(rng) : "";
  const bool use_bad = !by_numbers && (!bad_text.empty() || chance(rng, 2));
  std::string name = s.name, body = s.body;
  const char* name_arg = name.c_str();
  const char* body_arg = body.c_str();
  if (use_bad) {
    // Spoils one place: an argument, the gate's name or the body. A pick that does not suit the
    // statement, such as the name of a block, spoils nothing, so whether the statement is usable
    // is worked out afresh further down and not read off use_bad.
    const std::size_t where = pick(rng, 3);
    if (where == 0 && !args.empty()) {
      const std::size_t i = pick(rng, args.size());
      if (chance(rng, 20)) args[i] = nullptr, null_item = true;
      else s.args[i] = (s.type == Statement::gate || s.type == Statement::output) && chance(rng, 30) ? "-" + bad_text : bad_text,
           args[i] = s.args[i].c_str(), bad.push_back(bad_text);
    } else if (where == 1 && (s.type == Statement::gate || s.type == Statement::quantified_gate)) {
      if (chance(rng, 20)) name_arg = nullptr, null_item = true;
      else name = bad_text, name_arg = name.c_str(), bad.push_back(bad_text);
    } else if (s.type == Statement::quantified_gate) {
      if (chance(rng, 20)) body_arg = nullptr, null_item = true;
      else body = bad_text, body_arg = body.c_str(), bad.push_back(bad_text);
    }
  }
  // An array of NULL is tried with a count above 0. The output is left out, as its one literal is
  // passed directly and has no array.
  if (chance(rng, 3) && !args.empty() && s.type != Statement::output) null_array = true;
  if (chance(rng, 4) && s.type != Statement::output) {
    static const int kinds[] = {-1, 3, 4, 5, 99};
    s.kind = kinds[pick(rng, 5)];
    // The upper limit depends on the statement: 3 is too high for a block, whose kinds end at 2,
    // and for a quantified gate, which has just 0 and 1. The kind changes after the arguments were
    // drawn, so a gate can also end up with a count that does not suit its new kind.
    bad_kind = s.type == Statement::gate ? s.kind > QCIRFMT_ITE || s.kind < 0
                                         : s.kind < 0 || s.kind > (s.type == Statement::block ? 2 : 1);
  }
  const bool named = s.type == Statement::gate || s.type == Statement::quantified_gate;
  std::vector<int> numbers;
  for (const std::string& a : s.args) numbers.push_back(number_of(a));
  int name_number = named ? number_of(name) : 0, body_number = number_of(body);
  bool bad_number = false;
  if (by_numbers && chance(rng, 10)) {
    // 0 and INT_MIN are no literal; a name below 1 is no name.
    const int bad_value = chance(rng, 50) ? 0 : INT_MIN;
    // -3 is a good literal but no name, so it is tried where names stand: among the variables and
    // as the gate's own name.
    const bool names_at_args = s.type == Statement::block || s.type == Statement::quantified_gate;
    const std::size_t where = pick(rng, 3);
    if (where == 0 && !numbers.empty())
      numbers[pick(rng, numbers.size())] = names_at_args && chance(rng, 30) ? -3 : bad_value, bad_number = true;
    else if (where == 1 && named)
      name_number = chance(rng, 30) ? -3 : bad_value, bad_number = true;
    else if (s.type == Statement::quantified_gate)
      body_number = bad_value, bad_number = true;
  }
  // Whether the statement can be written in a file at all. The arguments are tested as they are
  // now, after any spoiling, and a literal may have a sign where a name may not.
  bool representable = !null_array && !null_item && !bad_kind && !bad_number && (!named || is_name(name));
  for (const std::string& a : s.args)
    representable = representable && (s.type == Statement::gate || s.type == Statement::output ? is_literal(a) : is_name(a));
  if (s.type == Statement::quantified_gate) representable = representable && is_literal(body);
  // An xor or ite with another count of literals is a syntax error in a
  // file; building refuses it as an argument, before any name, as the
  // reader meets it before any name of the gate is checked.
  if (s.type == Statement::gate && ((s.kind == QCIRFMT_XOR && s.args.size() != 2) ||
                                    (s.kind == QCIRFMT_ITE && s.args.size() != 3)))
    representable = false;

  // The state a failed call has to leave behind.
  const std::string before = view_of(q);
  Outcome expected;
  int line = 0;
  std::string text;
  const bool in_order = handle.model.in_order(s);
  // The file tells the outcome of the call when it can hold the statement, when the call comes at
  // an allowed time, and when names get the same ids in the file as in the handle. Otherwise the
  // comparison with the oracle is left out.
  const bool comparable = representable && in_order && handle.model.ids_as_file();
  // The formula may change now, so an array held from an earlier step need not stay valid and must
  // not be read again.
  handle.held = nullptr;
  if (comparable) {
    // line receives the place of the statement in that text, which later separates its own errors
    // from those of the rest of the formula.
    text = handle.model.text_with(s, line);
    expected = oracle.run(text, mode_qcir);
  }
  // The call is put into words before arm, so that the note stands right above the result. The two
  // switches here and the two that make the call must stay in step.
  std::string call;
  const std::size_t count = s.args.size();
  const char* const* array = null_array ? nullptr : args.data();
  const int* number_array = null_array ? nullptr : numbers.data();
  const std::string kind = std::to_string(s.kind);
  const std::string number_args = numbers_literal(numbers, null_array) + ", " + std::to_string(count);
  if (by_numbers) switch (s.type) {
    case Statement::block:
      call = "qcirfmt_add_block_numbers(" + q_name(h) + ", " + kind + ", " + number_args + ");";
      break;
    case Statement::output:
      call = "qcirfmt_set_output_number(" + q_name(h) + ", " + std::to_string(numbers[0]) + ");";
      break;
    case Statement::gate:
      call = "qcirfmt_add_gate_numbers(" + q_name(h) + ", " + std::to_string(name_number) + ", " + kind + ", " +
             number_args + ");";
      break;
    case Statement::quantified_gate:
      call = "qcirfmt_add_quantified_gate_numbers(" + q_name(h) + ", " + std::to_string(name_number) + ", " + kind +
             ", " + number_args + ", " + std::to_string(body_number) + ");";
      break;
  }
  else switch (s.type) {
    case Statement::block:
      call = "qcirfmt_add_block(" + q_name(h) + ", " + kind + ", " + strings_literal(args, null_array) + ", " +
             std::to_string(count) + ");";
      break;
    case Statement::output:
      call = "qcirfmt_set_output(" + q_name(h) + ", " + (args[0] ? c_literal(args[0]) : "NULL") + ");";
      break;
    case Statement::gate:
      call = "qcirfmt_add_gate(" + q_name(h) + ", " + (name_arg ? c_literal(name_arg) : "NULL") + ", " + kind + ", " +
             strings_literal(args, null_array) + ", " + std::to_string(count) + ");";
      break;
    case Statement::quantified_gate:
      call = "qcirfmt_add_quantified_gate(" + q_name(h) + ", " + (name_arg ? c_literal(name_arg) : "NULL") + ", " +
             kind + ", " + strings_literal(args, null_array) + ", " + std::to_string(count) + ", " +
             (body_arg ? c_literal(body_arg) : "NULL") + ");";
      break;
  }
  arm(rng);
  note(call);
  int status = 0;
  go();
  if (by_numbers) switch (s.type) {
    case Statement::block: status = qcirfmt_add_block_numbers(q, s.kind, number_array, count); break;
    // An output has exactly one argument, so numbers[0] and args[0] exist here.
    case Statement::output: status = qcirfmt_set_output_number(q, numbers[0]); break;
    case Statement::gate: status = qcirfmt_add_gate_numbers(q, name_number, s.kind, number_array, count); break;
    case Statement::quantified_gate:
      status = qcirfmt_add_quantified_gate_numbers(q, name_number, s.kind, number_array, count, body_number);
      break;
  }
  else switch (s.type) {
    case Statement::block: status = qcirfmt_add_block(q, s.kind, array, count); break;
    case Statement::output: status = qcirfmt_set_output(q, args[0]); break;
    case Statement::gate: status = qcirfmt_add_gate(q, name_arg, s.kind, array, count); break;
    case Statement::quantified_gate:
      status = qcirfmt_add_quantified_gate(q, name_arg, s.kind, array, count, body_arg);
      break;
  }
  stop();
  const bool injected = disarm();
  ++record.calls;
  note(result_of(q, status));
  expect_success(q, status, "building");
  const std::string message = qcirfmt_error(q);
  if (status != 0)
    check(printable(message), "building: a message shows bytes outside printable ASCII escaped", c_literal(message));
  if (injected && tells_out_of_memory(q, status)) {
    // Building that runs out of memory is the exception to the rule that a failed call changes
    // nothing: the formula is dropped whole, and the model with it.
    check_out_of_memory(q, status, false);
    check(view_of(q) == empty_view(), "out of memory in building drops the formula", "the handle keeps a formula");
    handle.model.reset();
    return;
  }
  if (!representable || !in_order) {
    // A name defined twice may come first, where the reader meets it before
    // the unusable argument (a quantified gate's variables before its body).
    const int kind = qcirfmt_error_kind(q);
    // A name error is accepted when the order was right, while a call out of order has to be
    // refused as such, before its names are looked at.
    check(status == 100 && (kind == QCIRFMT_ERROR_ARGUMENT || (in_order && kind == QCIRFMT_ERROR_NAME)),
          "building: an unusable argument (NULL, no name, no such kind, out of order) fails with 100 and "
          "QCIRFMT_ERROR_ARGUMENT",
          outcome_text(status, message) + " kind " + std::to_string(kind));
    // A message that quotes an unusable name quotes it escaped.
    if (message.compare(0, 12, "not a name '") == 0 && !bad.empty()) {
      // For an unusable text "-a b" both "a b" and "-a b" are accepted, as the dash may have been
      // taken for the sign of a literal. One match among the spoiled texts is enough.
      bool shown = false;
      for (const std::string& b : bad) {
        // A literal's sign is no part of its name; a name's sign is.
        const std::string name = !b.empty() && (b[0] == '-' || b[0] == '+') ? b.substr(1) : b;
        shown = shown || message == "not a name '" + escaped(name) + "'" || message == "not a name '" + escaped(b) + "'";
      }
      check(shown, "building: a message shows bytes outside printable ASCII escaped", c_literal(message));
    }
    if (bad_number && kind == QCIRFMT_ERROR_ARGUMENT && message.compare(0, 10, "not a name") == 0)
      check(message.compare(0, 17, "not a name number") == 0, "building: a number that is no name is shown as one",
            c_literal(message));
  } else if (comparable) {
    const std::string at = oracle.path() + ":" + std::to_string(line) + ":";
    std::string want_message;
    int want_status = 0;
    // The read may also fail elsewhere, for instance on a formula that is still incomplete. That
    // is no concern of this call, so unless the message points at the statement's line the call is
    // expected to succeed.
    if (expected.read_status != 0 && expected.read_message.compare(0, at.size(), at) == 0) {
      // Cuts off the position, which a building call does not show: the search starts behind the
      // line, so from "PATH:3:5: text" it finds the ": " after the column and keeps "text".
      const std::size_t colon = expected.read_message.find(": ", at.size());
      want_message = expected.read_message.substr(colon + 2);
      want_status = expected.read_status;
    }
    check(status == want_status && message == want_message,
          "building: the reader's outcome for the same statement in the equivalent file",
          outcome_text(status, message) + " against " + outcome_text(want_status, want_message) + " for " +
              c_literal(text) + " line " + std::to_string(line));
  }
  if (status == 0) {
    // The model comes first, as check_model compares against it. numbers_table stands between them
    // so that the first qcirfmt_numbers after the change is the one that may run out of memory.
    handle.model.apply(s);
    numbers_table(h, rng);
    check_model(h, "building");
  } else {
    check(view_of(q) == before, "a failed call changes nothing", call);
  }
}

// ---------------------------------------------------------------------------
// Inspection

void Sequence::check_model(std::size_t h, const std::string& after) {
  // The common check after a step that read or built: the notes of the last read and the whole
  // view. It also lets go of the held array, because its callers may have changed the formula.
  Handle& handle = handles[h];
  handle.held = nullptr;
  if (failed()) return;
  check(qcirfmt_repairs(handle.q) == handle.repairs, "repair: qcirfmt_repairs describes the last read, which only a read changes",
        after + ": " + c_literal(qcirfmt_repairs(handle.q)) + " against " + c_literal(handle.repairs));
  const std::string view = view_of(handle.q);
  if (handle.model.known()) {
    check(view == handle.model.view(), "inspection agrees with the model", after + ": " + c_literal(view) +
                                                                               " against " + c_literal(handle.model.view()));
  } else {
    // For a mutated or repaired text the model may not know the structure. Then just the presence
    // of ids is asked for, which still tells a formula from an empty handle.
    check(qcirfmt_max_id(handle.q) > 0, "inspection agrees with the model", after + ": a formula read has ids");
  }
}

// Keeps one array that the library returned, with a copy of its contents, for check_held to
// compare at a later step. When nothing suits, held stays NULL, as check_model left it in inspect.
void Sequence::hold(std::size_t h, Rng& rng) {
  Handle& handle = handles[h];
  qcirfmt* q = handle.q;
  const int max_id = qcirfmt_max_id(q);
  const std::size_t blocks = qcirfmt_blocks(q);
  const int* numbers = chance(rng, 30) ? qcirfmt_numbers(q) : nullptr;
  if (numbers != nullptr) {
    handle.held = numbers;
    // The table is indexed by id and ids start at 1, so it has max_id + 1 entries.
    handle.held_copy.assign(numbers, numbers + max_id + 1);
    handle.held_call = "qcirfmt_numbers(" + q_name(h) + ")";
  } else if (blocks > 0 && chance(rng, 50)) {
    const std::size_t b = pick(rng, blocks);
    handle.held = qcirfmt_block_variables(q, b);
    handle.held_copy.assign(handle.held, handle.held + qcirfmt_block_size(q, b));
    handle.held_call = "qcirfmt_block_variables(" + q_name(h) + ", " + std::to_string(b) + ")";
  } else if (max_id > 0) {
    const int id = 1 + static_cast<int>(pick(rng, static_cast<std::size_t>(max_id)));
    handle.held = qcirfmt_gate_literals(q, id);
    // An id that belongs to no gate gives NULL, and then there is nothing to copy or to check
    // later.
    if (handle.held != nullptr) handle.held_copy.assign(handle.held, handle.held + qcirfmt_gate_size(q, id));
    handle.held_call = "qcirfmt_gate_literals(" + q_name(h) + ", " + std::to_string(id) + ")";
  }
}

void Sequence::check_held(std::size_t h) {
  const Handle& handle = handles[h];
  if (handle.held == nullptr) return;
  // Reads through the old pointer. The steps that leave the formula alone, such as a write or a
  // check, do not clear held, so this is where a buffer they disturbed would show.
  check(std::equal(handle.held_copy.begin(), handle.held_copy.end(), handle.held),
        "a returned array stays valid until the formula changes", handle.held_call);
}

void Sequence::inspect(std::size_t h, Rng& rng) {
  ++record.calls;
  note("/* every inspection call on " + q_name(h) + " */");
  // Comes before hold, as check_model clears the held array.
  check_model(h, "inspection");
  hold(h, rng);
  Handle& handle = handles[h];
  const std::string name = pool_name(rng);
  const int id = qcirfmt_id(handle.q, name.c_str());
  if (handle.model.known())
    check(id == handle.model.id_of(name), "inspection agrees with the model", "qcirfmt_id " + name);
  check(qcirfmt_id(handle.q, nullptr) == 0 || qcirfmt_id(handle.q, nullptr) == -1, "NULL argument: no crash", "");
}

// ---------------------------------------------------------------------------
// Writing

bool Sequence::expected(const Handle& handle, Mode mode, Outcome& outcome) {
  // Fills in what a writer should give and returns false when that cannot be told. Without an
  // output the answer is fixed and needs no text. With the output set after gates the file would
  // number names differently, so nothing is promised.
  if (!handle.model.has_output()) {
    outcome = Outcome{100, "E: no output", "", 0, ""};
    return true;
  }
  if (!handle.model.ids_as_file()) return false;
  outcome = oracle.run(handle.model.text(), mode);
  // The program's free block line "f ..." is written as "e ..." with the
  // option; no other line of QDIMACS starts with "f".
  if (mode != mode_qcir && handle.free_as_exists) {
    // at points to the newline, so the letter is at at + 1. The outcome is a copy, and the
    // oracle's kept result retains its "f".
    for (std::size_t at = outcome.out.find("\nf "); at != std::string::npos; at = outcome.out.find("\nf ", at + 1))
      outcome.out[at + 1] = 'e';
  }
  // The model's text has to be readable, as the handle holds that very formula. The result of the
  // check is returned, so after a failure the caller compares nothing more.
  return check(outcome.read_status == 0, "the built formula's file reads", outcome_text(outcome.read_status, outcome.read_message));
}

void Sequence::write(std::size_t h, Rng& rng) {
  Handle& handle = handles[h];
  qcirfmt* q = handle.q;
  const Mode mode = static_cast<Mode>(pick(rng, 3));
  const int target = static_cast<int>(pick(rng, 20));  // 0-11 function, 12-16 stream, 17 full device, 18-19 NULL
  // Has to come before expected, whose output depends on this setting.
  if (chance(rng, 25)) set_free_as_exists(h, chance(rng, 50));
  Outcome want;
  const bool known = expected(handle, mode, want);
  Sink sink;
  // Stopping is tried at the first call, as a small formula may be written in a single one.
  sink.stop_at = chance(rng, 15) ? 1 : 0;
  sink.reentry = random_reentry(rng, 1);
  sink.context = context_for(h, false, sink.reentry.op);
  const std::string before = view_of(q);
  char* stream_data = nullptr;
  size_t stream_size = 0;
  // The memory stream collects the bytes as a file would, and /dev/full accepts opening but fails
  // writes with ENOSPC, which tests the error path of a stream.
  FILE* stream = target >= 12 && target < 17 ? open_memstream(&stream_data, &stream_size)
                 : target == 17             ? std::fopen("/dev/full", "w")
                                            : nullptr;
  const char* mode_name = mode == mode_qcir ? "qcir" : "qdimacs";
  const std::string negated = mode == mode_qcir ? "" : mode == mode_negated ? ", 1" : ", 0";
  arm(rng);
  int status;
  if (target < 12 || target == 19) {
    qcirfmt_write_fn* function = target == 19 ? nullptr : sink_write;
    note(std::string("/* write function") + (sink.stop_at ? " fails at call 1" : "") + reentry_text(sink.reentry) + " */");
    note("qcirfmt_write_" + std::string(mode_name) + "_function(" + q_name(h) + ", " + (function ? "write" : "NULL") +
         ", &state" + negated + ");");
    go();
    status = mode == mode_qcir ? qcirfmt_write_qcir_function(q, function, &sink)
                               : qcirfmt_write_qdimacs_function(q, function, &sink, mode == mode_negated);
    stop();
  } else {
    note("qcirfmt_write_" + std::string(mode_name) + "(" + q_name(h) + ", " +
         (target == 18 ? "NULL" : target == 17 ? "fopen(\"/dev/full\", \"w\")" : "open_memstream(...)") + negated + ");");
    go();
    status = mode == mode_qcir ? qcirfmt_write_qcir(q, stream) : qcirfmt_write_qdimacs(q, stream, mode == mode_negated);
    stop();
  }
  note(result_of(q, status));
  const bool injected = disarm();
  ++record.calls;
  // Message, kind and errno are copied before the stream is closed.
  const std::string message = qcirfmt_error(q);
  const int kind = qcirfmt_error_kind(q);
  const int error = qcirfmt_error_errno(q);
  if (stream != nullptr) std::fclose(stream);
  // The buffer and size of a memory stream are settled by fclose, so they are read after it. The
  // buffer then belongs to the caller and is freed once copied.
  const std::string got = target < 12 ? sink.bytes : std::string(stream_data != nullptr ? stream_data : "", stream_size);
  std::free(stream_data);
  expect_success(q, status, "write");
  check(!sink.zero_size, "write function: never called with 0 bytes", "");
  if (injected && tells_out_of_memory(q, status)) {
    check_out_of_memory(q, status, false);
  } else if (target >= 18) {
    check(status == 100 && kind == QCIRFMT_ERROR_ARGUMENT, "NULL argument: 100 and QCIRFMT_ERROR_ARGUMENT",
          "write to NULL: " + outcome_text(status, message));
  } else if (known) {
    // A formula that cannot be written fails before or instead of the stop or the full device, and
    // then its own message is the right one.
    const bool writer_failed = want.status != 0 && status == want.status && message == want.message;
    if (sink.stopped) {
      check(writer_failed || (status == 100 && message == "E: Can't write the output" && kind == QCIRFMT_ERROR_WRITE),
            "write function failure: 100 E: Can't write the output with QCIRFMT_ERROR_WRITE", outcome_text(status, message));
    } else if (target == 17) {
      check(writer_failed || (want.status == 0 && status == 100 && kind == QCIRFMT_ERROR_WRITE && error == ENOSPC &&
                              message == "E: Can't write the output: " + std::string(std::strerror(ENOSPC))),
            "write to a full device: 100 E: Can't write the output: REASON, QCIRFMT_ERROR_WRITE, ENOSPC",
            outcome_text(status, message));
    } else {
      check(status == want.status && message == want.message && got == want.out,
            "write: bytes, status and message as the program's",
            outcome_text(status, message) + " " + c_literal(got) + " against " + outcome_text(want.status, want.message) +
                " " + c_literal(want.out));
    }
  }
  // Holds for failed and stopped writes as well, as the view was taken before the call.
  check(view_of(q) == before, "a write changes nothing in the formula", "");
}

void Sequence::clauses(std::size_t h, Rng& rng) {
  Handle& handle = handles[h];
  qcirfmt* q = handle.q;
  const bool negated = chance(rng, 50);
  Outcome want;
  // The clauses are compared with those in the QDIMACS text. The setting for the free block does
  // not matter here, because clauses_of skips prefix lines with either letter.
  const bool known = expected(handle, negated ? mode_negated : mode_qdimacs, want);
  ClauseSink sink;
  // May lie beyond the last clause; then the run is not stopped and is compared in full.
  sink.stop_at = chance(rng, 15) ? 1 + static_cast<int>(pick(rng, 4)) : 0;
  sink.reentry = random_reentry(rng, 3);
  sink.context = context_for(h, false, sink.reentry.op);
  const bool null_function = chance(rng, 5);
  const std::string before = view_of(q);
  arm(rng);
  note(std::string("/* clause function") + (sink.stop_at ? " stops at call " + std::to_string(sink.stop_at) : "") +
       reentry_text(sink.reentry) + " */");
  note("qcirfmt_clauses(" + q_name(h) + ", " + (negated ? "1" : "0") + ", " + (null_function ? "NULL" : "clause") +
       ", &state);");
  go();
  const int status = qcirfmt_clauses(q, negated, null_function ? nullptr : sink_clause, &sink);
  stop();
  const bool injected = disarm();
  ++record.calls;
  note(result_of(q, status));
  const std::string message = qcirfmt_error(q);
  expect_success(q, status, "clauses");
  if (injected && tells_out_of_memory(q, status)) {
    check_out_of_memory(q, status, false);
  } else if (null_function) {
    check(status == 100 && qcirfmt_error_kind(q) == QCIRFMT_ERROR_ARGUMENT,
          "NULL argument: 100 and QCIRFMT_ERROR_ARGUMENT", "clauses: " + outcome_text(status, message));
  } else if (sink.stopped) {
    // Tested ahead of the comparison, since a stopped run has delivered part of the clauses,
    // whatever the formula is.
    check(status == QCIRFMT_STOPPED && message == "E: clauses stopped" && qcirfmt_error_kind(q) == QCIRFMT_ERROR_STOPPED,
          "clauses stopped: -1, E: clauses stopped, QCIRFMT_ERROR_STOPPED", outcome_text(status, message));
  } else if (known) {
    // A formula that cannot be written must fail before the first clause, so the expected list is
    // empty then.
    const auto want_clauses = want.status == 0 ? clauses_of(want.out) : std::vector<std::vector<int>>();
    check(status == want.status && message == want.message && sink.clauses == want_clauses,
          "clauses: the program's QDIMACS clauses, or its failure before the first",
          outcome_text(status, message) + " with " + std::to_string(sink.clauses.size()) + " clauses against " +
              outcome_text(want.status, want.message) + " with " + std::to_string(want_clauses.size()));
  }
  check(view_of(q) == before, "a write changes nothing in the formula", "clauses");
}

void Sequence::order(std::size_t h, Rng& rng) {
  Handle& handle = handles[h];
  qcirfmt* q = handle.q;
  const int nulls = chance(rng, 8) ? static_cast<int>(1 + pick(rng, 2)) : 0;
  Outcome want;
  // The writer's text serves as the measure: the order is that in which the gates are defined
  // there.
  const bool known = expected(handle, mode_qcir, want);
  const int* ids = nullptr;
  std::size_t count = 0;
  arm(rng);
  note("qcirfmt_order(" + q_name(h) + ", " + (nulls == 1 ? "NULL" : "&ids") + ", " + (nulls == 2 ? "NULL" : "&count") +
       ");");
  go();
  const int status = qcirfmt_order(q, nulls == 1 ? nullptr : &ids, nulls == 2 ? nullptr : &count);
  stop();
  const bool injected = disarm();
  ++record.calls;
  note(result_of(q, status));
  const std::string message = qcirfmt_error(q);
  expect_success(q, status, "order");
  if (injected && tells_out_of_memory(q, status)) {
    check_out_of_memory(q, status, false);
  } else if (nulls != 0) {
    check(status == 100 && qcirfmt_error_kind(q) == QCIRFMT_ERROR_ARGUMENT,
          "NULL argument: 100 and QCIRFMT_ERROR_ARGUMENT", "order: " + outcome_text(status, message));
  } else if (known) {
    std::vector<int> want_ids;
    // Turns the names in the written text into ids of this handle, so that two lists of numbers
    // can be compared.
    if (want.status == 0)
      for (const std::string& name : gate_names_of(want.out)) want_ids.push_back(qcirfmt_id(q, name.c_str()));
    const std::vector<int> got = ids != nullptr ? std::vector<int>(ids, ids + count) : std::vector<int>();
    check(status == want.status && message == want.message && got == want_ids,
          "order: the gates in the writer's order, or its failure", outcome_text(status, message) + " against " +
                                                                          outcome_text(want.status, want.message));
    if (status == 0) {
      check(ids != nullptr, "an empty array result is no NULL", "qcirfmt_order");
      // The array is kept like those from hold, so the next step on this handle sees whether it
      // stayed as it was.
      handles[h].held = ids;
      handles[h].held_copy = got;
      handles[h].held_call = "qcirfmt_order(" + q_name(h) + ", &ids, &count)";
    }
  }
}

// The writers' failure from the output, then from each gate in the order of
// definition made the output: the first one is qcirfmt_check's. Texts that
// the reader rejects (an output set after the gates, bound later) tell
// nothing.
bool Sequence::expected_check(const Handle& handle, Outcome& outcome) {
  // Starts from a success, so a model without output and gates expects status 0. Making each gate
  // the output in turn reaches gates that the real output does not lead to. The loop stops at the
  // first failure and leaves it in outcome.
  const Model& model = handle.model;
  if (!model.known()) return false;
  outcome = Outcome{};
  if (model.has_output()) outcome = oracle.run(model.text(), mode_qcir);
  for (const std::string& name : model.gate_names()) {
    if (outcome.read_status != 0 || outcome.status != 0) break;
    outcome = oracle.run(model.text_with_output(name), mode_qcir);
  }
  return outcome.read_status == 0;
}

void Sequence::check_formula(std::size_t h, Rng& rng) {
  Handle& handle = handles[h];
  qcirfmt* q = handle.q;
  Outcome want;
  // Worked out before arm, as the oracle may read many texts with the library, and none of those
  // allocations may count.
  const bool known = expected_check(handle, want);
  const std::string before = view_of(q);
  arm(rng);
  note("qcirfmt_check(" + q_name(h) + ");");
  go();
  const int status = qcirfmt_check(q);
  stop();
  const bool injected = disarm();
  ++record.calls;
  note(result_of(q, status));
  const std::string message = qcirfmt_error(q);
  expect_success(q, status, "check");
  if (injected && tells_out_of_memory(q, status)) {
    check_out_of_memory(q, status, false);
  } else if (known) {
    check(status == want.status && message == want.message &&
              qcirfmt_error_kind(q) == (status == 0 ? QCIRFMT_ERROR_NONE : QCIRFMT_ERROR_STRUCTURE),
          "check: the writers' first failure from the output, then from each gate in the order of definition",
          outcome_text(status, message) + " against " + outcome_text(want.status, want.message));
  }
  // A check that fails is held to this too.
  check(view_of(q) == before, "a check changes nothing in the formula", "check");
}

// qcirfmt_numbers first after the formula changed, which makes the table
// unless every name is a number, and so may run out of memory.
void Sequence::numbers_table(std::size_t h, Rng& rng) {
  qcirfmt* q = handles[h].q;
  arm(rng, 2);  // the table is one allocation
  note("qcirfmt_numbers(" + q_name(h) + ");");
  go();
  // A plan for allocation 2 does not come due when the table takes a single allocation or none, so
  // the call has to succeed then. NULL is accepted just when a failure was really injected.
  const int* numbers = qcirfmt_numbers(q);
  stop();
  const bool injected = disarm();
  ++record.calls;
  check(numbers != nullptr || injected, "qcirfmt_numbers: an array for a formula, NULL only when out of memory",
        q_name(h));
}

namespace {

// The gates as the bulk views give them, for a formula the model does not
// know.
std::vector<GateSeen> gates_of(qcirfmt* q) {
  std::vector<GateSeen> gates;
  // Without a formula or its table the pointer may be NULL, and the loop then gives no gates.
  const int* ids = qcirfmt_gate_ids(q);
  for (std::size_t k = 0; ids != nullptr && k < qcirfmt_gates(q); ++k) {
    const int* literals = qcirfmt_gate_literals(q, ids[k]);
    gates.push_back(GateSeen{ids[k], qcirfmt_gate_kind(q, ids[k]),
                             std::vector<int>(literals, literals + qcirfmt_gate_size(q, ids[k]))});
  }
  return gates;
}

}  // namespace

// Hands the gates over: they must come as the model has them, in definition
// order, and the handle holds no formula afterwards; a failure before the
// first gate (the check's, a NULL function, memory) keeps the formula.
void Sequence::take(std::size_t h, Rng& rng) {
  // The other steps' formulas mostly use a gate they never define: a sound
  // one gets its gates handed over.
  if (chance(rng, 50)) read_memory(h, rng, true);
  if (failed()) return;
  Handle& handle = handles[h];
  qcirfmt* q = handle.q;
  Outcome want;
  // What qcirfmt_check would say decides whether the take may hand over gates. The question is put
  // first, as a successful take leaves no formula to ask about.
  if (!expected_check(handle, want)) {
    // Where the model tells nothing, the take fails as qcirfmt_check does.
    note("qcirfmt_check(" + q_name(h) + ");");
    want.status = qcirfmt_check(q);
    want.message = qcirfmt_error(q);
    ++record.calls;
  }
  // Copied now for the same reason. The model's own list is preferred, because gates_of gets its
  // gates from the library under test.
  const std::vector<GateSeen> gates = handle.model.known() ? handle.model.defined_gates() : gates_of(q);
  GateSink sink;
  sink.q = q;
  sink.stop_at = chance(rng, 25) ? 1 + static_cast<int>(pick(rng, 3)) : 0;
  sink.reentry = random_reentry(rng, 3);
  // The view expected inside the callback is the empty one: the handle shows no formula once gates
  // are being handed over.
  sink.context = context_for(h, true, sink.reentry.op);
  const int max_id = qcirfmt_max_id(q);
  // Fetched before arm, so that making the table does not use up the planned failure.
  if (const int* numbers = qcirfmt_numbers(q))
    sink.arrays.emplace_back(numbers, std::vector<int>(numbers, numbers + max_id + 1));
  for (std::size_t b = 0; b < qcirfmt_blocks(q); ++b) {
    const int* ids = qcirfmt_block_variables(q, b);
    sink.arrays.emplace_back(ids, std::vector<int>(ids, ids + qcirfmt_block_size(q, b)));
  }
  // One random name stands for them all; its characters are copied, so that sink_gate can tell
  // whether the library's string changed.
  if (max_id > 0) sink.name = qcirfmt_name(q, 1 + static_cast<int>(pick(rng, static_cast<std::size_t>(max_id))));
  if (sink.name != nullptr) sink.name_copy = sink.name;
  const bool null_function = chance(rng, 5);
  const std::string before = view_of(q);
  arm(rng, 6);  // a take allocates little
  note(std::string("/* gate function") + (sink.stop_at ? " stops at call " + std::to_string(sink.stop_at) : "") +
       reentry_text(sink.reentry) + " */");
  note("qcirfmt_take_gates(" + q_name(h) + ", " + (null_function ? "NULL" : "gate") + ", &state);");
  go();
  const int status = qcirfmt_take_gates(q, null_function ? nullptr : sink_gate, &sink);
  stop();
  const bool injected = disarm();
  ++record.calls;
  note(result_of(q, status));
  const std::string message = qcirfmt_error(q);
  const int kind = qcirfmt_error_kind(q);
  expect_success(q, status, "take_gates");
  check(!sink.null_literals, "an empty array result is no NULL", "take: a gate's literals");
  if (injected && tells_out_of_memory(q, status)) {
    check_out_of_memory(q, status, false);
  } else if (null_function) {
    check(status == 100 && kind == QCIRFMT_ERROR_ARGUMENT && message == "E: no gate function",
          "NULL argument: 100 and QCIRFMT_ERROR_ARGUMENT", "take: " + outcome_text(status, message));
  } else if (want.status != 0) {
    check(status == want.status && message == want.message && kind == QCIRFMT_ERROR_STRUCTURE,
          "take: fails as qcirfmt_check does", outcome_text(status, message) + " against " +
                                                   outcome_text(want.status, want.message));
  } else {
    // Stopped at gate k: the first k gates came.
    const std::size_t n = sink.stopped ? std::min(sink.gates.size(), gates.size()) : gates.size();
    check(sink.gates == std::vector<GateSeen>(gates.begin(), gates.begin() + static_cast<std::ptrdiff_t>(n)),
          "take: the gates with their kinds and literals, in definition order",
          std::to_string(sink.gates.size()) + " gates handed of " + std::to_string(gates.size()));
    check(sink.stopped ? status == QCIRFMT_STOPPED && message == "E: gates stopped" && kind == QCIRFMT_ERROR_STOPPED
                       : status == 0,
          "take: 0, or when stopped -1, E: gates stopped, QCIRFMT_ERROR_STOPPED", outcome_text(status, message));
  }
  // A stop does not count as a failure in this sense: gates have been handed over by then, and the
  // formula is given up just as after a full take.
  if (status != 0 && status != QCIRFMT_STOPPED) {
    check(sink.gates.empty() && view_of(q) == before, "take: a failure hands no gate and keeps the formula",
          outcome_text(status, message) + " after " + std::to_string(sink.gates.size()) + " gates");
    return;
  }
  check(view_of(q) == empty_view() && qcirfmt_numbers(q) == nullptr, "take: afterwards the handle holds no formula",
        outcome_text(status, message));
  // The model gives up the formula as the handle did. The notes on the last read are not touched,
  // and check_model confirms that they survived.
  handle.model.reset();
  check_model(h, "take");
}

// ---------------------------------------------------------------------------
// NULL for the handle

void Sequence::null_handle(Rng& rng) {
  // Runs one of the 19 calls that return a status on a NULL handle, then the remaining functions
  // each time. The other arguments are usable, so NULL for the handle is the reason for the
  // refusal.
  const char* names[] = {"x"};
  const int* ids = nullptr;
  std::size_t count = 0;
  int status = 0;
  const int one[] = {1};
  const std::size_t which = pick(rng, 19);
  // Indexed by the same number as the switch below, so the two lists must keep the same order and
  // length.
  static const char* const calls[] = {
      "qcirfmt_read_path(NULL, PATH)", "qcirfmt_read_memory(NULL, \"m\", \"x\", 1)",
      "qcirfmt_read_function(NULL, \"f\", read, NULL)", "qcirfmt_write_qcir(NULL, stdout)",
      "qcirfmt_write_qdimacs(NULL, stdout, 0)", "qcirfmt_write_qcir_function(NULL, write, NULL)",
      "qcirfmt_write_qdimacs_function(NULL, write, NULL, 1)", "qcirfmt_clauses(NULL, 0, clause, NULL)",
      "qcirfmt_order(NULL, &ids, &count)", "qcirfmt_add_block(NULL, QCIRFMT_EXISTS, {\"x\"}, 1)",
      "qcirfmt_set_output(NULL, \"x\")", "qcirfmt_add_gate(NULL, \"g\", QCIRFMT_AND, {\"x\"}, 1)",
      "qcirfmt_add_quantified_gate(NULL, \"g\", QCIRFMT_EXISTS, {\"x\"}, 1, \"y\")",
      "qcirfmt_add_block_numbers(NULL, QCIRFMT_EXISTS, {1}, 1)", "qcirfmt_set_output_number(NULL, 1)",
      "qcirfmt_add_gate_numbers(NULL, 9, QCIRFMT_AND, {1}, 1)",
      "qcirfmt_add_quantified_gate_numbers(NULL, 9, QCIRFMT_EXISTS, {1}, 1, 2)",
      "qcirfmt_check(NULL)", "qcirfmt_take_gates(NULL, gate, NULL)"};
  note(std::string(calls[which]) + ";");
  switch (which) {
    case 0: status = qcirfmt_read_path(nullptr, oracle.path().c_str()); break;
    case 1: status = qcirfmt_read_memory(nullptr, "m", "x", 1); break;
    case 2: status = qcirfmt_read_function(nullptr, "f", feed_nothing, nullptr); break;
    case 3: status = qcirfmt_write_qcir(nullptr, stdout); break;
    case 4: status = qcirfmt_write_qdimacs(nullptr, stdout, 0); break;
    case 5: status = qcirfmt_write_qcir_function(nullptr, discard_text, nullptr); break;
    case 6: status = qcirfmt_write_qdimacs_function(nullptr, discard_text, nullptr, 1); break;
    case 7: status = qcirfmt_clauses(nullptr, 0, discard_clause, nullptr); break;
    case 8: status = qcirfmt_order(nullptr, &ids, &count); break;
    case 9: status = qcirfmt_add_block(nullptr, QCIRFMT_EXISTS, names, 1); break;
    case 10: status = qcirfmt_set_output(nullptr, "x"); break;
    case 11: status = qcirfmt_add_gate(nullptr, "g", QCIRFMT_AND, names, 1); break;
    case 12: status = qcirfmt_add_quantified_gate(nullptr, "g", QCIRFMT_EXISTS, names, 1, "y"); break;
    case 13: status = qcirfmt_add_block_numbers(nullptr, QCIRFMT_EXISTS, one, 1); break;
    case 14: status = qcirfmt_set_output_number(nullptr, 1); break;
    case 15: status = qcirfmt_add_gate_numbers(nullptr, 9, QCIRFMT_AND, one, 1); break;
    case 16: status = qcirfmt_add_quantified_gate_numbers(nullptr, 9, QCIRFMT_EXISTS, one, 1, 2); break;
    case 17: status = qcirfmt_check(nullptr); break;
    default: status = qcirfmt_take_gates(nullptr, discard_gate, nullptr); break;
  }
  ++record.calls;
  note("/* -> " + std::to_string(status) + " */");
  // No handle exists to hold a message, so the status is what can be checked for the call itself.
  check(status == 100, "NULL handle: a status call returns 100", std::to_string(which) + ": " + std::to_string(status));
  check(qcirfmt_set_repair(nullptr, 1) == 100 && std::strcmp(qcirfmt_repairs(nullptr), "") == 0,
        "NULL handle: qcirfmt_set_repair returns 100, qcirfmt_repairs gives \"\"", "");
  // These two return nothing; getting past them is the test.
  qcirfmt_set_progress(nullptr, nullptr, nullptr);
  qcirfmt_delete(nullptr);
  note("qcirfmt_error(NULL); qcirfmt_error_kind(NULL); qcirfmt_error_errno(NULL); /* every inspection call on NULL */");
  // Error calls on NULL have a fixed answer of their own, whichever call was refused before.
  check(std::strcmp(qcirfmt_error(nullptr), "E: no handle") == 0 && qcirfmt_error_kind(nullptr) == QCIRFMT_ERROR_ARGUMENT &&
            qcirfmt_error_errno(nullptr) == 0 && qcirfmt_error_line(nullptr) == 0 &&
            qcirfmt_error_column(nullptr) == 0 && std::strcmp(qcirfmt_error_name(nullptr), "") == 0,
        "NULL handle: E: no handle, QCIRFMT_ERROR_ARGUMENT, errno 0, line and column 0, name \"\"", "");
  note("qcirfmt_set_free_as_exists(NULL, 1);");
  check(qcirfmt_set_free_as_exists(nullptr, 1) == 100, "NULL handle: qcirfmt_set_free_as_exists returns 100", "");
  check(view_of(nullptr) == empty_view() && qcirfmt_id(nullptr, "x") == 0,
        "NULL handle: inspection answers as for no formula", "");
}
