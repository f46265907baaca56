// The C interface of the library: a handle around one formula, the reader
// and the writers, with every error turned into a status and a message.
#include "qcirfmt.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "clause_sweep.hpp"
#include "failure.hpp"
#include "formula.hpp"
#include "inspection.hpp"
#include "qcir_actions.hpp"
#include "qcir_parse.hpp"
#include "qcir_words.hpp"
#include "repair.hpp"
#include "visitor.hpp"
#include "whole_input.hpp"
#include "writers.hpp"

namespace {

// Where building stands, as the order of a file has it: a free block may
// come first, then quantifier blocks, then the output and the gates.
enum class Stage { empty, blocks, body };

// ---------------------------------------------------------------------------
// Output to a caller's FILE stream, through a buffer of our own so that the
// writers' many small pieces cost no stdio call each.

class FileBuffer final : public std::streambuf {
 public:
  explicit FileBuffer(FILE* out) : out(out) { setp(data, data + sizeof data); }
  FileBuffer(qcirfmt_write_fn* write, void* state) : write(write), state(state) { setp(data, data + sizeof data); }

  // Everything buffered handed over, and a stream flushed.
  void finish() {
    drain();
    if (out != nullptr && std::fflush(out) != 0) write_failed();
  }

 protected:
  int_type overflow(int_type c) override {
    drain();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n > epptr() - pptr()) {
      drain();
      if (n >= epptr() - pptr()) {
        put(s, static_cast<std::size_t>(n));
        return n;
      }
    }
    std::memcpy(pptr(), s, static_cast<std::size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }

  int sync() override {
    drain();
    return 0;
  }

 private:
  void drain() {
    const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
    setp(data, data + sizeof data);
    put(data, n);
  }

  void put(const char* s, std::size_t n) {
    if (n == 0) return;
    if (out == nullptr) {
      if (write(state, s, n) != 0) failure(FailureKind::write, "E: Can't write the output");
    } else if (std::fwrite(s, 1, n, out) != n) {
      write_failed();
    }
  }

  [[noreturn]] void write_failed() {
    const int error = errno;
    const std::string target = out == stdout ? "to standard output" : "the output";
    throw Failure{100, "E: Can't write " + target + ": " + std::strerror(error), FailureKind::write, error};
  }

  FILE* out = nullptr;  // or else the function
  qcirfmt_write_fn* write = nullptr;
  void* state = nullptr;
  char data[1 << 16];
};

// The gates that the output depends on, in the order the writers write them.
class GateOrder : MemoVisitor {
 public:
  GateOrder(const QFla& qfla, std::vector<int>& order) : MemoVisitor(qfla), order(order) {}
  void collect() { visit(qfla.output); }

 private:
  void visit_input(int) override {}
  void visit_exi(int id, const Gate&) override { order.push_back(id); }
  void visit_uni(int id, const Gate&) override { order.push_back(id); }
  void visit_and(int id, const Gate&) override { order.push_back(id); }
  void visit_or(int id, const Gate&) override { order.push_back(id); }
  void visit_xor(int id, const Gate&) override { order.push_back(id); }
  void visit_ite(int id, const Gate&) override { order.push_back(id); }

  std::vector<int>& order;
};

// Walks from the output and then from every defined gate in definition
// order, with the writers' traversal, so that an undefined gate or a cycle
// fails with the message a writer gives for it.
class SoundnessWalk : MemoVisitor {
 public:
  explicit SoundnessWalk(const QFla& qfla) : MemoVisitor(qfla) {}
  void run() {
    if (qfla.output != 0) visit(qfla.output);
    for (const int id : qfla.gates.order()) visit(id);
  }

 private:
  void visit_input(int) override {}
  void visit_exi(int, const Gate&) override {}
  void visit_uni(int, const Gate&) override {}
  void visit_and(int, const Gate&) override {}
  void visit_or(int, const Gate&) override {}
  void visit_xor(int, const Gate&) override {}
  void visit_ite(int, const Gate&) override {}
};

// ---------------------------------------------------------------------------
// Arguments

[[noreturn]] void unusable(const std::string& message) { failure(FailureKind::argument, message); }

void require(bool present, const char* message) {
  if (!present) unusable(message);
}

// The text of an argument as a message shows it: bytes outside printable
// ASCII escaped, so that the message stays one line.
std::string escaped(const char* text) {
  static const char hex[] = "0123456789abcdef";
  std::string shown;
  for (; *text != '\0'; ++text) {
    const unsigned char c = static_cast<unsigned char>(*text);
    if (c == '\\') shown += "\\\\";
    else if (c == '\n') shown += "\\n";
    else if (c == '\t') shown += "\\t";
    else if (c == '\r') shown += "\\r";
    else if (c < 0x20 || c >= 0x7f) shown += {'\\', 'x', hex[c >> 4], hex[c & 15]};
    else shown += static_cast<char>(c);
  }
  return shown;
}

// A name as a file could hold it in its place: name bytes, not a keyword.
const char* checked_name(const char* name) {
  require(name != nullptr, "no name");
  const std::size_t length = std::strlen(name);
  bool valid = length > 0 && keyword_token(name, length) == T_IDENT;
  for (std::size_t i = 0; valid && i < length; ++i) valid = is_name_byte(static_cast<unsigned char>(name[i]));
  if (!valid) unusable("not a name '" + escaped(name) + "'");
  return name;
}

// A literal's name, after its sign; positive tells the sign.
const char* checked_literal(const char* literal, bool& positive) {
  require(literal != nullptr, "no literal");
  positive = *literal != '-';
  return checked_name(literal + (*literal == '-' || *literal == '+'));
}

// An array of count names or literals: NULL only when empty.
void check_array(const char* const* items, std::size_t count, const char* message) {
  require(items != nullptr || count == 0, message);
}

}  // namespace

// ---------------------------------------------------------------------------
// The handle

struct qcirfmt {
  std::unique_ptr<QFla> formula;  // nullptr: no formula
  Stage stage = Stage::empty;
  std::string error;
  const char* error_text = "";  // error, or a fixed text when even that could not be kept
  FailureKind error_kind = FailureKind::none;
  int error_errno = 0;
  long error_line = 0;
  long error_column = 0;
  std::string error_name;  // kept when the failure names something
  const char* error_name_text = "";
  std::vector<int> order;       // what qcirfmt_order returned last
  bool order_known = false;
  // What inspection worked out from the formula, kept until it changes.
  mutable NameTexts name_texts;
  mutable Bindings bindings;
  mutable bool inspected = false;  // either of them holds something
  // The literal and variable stacks of building, kept from call to call so
  // that a call allocates nothing once they have grown.
  std::vector<int> lit_stack, var_stack;
  // The bulk views' kinds and starts, made at their first call after the
  // formula last changed; the ids and the pool are the formula's own.
  mutable std::vector<unsigned char> kinds;
  mutable std::vector<std::size_t> starts;
  mutable bool views_known = false;
  // The numbers of the names by id, made when some name is not numbered;
  // otherwise the name table's own array is handed out.
  mutable std::vector<int> numbers;
  mutable bool numbers_known = false;
  qcirfmt_progress_fn* progress = nullptr;
  void* progress_state = nullptr;
  bool free_as_exists = false;  // QDIMACS writes the free block as "e"
  bool repair = false;  // reads mend what qcirfmt-repair mends
  std::string repairs;  // the notes on what the last read mended
  // A call is running one of the caller's functions: reads, building, writes
  // and clauses are refused meanwhile, so that none of them frees or moves
  // what the running call uses.
  bool busy = false;

  void forget_formula() {
    formula.reset();
    stage = Stage::empty;
    order.clear();
    formula_changed();
  }

  // The formula to build on, made when there is none, with its name lookup.
  QFla& building() {
    if (formula == nullptr) formula = new_formula();
    formula->names.restore_lookup();
    formula_changed();
    return *formula;
  }

  // Drops what was worked out from the formula as it stood.
  void formula_changed() {
    order_known = false;
    forget_views();
    if (!inspected) return;
    name_texts.clear();
    bindings.clear();
    inspected = false;
  }

  // Each is given a new vector, which frees the old one's memory; "= {}"
  // would only empty it.
  void forget_views() const {
    kinds = std::vector<unsigned char>();
    starts = std::vector<std::size_t>();
    views_known = false;
    numbers = std::vector<int>();
    numbers_known = false;
  }

  // An empty formula that keeps its gates' definition order for the views.
  static std::unique_ptr<QFla> new_formula() {
    std::unique_ptr<QFla> f(new QFla());
    f->gates.keep_order();
    return f;
  }

  // Runs a call: its Failure or exhausted memory becomes the status and the
  // message that qcirfmt_error() gives. A success clears them again, since a
  // call refused from within one of the caller's functions may have set them.
  template <typename Call>
  int guarded(Call call) {
    succeeded();
    try {
      call();
      succeeded();
      return 0;
    } catch (const Failure& failure) {
      return fail(failure);
    } catch (const std::bad_alloc&) {
      return fail(100, "E: out of memory", FailureKind::memory);
    }
  }

  void succeeded() {
    error_text = "";
    error_kind = FailureKind::none;
    error_errno = 0;
    error_line = 0;
    error_column = 0;
    error_name_text = "";
  }

  int fail(const Failure& f) {
    return fail(f.status, f.message.c_str(), f.kind, f.system_error, f.name.c_str(), f.line, f.column);
  }

  int fail(int status, const char* message, FailureKind kind, int system_error = 0, const char* name = "",
           long line = 0, long column = 0) {
    succeeded();
    try {
      error = message;
      error_name = name;
    } catch (const std::bad_alloc&) {
      // Not even the message fits: the call ran out of memory after all.
      error_text = "E: out of memory";
      error_kind = FailureKind::memory;
      return 100;
    }
    error_text = error.c_str();
    error_name_text = error_name.c_str();
    error_kind = kind;
    error_errno = system_error;
    error_line = line;
    error_column = column;
    return status;
  }
};

namespace {

// Marks the handle busy while a call runs the caller's functions.
class BusyWhile {
 public:
  explicit BusyWhile(qcirfmt& q) : q(q) { q.busy = true; }
  ~BusyWhile() { q.busy = false; }
  BusyWhile(const BusyWhile&) = delete;
  BusyWhile& operator=(const BusyWhile&) = delete;

 private:
  qcirfmt& q;
};

// A read, building, write or clauses call: none on no handle, and none on
// a busy one, which it leaves as it is.
template <typename Call>
int changing_call(qcirfmt* q, Call call) {
  if (q == nullptr) return 100;
  if (q->busy) return q->fail(100, "E: handle busy", FailureKind::busy);
  return q->guarded(call);
}

// The same for a call that runs the caller's functions: q is busy meanwhile.
template <typename Call>
int calling_back(qcirfmt* q, Call call) {
  return changing_call(q, [&] {
    BusyWhile busy(*q);
    call();
  });
}

const QFla* formula_of(const qcirfmt* q) { return q != nullptr ? q->formula.get() : nullptr; }

std::optional<Gate> gate_of(const qcirfmt* q, int id) {
  const QFla* f = formula_of(q);
  if (f == nullptr || id <= 0) return std::nullopt;
  return f->gates.find(id);
}

// What an array result that is valid but empty points to: not NULL, which
// means out of range.
const int no_ids[1] = {0};

const int* ids_or_empty(const int* ids, std::size_t count) { return count > 0 ? ids : no_ids; }

// The failures that a repair may mend: those of the text itself.
bool mendable(FailureKind kind) {
  return kind == FailureKind::scanner || kind == FailureKind::syntax || kind == FailureKind::name;
}

// An input's whole bytes: where they lie, or held in storage.
struct WholeInput {
  std::string storage;
  const char* data = nullptr;
  std::size_t size = 0;
};

// A read with repair on. The input is read strictly first, at the strict
// read's cost: a text that the scanner and the parser accept can only need
// the repairs of carriage returns after comments and of a missing final
// newline, which the scanner counts. When the text is at fault, its whole
// bytes (kept as they were read from an input that cannot be read twice,
// else got again by again) are repaired and, if that changed anything, the
// repaired text is read under the input's name, without progress, since
// the input has been read. Otherwise the strict failure stands.
template <typename Start, typename Again>
std::unique_ptr<QFla> read_repaired(qcirfmt& q, const std::string& name, Start start, Again again) {
  std::unique_ptr<QFla> formula = qcirfmt::new_formula();
  Failure strict{0, std::string(), FailureKind::none};
  WholeInput input;
  bool whole = false;
  {
    QcirReader reader(*formula, name);
    reader.set_progress(q.progress, q.progress_state);
    reader.watch_repairs(&input.storage);
    start(reader);
    try {
      reader.read();
      RepairCounts counts;
      counts.carriage_returns = reader.comment_carriage_returns();
      counts.added_newline = reader.ended_without_newline();
      q.repairs = joined_notes(repair_notes(name, counts));
      return formula;
    } catch (const Failure& failure) {
      if (!mendable(failure.kind)) throw;
      strict = failure;
    }
    if (reader.input_kept()) {
      whole = reader.read_rest();
      input.data = input.storage.data();
      input.size = input.storage.size();
    }
  }
  std::string text;
  std::vector<std::string> notes;
  try {
    if (input.data == nullptr) whole = again(input);
    if (whole) notes = repair_notes(name, repair_qcir(input.data, input.size, text));
  } catch (const std::bad_alloc&) {
    notes.clear();
  }
  if (notes.empty()) throw strict;
  input = WholeInput();
  q.repairs = joined_notes(notes);
  formula = qcirfmt::new_formula();
  QcirReader reader(*formula, name);
  reader.start_raw_memory(text.data(), text.size());
  reader.read();
  return formula;
}

// A read into a new formula; q holds it only when the read succeeded.
// missing is the message for an input argument that is NULL, or NULL; the
// arguments are checked before anything is allocated. again gets the whole
// input anew for a repair.
template <typename Start, typename Again>
int read_with(qcirfmt* q, const char* name, const char* missing, Start start, Again again) {
  return calling_back(q, [&] {
    q->forget_formula();
    q->repairs.clear();
    require(name != nullptr, "E: no name");
    if (missing != nullptr) unusable(missing);
    if (q->repair) {
      q->formula = read_repaired(*q, name, start, again);
    } else {
      std::unique_ptr<QFla> formula = qcirfmt::new_formula();
      QcirReader reader(*formula, name);
      reader.set_progress(q->progress, q->progress_state);
      start(reader);
      reader.read();
      q->formula = std::move(formula);
    }
    q->stage = Stage::body;
  });
}

// Writes the formula into the buffer: what was written before an error met
// while writing is delivered, as the program delivers it, and that error is
// the one reported.
template <typename Writer>
void write_with(qcirfmt* q, FileBuffer& buffer, Writer write) {
  if (q->formula == nullptr || q->formula->output == 0) failure(FailureKind::structure, "E: no output");
  std::ostream stream(&buffer);
  try {
    write(*q->formula, stream);
  } catch (const Failure&) {
    try {
      buffer.finish();
    } catch (const Failure&) {
    }
    throw;
  }
  buffer.finish();
}

}  // namespace

// ---------------------------------------------------------------------------
// Life (each function has C linkage through its declaration in qcirfmt.h)

qcirfmt* qcirfmt_new(void) { return new (std::nothrow) qcirfmt(); }

void qcirfmt_delete(qcirfmt* q) { delete q; }

const char* qcirfmt_version(void) { return QCIRFMT_VERSION; }

const char* qcirfmt_error(const qcirfmt* q) { return q != nullptr ? q->error_text : "E: no handle"; }

int qcirfmt_error_kind(const qcirfmt* q) {
  return static_cast<int>(q != nullptr ? q->error_kind : FailureKind::argument);
}

int qcirfmt_error_errno(const qcirfmt* q) { return q != nullptr ? q->error_errno : 0; }

long qcirfmt_error_line(const qcirfmt* q) { return q != nullptr ? q->error_line : 0; }

long qcirfmt_error_column(const qcirfmt* q) { return q != nullptr ? q->error_column : 0; }

const char* qcirfmt_error_name(const qcirfmt* q) { return q != nullptr ? q->error_name_text : ""; }

// ---------------------------------------------------------------------------
// Reading

int qcirfmt_read_path(qcirfmt* q, const char* path) {
  return read_with(
      q, path != nullptr ? path : "", path == nullptr ? "E: no path" : nullptr,
      [](QcirReader& reader) {
        reader.start_path();
        // Faster than scanning, and on the caller's thread alone.
        reader.read_in_stretches(0);
      },
      [&](WholeInput& input) {
        const bool whole = read_whole_file(path, input.storage);
        input.data = input.storage.data();
        input.size = input.storage.size();
        return whole;
      });
}

int qcirfmt_read_memory(qcirfmt* q, const char* name, const void* data, size_t size) {
  return read_with(
      q, name, data == nullptr && size > 0 ? "E: no data" : nullptr,
      [&](QcirReader& reader) { reader.start_memory(data, size); },
      [&](WholeInput& input) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        if (size >= 2 && p[0] == 0x1f && p[1] == 0x8b) {
          if (!read_whole_memory(data, size, input.storage)) return false;
          input.data = input.storage.data();
          input.size = input.storage.size();
        } else {
          input.data = size > 0 ? static_cast<const char*>(data) : "";
          input.size = size;
        }
        return true;
      });
}

// A function's bytes are always kept as they are read.
int qcirfmt_read_function(qcirfmt* q, const char* name, qcirfmt_read_fn* read, void* state) {
  return read_with(
      q, name, read == nullptr ? "E: no read function" : nullptr,
      [&](QcirReader& reader) { reader.start_function(read, state); }, [](WholeInput&) { return false; });
}

int qcirfmt_set_repair(qcirfmt* q, int on) {
  if (q == nullptr) return 100;
  q->repair = on != 0;
  q->succeeded();
  return 0;
}

const char* qcirfmt_repairs(const qcirfmt* q) { return q != nullptr ? q->repairs.c_str() : ""; }

void qcirfmt_set_progress(qcirfmt* q, qcirfmt_progress_fn* progress, void* state) {
  if (q == nullptr) return;
  q->progress = progress;
  q->progress_state = state;
}

// ---------------------------------------------------------------------------
// Writing

int qcirfmt_set_free_as_exists(qcirfmt* q, int on) {
  if (q == nullptr) return 100;
  q->succeeded();
  q->free_as_exists = on != 0;
  return 0;
}

namespace {

void write_qcir(const QFla& f, std::ostream& stream) { TopoPrint(f, stream).print(); }

auto qdimacs_writer(const qcirfmt* q, int negated) {
  const bool free_as_exists = q != nullptr && q->free_as_exists;
  return [negated, free_as_exists](const QFla& f, std::ostream& stream) {
    CNFPrint(f, negated != 0, stream, free_as_exists).print();
  };
}

// The buffer is large and lives on the heap, so that a caller's thread with
// a small stack can write.
std::unique_ptr<FileBuffer> buffer_for(FILE* out) {
  require(out != nullptr, "E: no stream");
  return std::unique_ptr<FileBuffer>(new FileBuffer(out));
}
std::unique_ptr<FileBuffer> buffer_for(qcirfmt_write_fn* write, void* state) {
  require(write != nullptr, "E: no write function");
  return std::unique_ptr<FileBuffer>(new FileBuffer(write, state));
}

template <typename Writer, typename... Target>
int write_to(qcirfmt* q, Writer write, Target... target) {
  return calling_back(q, [&] {
    const std::unique_ptr<FileBuffer> buffer = buffer_for(target...);
    write_with(q, *buffer, write);
  });
}

}  // namespace

int qcirfmt_write_qcir(qcirfmt* q, FILE* out) { return write_to(q, write_qcir, out); }

int qcirfmt_write_qdimacs(qcirfmt* q, FILE* out, int negated) { return write_to(q, qdimacs_writer(q, negated), out); }

int qcirfmt_write_qcir_function(qcirfmt* q, qcirfmt_write_fn* write, void* state) {
  return write_to(q, write_qcir, write, state);
}

int qcirfmt_write_qdimacs_function(qcirfmt* q, qcirfmt_write_fn* write, void* state, int negated) {
  return write_to(q, qdimacs_writer(q, negated), write, state);
}

namespace {

// The QDIMACS writer's clauses, handed to a caller's function.
class ClauseHandout : ClauseWalk<ClauseHandout> {
 public:
  ClauseHandout(const QFla& qfla, qcirfmt_clause_fn* function, void* state)
      : ClauseWalk<ClauseHandout>(qfla), function(function), state(state) {}

  void hand_out(bool negated) {
    // Every error before the first clause, as the writer: a formula the
    // sweep counts has none.
    if (swept_clause_count(qfla) < 0) ClauseCounter(qfla).count(qfla.output);
    const int output = visit_literal(qfla.output);
    clause({negated ? -output : output});
  }

 private:
  friend class ClauseWalk<ClauseHandout>;

  void clause(std::initializer_list<int> literals) { give(literals.begin(), literals.size()); }

  void long_clause(int first, int sign, const int* inputs, std::size_t count) {
    literals.clear();
    literals.reserve(count + 1);
    literals.push_back(first);
    for (std::size_t i = 0; i < count; ++i) literals.push_back(-sign * inputs[i]);
    give(literals.data(), literals.size());
  }

  void give(const int* data, std::size_t count) {
    if (function(state, data, count) != 0) throw Failure{QCIRFMT_STOPPED, "E: clauses stopped", FailureKind::stopped};
  }

  qcirfmt_clause_fn* function;
  void* state;
  std::vector<int> literals;  // a long clause, put together
};
}  // namespace

int qcirfmt_clauses(qcirfmt* q, int negated, qcirfmt_clause_fn* clause, void* state) {
  return calling_back(q, [&] {
    require(clause != nullptr, "E: no clause function");
    if (q->formula == nullptr || q->formula->output == 0) failure(FailureKind::structure, "E: no output");
    ClauseHandout(*q->formula, clause, state).hand_out(negated != 0);
  });
}

// ---------------------------------------------------------------------------
// Inspection: a NULL handle answers as one that holds no formula.

int qcirfmt_max_id(const qcirfmt* q) {
  const QFla* f = formula_of(q);
  return f != nullptr ? f->max_id : 0;
}

int qcirfmt_output(const qcirfmt* q) {
  const QFla* f = formula_of(q);
  return f != nullptr ? f->output : 0;
}

size_t qcirfmt_variables(const qcirfmt* q) {
  const QFla* f = formula_of(q);
  if (f == nullptr) return 0;
  std::size_t count = 0;
  for (const bool is_var : f->is_var) count += is_var;
  return count;
}

size_t qcirfmt_gates(const qcirfmt* q) {
  const QFla* f = formula_of(q);
  return f != nullptr ? f->gates.size() : 0;
}

size_t qcirfmt_blocks(const qcirfmt* q) {
  const QFla* f = formula_of(q);
  return f != nullptr ? f->prefix.size() : 0;
}

int qcirfmt_block_quantifier(const qcirfmt* q, size_t block) {
  if (block >= qcirfmt_blocks(q)) return -1;
  return static_cast<int>(q->formula->prefix[block].first);
}

size_t qcirfmt_block_size(const qcirfmt* q, size_t block) {
  return block < qcirfmt_blocks(q) ? q->formula->prefix[block].second.size() : 0;
}

const int* qcirfmt_block_variables(const qcirfmt* q, size_t block) {
  if (block >= qcirfmt_blocks(q)) return nullptr;
  const std::vector<int>& variables = q->formula->prefix[block].second;
  return ids_or_empty(variables.data(), variables.size());
}

int qcirfmt_is_variable(const qcirfmt* q, int id) {
  const QFla* f = formula_of(q);
  return f != nullptr && id > 0 && f->is_variable(id);
}

int qcirfmt_gate_kind(const qcirfmt* q, int id) {
  const std::optional<Gate> gate = gate_of(q, id);
  return gate ? static_cast<int>(gate->type) : -1;
}

size_t qcirfmt_gate_size(const qcirfmt* q, int id) {
  const std::optional<Gate> gate = gate_of(q, id);
  return gate ? gate->size : 0;
}

const int* qcirfmt_gate_literals(const qcirfmt* q, int id) {
  const std::optional<Gate> gate = gate_of(q, id);
  if (!gate) return nullptr;
  return ids_or_empty(q->formula->lits.begin() + gate->start, gate->size);
}

const char* qcirfmt_name(qcirfmt* q, int id) {
  if (id < 1 || id > qcirfmt_max_id(q)) return nullptr;
  try {
    q->inspected = true;
    return q->name_texts.text(q->formula->names, id);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

size_t qcirfmt_gate_count(const qcirfmt* q, int kind) {
  const QFla* f = formula_of(q);
  if (f == nullptr || kind < QCIRFMT_AND || kind > QCIRFMT_EXISTS_GATE) return 0;
  q->inspected = true;
  return q->bindings.gate_count(*f, static_cast<GateType>(kind));
}

namespace {

// The formula, when id is one of its variables.
const QFla* variable_formula(const qcirfmt* q, int id) {
  const QFla* f = formula_of(q);
  if (f == nullptr || id < 1 || !f->is_variable(id)) return nullptr;
  q->inspected = true;
  return f;
}

}  // namespace

long qcirfmt_variable_block(const qcirfmt* q, int id) {
  const QFla* f = variable_formula(q, id);
  return f != nullptr ? q->bindings.block(*f, id) : -1;
}

int qcirfmt_variable_binder(const qcirfmt* q, int id) {
  const QFla* f = variable_formula(q, id);
  return f != nullptr ? q->bindings.binder(*f, id) : 0;
}

int qcirfmt_variable_quantifier(const qcirfmt* q, int id) {
  const QFla* f = variable_formula(q, id);
  if (f == nullptr) return -1;
  const long block = q->bindings.block(*f, id);
  if (block >= 0) return static_cast<int>(f->prefix[static_cast<std::size_t>(block)].first);
  const std::optional<Gate> binder = f->gates.find(q->bindings.binder(*f, id));
  if (!binder) return -1;
  return binder->type == GateType::FORALL ? QCIRFMT_FORALL : QCIRFMT_EXISTS;
}

long qcirfmt_variable_level(const qcirfmt* q, int id) {
  const QFla* f = variable_formula(q, id);
  if (f == nullptr) return -1;
  const long block = q->bindings.block(*f, id);
  return block >= 0 ? q->bindings.level(*f, static_cast<std::size_t>(block)) : -1;
}

int qcirfmt_id(qcirfmt* q, const char* name) {
  if (formula_of(q) == nullptr || name == nullptr) return 0;
  try {
    NameTable& names = q->formula->names;
    names.restore_lookup();
    return names.find(names.prepare(name, std::strlen(name)));
  } catch (const std::bad_alloc&) {
    return -1;
  } catch (const Failure&) {
    return -1;
  }
}

int qcirfmt_order(qcirfmt* q, const int** ids, size_t* count) {
  if (ids != nullptr) *ids = nullptr;
  if (count != nullptr) *count = 0;
  if (q == nullptr) return 100;
  return q->guarded([&] {
    require(ids != nullptr, "E: no ids");
    require(count != nullptr, "E: no count");
    if (q->formula == nullptr || q->formula->output == 0) failure(FailureKind::structure, "E: no output");
    if (!q->order_known) {
      q->order.clear();
      GateOrder(*q->formula, q->order).collect();
      q->order_known = true;
    }
    *ids = ids_or_empty(q->order.data(), q->order.size());
    *count = q->order.size();
  });
}

// ---------------------------------------------------------------------------
// Bulk views: the gates in definition order. The literal pool holds every
// gate's literals and nothing else, each gate's after the previous one's,
// so a gate's literals in the pool are its literals in qcirfmt_gate_literals.

namespace {

const unsigned char no_kinds[1] = {0};

// Makes the kinds and starts of the formula's gates, once per change of the
// formula; false when out of memory.
bool make_views(const qcirfmt* q) {
  if (q->views_known) return true;
  const QFla& f = *q->formula;
  try {
    const PodArray<int>& ids = f.gates.order();
    q->kinds.resize(ids.size());
    q->starts.resize(ids.size() + 1);
    for (std::size_t k = 0; k < ids.size(); ++k) {
      const Gate gate = f.gates.at(ids[k]);
      q->kinds[k] = static_cast<unsigned char>(gate.type);
      q->starts[k] = gate.start;
    }
    q->starts[ids.size()] = f.lits.size();
  } catch (const std::bad_alloc&) {
    q->forget_views();
    return false;
  }
  q->views_known = true;
  return true;
}

}  // namespace

const int* qcirfmt_gate_ids(const qcirfmt* q) {
  const QFla* f = formula_of(q);
  if (f == nullptr) return nullptr;
  return ids_or_empty(f->gates.order().begin(), f->gates.order().size());
}

const unsigned char* qcirfmt_gate_kinds(const qcirfmt* q) {
  if (formula_of(q) == nullptr || !make_views(q)) return nullptr;
  return q->kinds.empty() ? no_kinds : q->kinds.data();
}

const size_t* qcirfmt_gate_starts(const qcirfmt* q) {
  if (formula_of(q) == nullptr || !make_views(q)) return nullptr;
  return q->starts.data();
}

const int* qcirfmt_gate_pool(const qcirfmt* q) {
  const QFla* f = formula_of(q);
  if (f == nullptr) return nullptr;
  return ids_or_empty(f->lits.begin(), f->lits.size());
}

// Reading and building note whether any gate used a gate not defined before
// it and whether any name stays undefined; with neither, every gate uses
// only earlier ones, so there is no cycle and nothing undefined to look for.
namespace {

void check_soundness(const QFla* f) {
  if (f == nullptr || (f->undefined == 0 && !f->forward_use)) return;
  SoundnessWalk(*f).run();
}

}  // namespace

int qcirfmt_check(qcirfmt* q) {
  if (q == nullptr) return 100;
  return q->guarded([&] { check_soundness(q->formula.get()); });
}

namespace {

// The formula of a handle, taken out of it: the handle holds none from here
// on, and what it worked out from the formula (the texts of names, the
// numbers) stays until the formula goes.
class FormulaTaken {
 public:
  explicit FormulaTaken(qcirfmt& q) : q(q), f(std::move(q.formula)) { q.stage = Stage::empty; }
  ~FormulaTaken() {
    q.forget_formula();
    f.reset();
  }
  FormulaTaken(const FormulaTaken&) = delete;
  FormulaTaken& operator=(const FormulaTaken&) = delete;
  QFla* operator->() const { return f.get(); }

 private:
  qcirfmt& q;
  std::unique_ptr<QFla> f;
};

}  // namespace

// The formula leaves the handle before the first gate is handed over, so
// that the caller's function, which may inspect the handle, never sees a
// formula whose gates are going; its names and prefix stay where they are
// until the call returns. The literal pool holds the gates' literals in
// definition order, so the pool behind the gate handed over is done with.
int qcirfmt_take_gates(qcirfmt* q, qcirfmt_gate_fn* gate, void* state) {
  return calling_back(q, [&] {
    require(gate != nullptr, "E: no gate function");
    check_soundness(q->formula.get());
    if (q->formula == nullptr) return;
    GateTable::Drain drain(q->formula->gates);
    // A stop's failure and room for its message are made now: once the
    // formula is gone, running out of memory would tell of a formula kept.
    Failure stopped{QCIRFMT_STOPPED, "E: gates stopped", FailureKind::stopped};
    q->error.reserve(stopped.message.size());
    const FormulaTaken f(*q);
    std::size_t done = 0;  // the pool before this is given back
    drain.run([&](int id, const Gate& g) {
      const int* literals = ids_or_empty(f->lits.begin() + g.start, g.size);
      if (gate(state, id, static_cast<int>(g.type), literals, g.size) != 0) throw std::move(stopped);
      const std::size_t end = g.start + g.size;
      if (end >= done + discard_step / sizeof(int)) {
        f->lits.discard(0, end);
        done = end;
      }
    });
  });
}

long qcirfmt_number(const qcirfmt* q, int id) {
  if (id < 1 || id > qcirfmt_max_id(q)) return -1;
  const Name name = q->formula->names.name_of(id);
  return name.text == nullptr ? static_cast<long>(name.number) : -1;
}

// While every name is numbered, the names by id are the numbers already;
// std::uint32_t and int may alias, and each number is below 2^31.
const int* qcirfmt_numbers(const qcirfmt* q) {
  const QFla* f = formula_of(q);
  if (f == nullptr) return nullptr;
  if (const std::uint32_t* numbers = f->names.numbers_by_id()) return reinterpret_cast<const int*>(numbers);
  if (!q->numbers_known) {
    try {
      q->numbers.resize(static_cast<std::size_t>(f->max_id) + 1);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    q->numbers[0] = 0;
    for (int id = 1; id <= f->max_id; ++id)
      q->numbers[static_cast<std::size_t>(id)] = static_cast<int>(qcirfmt_number(q, id));
    q->numbers_known = true;
  }
  return q->numbers.data();
}

// ---------------------------------------------------------------------------
// Building. The arguments that no file could hold are refused first; then
// the reader's own actions run in the order of the equivalent file text,
// with the reader's checks. A check that fails undoes the actions before it,
// so that a failed call leaves the formula as it was; running out of memory
// drops the formula, since it may have stopped a change halfway.

namespace {

[[noreturn]] void out_of_memory(qcirfmt* q) {
  q->forget_formula();
  failure(FailureKind::memory, "E: out of memory");
}

// The handle's stacks, lent to the actions of one building call.
class LentStacks {
 public:
  LentStacks(qcirfmt& q, QcirActions& actions) : q(q), actions(actions) {
    actions.qcir_lit_stack.swap(q.lit_stack);
    actions.qcir_var_stack.swap(q.var_stack);
  }
  ~LentStacks() {
    actions.qcir_lit_stack.clear();
    actions.qcir_var_stack.clear();
    actions.qcir_lit_stack.swap(q.lit_stack);
    actions.qcir_var_stack.swap(q.var_stack);
  }
  LentStacks(const LentStacks&) = delete;
  LentStacks& operator=(const LentStacks&) = delete;

 private:
  qcirfmt& q;
  QcirActions& actions;
};

template <typename Build>
int build(qcirfmt* q, Build make) {
  return changing_call(q, [&] {
    try {
      QFla& f = q->building();
      QcirActions actions(f, "");
      const LentStacks stacks(*q, actions);
      const QcirActions::Mark mark = actions.mark();
      try {
        make(f, actions);
      } catch (const Failure& failure) {
        if (failure.kind != FailureKind::memory) actions.rewind(mark);
        throw;
      }
    } catch (const std::bad_alloc&) {
      out_of_memory(q);
    } catch (const Failure& failure) {
      if (failure.kind == FailureKind::memory) out_of_memory(q);
      // The message is kept now, while running out of memory can still
      // drop the formula as the call's other shortages do.
      try {
        q->error.reserve(failure.message.size());
        q->error_name.reserve(failure.name.size());
      } catch (const std::bad_alloc&) {
        out_of_memory(q);
      }
      throw;
    }
  });
}

NameText name_text(QcirActions& actions, const char* name) { return actions.prepare_name(name, std::strlen(name)); }

void check_quantifier(int quantifier, bool free_allowed) {
  if (quantifier != QCIRFMT_FORALL && quantifier != QCIRFMT_EXISTS && (quantifier != QCIRFMT_FREE || !free_allowed))
    unusable("not a quantifier " + std::to_string(quantifier));
}

void check_names(const char* const* names, std::size_t count, const char* message) {
  check_array(names, count, message);
  for (std::size_t i = 0; i < count; ++i) checked_name(names[i]);
}

void check_literals(const char* const* literals, std::size_t count) {
  check_array(literals, count, "no literals");
  bool positive;
  for (std::size_t i = 0; i < count; ++i) checked_literal(literals[i], positive);
}

// A name given by its number, 1 to INT_MAX.
std::uint32_t checked_number(int name) {
  if (name < 1) unusable("not a name number " + std::to_string(name));
  return static_cast<std::uint32_t>(name);
}

// A literal given as a number: a name's number or its negation.
std::uint32_t checked_number_literal(int literal) {
  if (literal == 0 || literal == INT_MIN) unusable("not a name number " + std::to_string(literal));
  return static_cast<std::uint32_t>(literal > 0 ? literal : -literal);
}

void check_numbers(const int* names, std::size_t count, const char* message) {
  require(names != nullptr || count == 0, message);
  for (std::size_t i = 0; i < count; ++i) checked_number(names[i]);
}

void check_number_literals(const int* literals, std::size_t count) {
  require(literals != nullptr || count == 0, "no literals");
  for (std::size_t i = 0; i < count; ++i) checked_number_literal(literals[i]);
}

// A numbered name ready for the actions; buffer holds its text where the
// name table needs one, and must outlive it.
NameText number_text(QcirActions& actions, std::uint32_t number, char (&buffer)[12]) {
  return actions.qcir_qfla.names.prepare_number(number, buffer);
}

// A variable list as the reader reads one: each name a new variable.
void declare(QcirActions& actions, const char* const* names, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    actions.qcir_var_stack.push_back(actions.make_varid(name_text(actions, names[i]), Position{}));
}

// A literal as the reader resolves one onto the literal stack.
void use(QcirActions& actions, const char* literal) {
  bool positive;
  const char* name = checked_literal(literal, positive);
  actions.qcir_lit_stack.push_back(actions.get_id(name_text(actions, name), positive));
}

void declare_numbers(QcirActions& actions, const int* names, std::size_t count) {
  char buffer[12];
  for (std::size_t i = 0; i < count; ++i)
    actions.qcir_var_stack.push_back(
        actions.make_varid(number_text(actions, static_cast<std::uint32_t>(names[i]), buffer), Position{}));
}

void use_number(QcirActions& actions, int literal) {
  char buffer[12];
  const NameText name = number_text(actions, checked_number_literal(literal), buffer);
  actions.qcir_lit_stack.push_back(actions.get_id(name, literal > 0));
}

// The checks of the by-name calls that come before their names.
void check_gate_kind(int kind, std::size_t count) {
  if (kind < QCIRFMT_AND || kind > QCIRFMT_ITE) unusable("not a gate kind " + std::to_string(kind));
  if (kind == QCIRFMT_XOR && count != 2) unusable("xor takes 2 literals");
  if (kind == QCIRFMT_ITE && count != 3) unusable("ite takes 3 literals");
}

void check_block_order(const qcirfmt* q, int quantifier) {
  if (q->stage == Stage::body) unusable("block after the output or a gate");
  if (quantifier == QCIRFMT_FREE && q->stage != Stage::empty) unusable("free block after another block");
}

GateType quantified_type(int quantifier) {
  return quantifier == QCIRFMT_FORALL ? GateType::FORALL : GateType::EXISTS;
}

}  // namespace

int qcirfmt_add_block(qcirfmt* q, int quantifier, const char* const* names, size_t count) {
  return build(q, [&](QFla&, QcirActions& actions) {
    check_quantifier(quantifier, true);
    check_names(names, count, "no names");
    check_block_order(q, quantifier);
    declare(actions, names, count);
    actions.add_quant(static_cast<QuantifierType>(quantifier));
    q->stage = Stage::blocks;
  });
}

int qcirfmt_set_output(qcirfmt* q, const char* literal) {
  return build(q, [&](QFla& f, QcirActions& actions) {
    bool positive;
    checked_literal(literal, positive);
    if (f.output != 0) unusable("output already set");
    use(actions, literal);
    f.output = actions.qcir_lit_stack.back();
    q->stage = Stage::body;
  });
}

int qcirfmt_add_gate(qcirfmt* q, const char* name, int kind, const char* const* literals, size_t count) {
  return build(q, [&](QFla&, QcirActions& actions) {
    check_gate_kind(kind, count);
    checked_name(name);
    check_literals(literals, count);
    // As in a file: the literals, then the gate.
    for (std::size_t i = 0; i < count; ++i) use(actions, literals[i]);
    actions.define_gate(static_cast<GateType>(kind), name_text(actions, name), Position{});
    q->stage = Stage::body;
  });
}

int qcirfmt_add_quantified_gate(qcirfmt* q, const char* name, int quantifier, const char* const* variables,
                                size_t count, const char* body) {
  return build(q, [&](QFla&, QcirActions& actions) {
    check_quantifier(quantifier, false);
    checked_name(name);
    check_names(variables, count, "no variables");
    bool positive;
    checked_literal(body, positive);
    // As in a file: the variables, then the body, then the gate.
    declare(actions, variables, count);
    use(actions, body);
    actions.define_gate(quantified_type(quantifier), name_text(actions, name), Position{});
    q->stage = Stage::body;
  });
}

// Building by numbers: the same statements with the same checks, their
// names given as numbers, so that a name costs no text and no hashing.

int qcirfmt_add_block_numbers(qcirfmt* q, int quantifier, const int* names, size_t count) {
  return build(q, [&](QFla&, QcirActions& actions) {
    check_quantifier(quantifier, true);
    check_numbers(names, count, "no names");
    check_block_order(q, quantifier);
    declare_numbers(actions, names, count);
    actions.add_quant(static_cast<QuantifierType>(quantifier));
    q->stage = Stage::blocks;
  });
}

int qcirfmt_set_output_number(qcirfmt* q, int literal) {
  return build(q, [&](QFla& f, QcirActions& actions) {
    checked_number_literal(literal);
    if (f.output != 0) unusable("output already set");
    use_number(actions, literal);
    f.output = actions.qcir_lit_stack.back();
    q->stage = Stage::body;
  });
}

int qcirfmt_add_gate_numbers(qcirfmt* q, int name, int kind, const int* literals, size_t count) {
  return build(q, [&](QFla&, QcirActions& actions) {
    check_gate_kind(kind, count);
    checked_number(name);
    check_number_literals(literals, count);
    for (std::size_t i = 0; i < count; ++i) use_number(actions, literals[i]);
    char buffer[12];
    actions.define_gate(static_cast<GateType>(kind), number_text(actions, checked_number(name), buffer), Position{});
    q->stage = Stage::body;
  });
}

int qcirfmt_add_quantified_gate_numbers(qcirfmt* q, int name, int quantifier, const int* variables,
                                        size_t count, int body) {
  return build(q, [&](QFla&, QcirActions& actions) {
    check_quantifier(quantifier, false);
    checked_number(name);
    check_numbers(variables, count, "no variables");
    checked_number_literal(body);
    declare_numbers(actions, variables, count);
    use_number(actions, body);
    char buffer[12];
    actions.define_gate(quantified_type(quantifier), number_text(actions, checked_number(name), buffer), Position{});
    q->stage = Stage::body;
  });
}
