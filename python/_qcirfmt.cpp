// qcirfmt._qcirfmt: the Python module's extension, over the C library's
// interface (qcirfmt.h) alone.
//
// A Formula owns one library handle. The library lets one thread at a time
// use a handle, and reading, writing and cnf() run without the GIL, so each
// handle has a mutex of its own; a thread that waits for it lets go of the
// GIL first, so that the thread holding it can take the GIL for a callback.
// Callbacks (progress, a file object's read or write, turning clauses into
// lists, the checks for Ctrl-C) run with the GIL; an exception they raise
// stops the library's call and is raised again once it has returned. The
// library never sees a C++ exception. Failures become exceptions by their
// kind (qcirfmt_error_kind), never by their message.
#include <cxxabi.h>
#include <fcntl.h>
#include <pybind11/pybind11.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qcirfmt.h"

namespace py = pybind11;

namespace {

const char* const kind_names[] = {"and", "or", "xor", "ite", "forall", "exists"};
const char* const quantifier_names[] = {"forall", "exists", "free"};

// ---------------------------------------------------------------------------
// Errors: the exception classes live in qcirfmt._types, in Python.

// Where a failure points and what it names, as the library hands them over.
struct Where {
  long line = 0;
  long column = 0;
  std::string name;
};

// Raises the exception for a failure: qcirfmt.Error, qcirfmt.FileError,
// MemoryError or KeyboardInterrupt, as the kind (QCIRFMT_ERROR_*) says.
// source is the name of the input of a read, or the path of an output;
// what ("read", "write" or "build") tells which.
[[noreturn]] void raise_error(int status, const std::string& message, int kind, int error_number, const char* what,
                              py::object source, const Where& where = Where()) {
  py::object error = py::module_::import("qcirfmt._types")
                         .attr("_from_library")(status, py::bytes(message), kind, error_number, what, std::move(source),
                                                where.line, where.column, py::bytes(where.name));
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

// The same for the failed call of the library on q that returned status.
[[noreturn]] void raise_failure(qcirfmt* q, int status, const char* what, py::object source) {
  const Where where{qcirfmt_error_line(q), qcirfmt_error_column(q), qcirfmt_error_name(q)};
  raise_error(status, qcirfmt_error(q), qcirfmt_error_kind(q), qcirfmt_error_errno(q), what, std::move(source), where);
}

// The C++ runtime keeps its exception state in thread-local storage, which
// the system allocates for a module loaded at run time (as this one is) on
// each thread's first exception; when memory has run out then, the process
// aborts ("cannot allocate memory for thread-local data"). Every call into
// the module has it allocated first, while there is memory for it.
void ready_thread() {
  abi::__cxa_eh_globals* volatile globals = abi::__cxa_get_globals();
  static_cast<void>(globals);
}

// ---------------------------------------------------------------------------
// The handle and who may use it.

struct Handle {
  Handle() : q(qcirfmt_new()) {
    ready_thread();
    if (q == nullptr) throw std::bad_alloc();
  }
  ~Handle() { qcirfmt_delete(q); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  qcirfmt* q;
  std::mutex mutex;
  std::atomic<std::thread::id> user{};  // the thread holding the mutex
  // Counts the formulas that q has dropped (a building call out of memory
  // drops it): a Gate belongs to the formula of its generation alone.
  std::atomic<unsigned> generation{0};
};

// Holds a handle's mutex for the life of a call. Called with the GIL.
class Use {
 public:
  explicit Use(Handle& handle) : handle(handle) {
    ready_thread();
    if (handle.user.load() == std::this_thread::get_id())
      throw py::value_error("the formula is busy in this thread: a callback of a read or a write may not use it");
    if (!handle.mutex.try_lock()) {
      py::gil_scoped_release nogil;
      handle.mutex.lock();
    }
    handle.user = std::this_thread::get_id();
  }
  ~Use() {
    handle.user = std::thread::id();
    handle.mutex.unlock();
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

 private:
  Handle& handle;
};

// What a callback of a read or a write met: the first exception that a
// Python callable raised, kept until the library's call has returned.
struct Callbacks {
  std::exception_ptr error;

  // Runs f with the GIL; nonzero when it raised.
  template <typename F>
  int guarded(F f) {
    py::gil_scoped_acquire gil;
    if (error) return 1;
    try {
      f();
      return 0;
    } catch (...) {
      error = std::current_exception();
      return 1;
    }
  }

  // With the GIL: raises what a callback raised.
  void raise_caught() {
    if (error) {
      std::exception_ptr caught = std::move(error);
      error = nullptr;
      std::rethrow_exception(caught);
    }
  }
};

// ---------------------------------------------------------------------------
// Paths and file objects.

// A path as the system takes it, or false when source is no path.
bool as_path(const py::handle& source, std::string& path) {
  if (!(py::isinstance<py::str>(source) || py::isinstance<py::bytes>(source) || py::hasattr(source, "__fspath__")))
    return false;
  PyObject* encoded = nullptr;
  if (PyUnicode_FSConverter(source.ptr(), &encoded) == 0) throw py::error_already_set();
  py::bytes bytes = py::reinterpret_steal<py::bytes>(encoded);
  path = std::string(bytes);
  return true;
}

// The path as Python shows it, for messages and exceptions.
py::object shown_path(const std::string& path) {
  return py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
}

// ---------------------------------------------------------------------------
// Names and literals.

py::str name_of(qcirfmt* q, int id) {
  const char* name = qcirfmt_name(q, id);
  if (name == nullptr) throw py::index_error("no id " + std::to_string(id));
  return py::str(name);
}

py::str literal_text(qcirfmt* q, int literal) {
  const char* name = qcirfmt_name(q, literal < 0 ? -literal : literal);
  if (name == nullptr) throw py::index_error("no id " + std::to_string(literal));
  return literal < 0 ? py::str(std::string("-") + name) : py::str(name);
}

// A name or literal given as text, for a building call; NUL would cut it
// short.
std::string text_argument(const py::handle& value) {
  std::string text = value.cast<std::string>();
  if (text.find('\0') != std::string::npos)
    raise_error(100, "not a name '" + text.substr(0, text.find('\0')) + "'", QCIRFMT_ERROR_ARGUMENT, 0, "build",
                py::none());
  return text;
}

std::string type_name(const py::handle& value) { return py::str(py::type::of(value).attr("__name__")); }

// The decimal text of an int, of a subclass's too whatever its __str__ or
// __int__ says (an IntEnum's).
std::string decimal(const py::handle& number) {
  PyObject* text = PyLong_Type.tp_repr(number.ptr());
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

// A numbered name or literal: an int, its decimal text ("5", "-5"). bool is
// an int to Python but no number of a name; 0 names nothing, and a name
// (negative_allowed false) has no sign.
std::string number_argument(const py::handle& value, bool negative_allowed) {
  if (PyBool_Check(value.ptr())) throw py::type_error("a name or literal must be a str or int, not bool");
  const std::string text = decimal(value);
  if (text == "0") throw py::value_error("0 is no literal: numbered names start at 1");
  if (text[0] == '-' && !negative_allowed) throw py::value_error("a name cannot be negative: " + text);
  return text;
}

// A name for a building call: a str, or an int above 0 for a numbered name.
std::string name_argument(const py::handle& value) {
  ready_thread();
  if (py::isinstance<py::str>(value)) return text_argument(value);
  if (PyLong_Check(value.ptr())) return number_argument(value, false);
  throw py::type_error("a name must be a str or int, not " + type_name(value));
}

// Names or literals from a list of them, by convert.
template <typename Convert>
std::vector<std::string> arguments(const py::handle& values, Convert convert) {
  if (py::isinstance<py::str>(values)) throw py::type_error("expected a list of names, not one str");
  std::vector<std::string> texts;
  for (const py::handle value : values) texts.push_back(convert(value));
  return texts;
}

std::vector<const char*> pointers(const std::vector<std::string>& texts) {
  std::vector<const char*> result;
  result.reserve(texts.size());
  for (const std::string& text : texts) result.push_back(text.c_str());
  return result;
}

int quantifier_argument(const std::string& quantifier, bool free_allowed) {
  for (int i = 0; i < (free_allowed ? 3 : 2); ++i)
    if (quantifier == quantifier_names[i]) return i;
  throw py::value_error("quantifier must be " + std::string(free_allowed ? "'forall', 'exists' or 'free'" : "'forall' or 'exists'") +
                        ", not '" + quantifier + "'");
}

// ---------------------------------------------------------------------------
// Gates

struct Gate {
  std::shared_ptr<Handle> handle;
  int id;
  unsigned generation;  // the handle's, when the Gate was made
};

// A Gate's formula in use, checked to be still the one that the Gate was
// taken from: a building call that ran out of memory dropped that one.
class GateUse {
 public:
  explicit GateUse(const Gate& gate) : use(*gate.handle), q(gate.handle->q), id(gate.id) {
    kind = gate.generation == gate.handle->generation ? qcirfmt_gate_kind(q, id) : -1;
    if (kind < 0) throw py::value_error("the gate is gone: its formula was dropped when memory ran out");
  }

  bool quantified() const { return kind >= QCIRFMT_FORALL_GATE; }
  // The literals that are inputs: all, or a quantified gate's body alone.
  std::size_t inputs() const { return quantified() ? 1 : qcirfmt_gate_size(q, id); }
  const int* literals() const { return qcirfmt_gate_literals(q, id); }

 private:
  Use use;

 public:
  qcirfmt* const q;
  const int id;
  int kind;
};

py::tuple gate_literals(const Gate& gate) {
  GateUse g(gate);
  const int* literals = g.literals();
  py::tuple result(g.inputs());
  for (std::size_t i = 0; i < g.inputs(); ++i) result[i] = literal_text(g.q, literals[i]);
  return result;
}

py::tuple gate_literal_ids(const Gate& gate) {
  GateUse g(gate);
  const int* literals = g.literals();
  py::tuple result(g.inputs());
  for (std::size_t i = 0; i < g.inputs(); ++i) result[i] = py::int_(literals[i]);
  return result;
}

py::tuple gate_variables(const Gate& gate) {
  GateUse g(gate);
  if (!g.quantified()) return py::tuple(0);
  const int* literals = g.literals();
  const std::size_t n = qcirfmt_gate_size(g.q, g.id);
  py::tuple result(n - 1);
  for (std::size_t i = 1; i < n; ++i) result[i - 1] = name_of(g.q, literals[i]);
  return result;
}

// The gate's line as the QCIR writer words it, without its layout.
std::string gate_text(const Gate& gate) {
  GateUse g(gate);
  const int* literals = g.literals();
  const std::size_t size = qcirfmt_gate_size(g.q, g.id);
  const std::size_t first = g.quantified() ? 1 : 0;
  std::string text = std::string(name_of(g.q, g.id)) + " = " + kind_names[g.kind] + "(";
  for (std::size_t i = first; i < size; ++i) {
    if (i > first) text += ", ";
    text += std::string(literal_text(g.q, literals[i]));
  }
  if (g.quantified()) text += "; " + std::string(literal_text(g.q, literals[0]));
  return text + ")";
}

// A literal for a building call: a str ("g", "-g"), a nonzero int (5 is
// the name "5", -5 its negation) or a Gate (its name).
std::string literal_argument(const py::handle& value) {
  ready_thread();
  if (py::isinstance<py::str>(value)) return text_argument(value);
  if (PyLong_Check(value.ptr())) return number_argument(value, true);
  if (py::isinstance<Gate>(value)) {
    GateUse g(value.cast<const Gate&>());
    return name_of(g.q, g.id);
  }
  throw py::type_error("a literal must be a str, int or Gate, not " + type_name(value));
}

// The gates in the writers' order, fetched once.
std::vector<int> gate_order(Handle& handle) {
  Use use(handle);
  const int* ids = nullptr;
  std::size_t count = 0;
  const int status = qcirfmt_order(handle.q, &ids, &count);
  if (status != 0) raise_failure(handle.q, status, "write", py::none());
  return std::vector<int>(ids, ids + count);
}

// The defined gates, in definition order. The one place that lists them:
// every defined gate, whether the output depends on it or not.
std::vector<int> defined_gates(qcirfmt* q) {
  const int* ids = qcirfmt_gate_ids(q);
  return ids != nullptr ? std::vector<int>(ids, ids + qcirfmt_gates(q)) : std::vector<int>();
}

struct Gates {
  std::shared_ptr<Handle> handle;

  // The defined gate of that name (a str, or an int for a numbered name),
  // or 0.
  int find(const py::handle& name) const {
    std::string text;
    if (py::isinstance<py::str>(name))
      text = name.cast<std::string>();
    else if (PyLong_Check(name.ptr()) && !PyBool_Check(name.ptr()))
      text = decimal(name);
    else
      return 0;
    if (text.find('\0') != std::string::npos) return 0;
    Use use(*handle);
    const int id = qcirfmt_id(handle->q, text.c_str());
    if (id < 0) throw std::bad_alloc();
    return id > 0 && qcirfmt_gate_kind(handle->q, id) >= 0 ? id : 0;
  }
};

// The gates that the output depends on, in the writers' order.
struct Cone {
  std::shared_ptr<Handle> handle;
};

struct GateIterator {
  std::shared_ptr<Handle> handle;
  std::vector<int> ids;  // in the order to give them
  unsigned generation;
  std::size_t next = 0;
};

GateIterator gate_iterator(const std::shared_ptr<Handle>& handle, std::vector<int> ids, bool reversed) {
  if (reversed) std::reverse(ids.begin(), ids.end());
  return GateIterator{handle, std::move(ids), handle->generation};
}

GateIterator gate_iterator(const Gates& gates, bool reversed) {
  std::vector<int> ids;
  {
    Use use(*gates.handle);
    ids = defined_gates(gates.handle->q);
  }
  return gate_iterator(gates.handle, std::move(ids), reversed);
}

GateIterator gate_iterator(const Cone& cone, bool reversed) {
  return gate_iterator(cone.handle, gate_order(*cone.handle), reversed);
}

// ---------------------------------------------------------------------------
// The formula

struct Formula {
  std::shared_ptr<Handle> handle = std::make_shared<Handle>();
  qcirfmt* q() const { return handle->q; }
};

// Reading. A progress function is always set: it lets Ctrl-C stop the read.
struct ReadState : Callbacks {
  py::object progress;  // None or a callable
  py::object read;      // the read() or read1() of a file object read
  // Standard input: an OSError of its read fails the read as a file that
  // cannot be read, with the system's reason kept here.
  bool system_input = false;
  int read_errno = 0;
};

int on_progress(void* state, std::uint64_t bytes, std::uint64_t total) {
  ReadState& read = *static_cast<ReadState*>(state);
  return read.guarded([&] {
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    // An unknown total is 0, or UINT64_MAX before the first byte.
    const bool known = total != 0 && total != UINT64_MAX;
    if (!read.progress.is_none()) read.progress(bytes, known ? py::object(py::int_(total)) : py::object(py::none()));
  });
}

long on_read(void* state, void* buffer, std::size_t size) {
  ReadState& read = *static_cast<ReadState*>(state);
  long count = 0;
  const int failed = read.guarded([&] {
    py::object data;
    try {
      data = read.read(size);
    } catch (py::error_already_set& e) {
      if (!read.system_input || !e.matches(PyExc_OSError)) throw;
      const py::object number = e.value().attr("errno");
      read.read_errno = number.is_none() ? EIO : number.cast<int>();
      count = -1;
      return;
    }
    if (!py::isinstance<py::bytes>(data) && !py::isinstance<py::bytearray>(data) && PyObject_CheckBuffer(data.ptr()) == 0)
      throw py::type_error("read() of the file gave " + std::string(py::str(py::type::of(data).attr("__name__"))) +
                           ", not bytes: open the file in binary mode");
    py::buffer_info info = py::buffer(data).request();
    const std::size_t n = static_cast<std::size_t>(info.size * info.itemsize);
    if (n > size) throw py::value_error("read(n) of the file gave more than n bytes");
    if (n > 0) std::memcpy(buffer, info.ptr, n);
    count = static_cast<long>(n);
  });
  return failed ? -1 : count;
}

// Reads from what start() starts, with the GIL released, into a new formula.
template <typename Start>
Formula read_into(const py::object& progress, bool repair, ReadState& state, const py::object& source_name,
                  Start start) {
  if (!progress.is_none() && !PyCallable_Check(progress.ptr())) throw py::type_error("progress must be callable");
  Formula formula;
  state.progress = progress;
  qcirfmt* q = formula.q();
  qcirfmt_set_repair(q, repair);
  qcirfmt_set_progress(q, on_progress, &state);
  int status;
  {
    py::gil_scoped_release nogil;
    status = start(q);
  }
  qcirfmt_set_progress(q, nullptr, nullptr);
  state.raise_caught();
  if (status != 0) {
    // A signal that broke a read of a pipe or a terminal comes first.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    if (state.read_errno != 0)
      raise_error(status, qcirfmt_error(q), qcirfmt_error_kind(q), state.read_errno, "read", source_name);
    raise_failure(q, status, "read", source_name);
  }
  return formula;
}

// Python's binary standard input, which may hold bytes already taken from
// file descriptor 0; None when there is none (no sys.stdin, or one without
// a binary buffer).
py::object standard_input() {
  const py::object input = py::module_::import("sys").attr("stdin");
  if (input.is_none() || !py::hasattr(input, "buffer")) return py::none();
  const py::object buffer = input.attr("buffer");
  return py::hasattr(buffer, "read1") ? buffer : py::none();
}

Formula read_source(const py::object& source, const py::object& progress, bool repair) {
  ReadState state;
  std::string path;
  const bool path_given = as_path(source, path);
  const py::object input = path_given && path == "-" ? standard_input() : py::object(py::none());
  if (!input.is_none()) {
    // Through sys.stdin.buffer, so that what it has buffered is read too;
    // read1() hands over what has come without waiting for more.
    state.read = input.attr("read1");
    state.system_input = true;
    return read_into(progress, repair, state, py::str("-"),
                     [&](qcirfmt* q) { return qcirfmt_read_function(q, "-", on_read, &state); });
  }
  if (path_given) {
    Formula formula = read_into(progress, repair, state, shown_path(path), [&](qcirfmt* q) {
      const int status = qcirfmt_read_path(q, path.c_str());
      // A failed read of standard input leaves its error flag set; the next
      // read may try again.
      if (status != 0 && path == "-") std::clearerr(stdin);
      return status;
    });
    return formula;
  }
  if (!py::hasattr(source, "read")) throw py::type_error("read() takes a path or a binary file object");
  state.read = source.attr("read");
  py::object name = py::getattr(source, "name", py::none());
  std::string name_text = "-";
  if (py::isinstance<py::str>(name) || py::isinstance<py::bytes>(name)) as_path(name, name_text);
  return read_into(progress, repair, state, shown_path(name_text),
                   [&](qcirfmt* q) { return qcirfmt_read_function(q, name_text.c_str(), on_read, &state); });
}

Formula parse_text(const py::object& text, const std::string& name, const py::object& progress, bool repair) {
  py::object data = text;
  if (py::isinstance<py::str>(text)) data = py::reinterpret_steal<py::object>(PyUnicode_AsUTF8String(text.ptr()));
  if (!data) throw py::error_already_set();
  if (PyObject_CheckBuffer(data.ptr()) == 0) throw py::type_error("parse() takes a str or bytes-like object");
  // The buffer is held, and so cannot be resized, until the read is done.
  Py_buffer view;
  if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  std::unique_ptr<Py_buffer, void (*)(Py_buffer*)> held(&view, PyBuffer_Release);
  ReadState state;
  return read_into(progress, repair, state, py::str(name), [&](qcirfmt* q) {
    return qcirfmt_read_memory(q, name.c_str(), view.buf, static_cast<std::size_t>(view.len));
  });
}

// Writing. The library's writers run without the GIL and hand their text to
// one of the functions below, piece by piece (64 KiB at most); those that
// run without the GIL take it every check_step bytes to run Python's signal
// handlers, so that Ctrl-C stops a long write.

constexpr std::size_t check_step = std::size_t{4} << 20;

struct Interruptible : Callbacks {
  std::size_t unchecked = 0;

  // Without the GIL: false when a signal handler raised (the exception is
  // kept), after every check_step bytes or when now is set.
  bool go_on(std::size_t bytes, bool now = false) {
    unchecked += bytes;
    if (!now && unchecked < check_step) return true;
    unchecked = 0;
    return guarded([] {
             if (PyErr_CheckSignals() != 0) throw py::error_already_set();
           }) == 0;
  }
};

// Text gathered in memory.
struct TextWrite : Interruptible {
  std::string text;
  bool out_of_memory = false;
};

int append_text(void* state, const void* data, std::size_t size) {
  TextWrite& write = *static_cast<TextWrite*>(state);
  try {
    write.text.append(static_cast<const char*>(data), size);
  } catch (const std::bad_alloc&) {
    write.out_of_memory = true;
    return 1;
  }
  return write.go_on(size) ? 0 : 1;
}

// Text written to a file descriptor, compressed through gz when it is set;
// error is the system's reason when a write failed.
struct DescriptorWrite : Interruptible {
  int fd = -1;
  gzFile gz = nullptr;
  int error = 0;
};

// The system's reason for zlib's failure code: errno where the system
// failed, else ENOMEM or EIO.
int gzip_reason(int code) {
  if (code == Z_ERRNO && errno != 0) return errno;
  return code == Z_MEM_ERROR ? ENOMEM : EIO;
}

int write_gzip(DescriptorWrite& write, const void* data, std::size_t size) {
  // The library hands over 64 KiB at most, well within gzwrite's unsigned.
  errno = 0;
  if (gzwrite(write.gz, data, static_cast<unsigned>(size)) == 0) {
    int code = Z_ERRNO;
    gzerror(write.gz, &code);
    write.error = gzip_reason(code);
    return 1;
  }
  return write.go_on(size) ? 0 : 1;
}

int write_descriptor(void* state, const void* data, std::size_t size) {
  DescriptorWrite& write = *static_cast<DescriptorWrite*>(state);
  if (write.gz != nullptr) return write_gzip(write, data, size);
  const char* bytes = static_cast<const char*>(data);
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(write.fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) {
      // A signal broke the write: its handler runs before the write goes on.
      if (!write.go_on(0, true)) return 1;
      continue;
    }
    if (n <= 0) {
      write.error = n < 0 ? errno : EIO;  // a write of 0 bytes: the device took nothing
      return 1;
    }
    done += static_cast<std::size_t>(n);
  }
  return write.go_on(size) ? 0 : 1;
}

// Text written to a file object, with the GIL, through its write(), which
// may take fewer bytes than it is given (a RawIOBase, a non-blocking
// file): the rest is offered again until all is taken.
struct ObjectWrite : Callbacks {
  py::object write;     // the file object's write
  bool text = false;    // an io.TextIOBase, which takes str
  bool raw = false;     // an io.RawIOBase, whose write() gives None when it would block
  std::size_t written = 0;  // bytes taken so far
};

// How much of size bytes one write() took, as its result says: None (a
// write that returns nothing) takes all but from a raw file, where it means
// that the write would block.
std::size_t taken(const ObjectWrite& write, const py::object& result, std::size_t size) {
  if (result.is_none()) {
    if (!write.raw) return size;
    PyErr_SetObject(PyExc_BlockingIOError, py::make_tuple(EAGAIN, "write could not complete without blocking",
                                                          write.written).ptr());
    throw py::error_already_set();
  }
  if (!py::isinstance<py::int_>(result)) return size;
  const long long n = result.cast<long long>();
  if (n < 0 || static_cast<unsigned long long>(n) > size)
    throw py::value_error("write() of the file returned " + std::to_string(n) + ", not a count from 0 to " +
                          std::to_string(size));
  if (n == 0)
    raise_error(100, "E: Can't write the output: write() took no bytes", QCIRFMT_ERROR_WRITE, 0, "write",
                py::none());
  return static_cast<std::size_t>(n);
}

// The piece from byte from on: a slice of the str, or a view of the bytes
// (no copy). The text is ASCII: as many characters as bytes.
py::object rest_of(const py::object& piece, bool text, std::size_t from) {
  if (from == 0) return piece;
  const py::slice rest(static_cast<py::ssize_t>(from), static_cast<py::ssize_t>(py::len(piece)), 1);
  return text ? py::object(piece[rest]) : py::object(py::memoryview(piece)[rest]);
}

int on_write(void* state, const void* data, std::size_t size) {
  ObjectWrite& write = *static_cast<ObjectWrite*>(state);
  return write.guarded([&] {
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    const char* bytes = static_cast<const char*>(data);
    py::object piece = write.text ? py::object(py::str(bytes, size)) : py::object(py::bytes(bytes, size));
    for (std::size_t done = 0; done < size;) {
      const std::size_t n = taken(write, write.write(rest_of(piece, write.text, done)), size - done);
      done += n;
      write.written += n;
    }
  });
}

// The library's writer as function(q, write, state) for each target.
using Writer = std::function<int(qcirfmt*, qcirfmt_write_fn*, void*)>;

py::object write_text(const Formula& formula, const Writer& writer) {
  Use use(*formula.handle);
  qcirfmt* q = formula.q();
  TextWrite state;
  int status;
  {
    py::gil_scoped_release nogil;
    status = writer(q, append_text, &state);
  }
  state.raise_caught();
  if (state.out_of_memory) throw std::bad_alloc();
  if (status != 0) raise_failure(q, status, "write", py::none());
  const std::string& text = state.text;
  return py::reinterpret_steal<py::object>(PyUnicode_DecodeASCII(text.data(), static_cast<Py_ssize_t>(text.size()), "strict"));
}

[[noreturn]] void raise_unwritable(int error, const std::string& path) {
  raise_error(100, std::string("E: Can't write the output: ") + std::strerror(error), QCIRFMT_ERROR_WRITE, error,
              "write", shown_path(path));
}

bool ends_with(const std::string& text, const char* end) {
  const std::size_t n = std::strlen(end);
  return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// Writes to the file at path; a name ending in ".gz" gets gzip data.
void write_path(const Formula& formula, const Writer& writer, const std::string& path) {
  Use use(*formula.handle);
  qcirfmt* q = formula.q();
  DescriptorWrite state;
  state.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (state.fd < 0) raise_unwritable(errno, path);
  if (ends_with(path, ".gz")) {
    state.gz = gzdopen(state.fd, "wb");
    if (state.gz == nullptr) {
      ::close(state.fd);
      throw std::bad_alloc();
    }
  }
  int status;
  int close_error = 0;
  {
    py::gil_scoped_release nogil;
    status = writer(q, write_descriptor, &state);
    if (state.gz != nullptr) {
      // Closing writes what zlib still holds, and closes the descriptor.
      errno = 0;
      const int closed = gzclose(state.gz);
      if (closed != Z_OK) close_error = gzip_reason(closed);
    } else if (::close(state.fd) != 0 && errno != EINTR) {
      close_error = errno;
    }
  }
  state.raise_caught();
  if (state.error != 0) raise_unwritable(state.error, path);
  if (status != 0) raise_failure(q, status, "write", shown_path(path));
  if (close_error != 0) raise_unwritable(close_error, path);
}

void write_object(const Formula& formula, const Writer& writer, const py::object& file) {
  if (!py::hasattr(file, "write")) throw py::type_error("expected a path or a file object with write()");
  ObjectWrite state;
  state.write = file.attr("write");
  py::module_ io = py::module_::import("io");
  state.text = py::isinstance(file, io.attr("TextIOBase"));
  state.raw = py::isinstance(file, io.attr("RawIOBase"));
  Use use(*formula.handle);
  int status;
  {
    py::gil_scoped_release nogil;
    status = writer(formula.q(), on_write, &state);
  }
  state.raise_caught();
  if (status != 0) raise_failure(formula.q(), status, "write", py::none());
  if (py::hasattr(file, "flush")) file.attr("flush")();
}

// The text as a str (no target), or written to a path or a file object.
py::object write_to(const Formula& formula, const Writer& writer, const py::object* target) {
  if (target == nullptr) return write_text(formula, writer);
  std::string path;
  if (as_path(*target, path))
    write_path(formula, writer, path);
  else
    write_object(formula, writer, *target);
  return py::none();
}

py::object write_qcir(const Formula& formula, const py::object* target) {
  return write_to(formula, qcirfmt_write_qcir_function, target);
}

py::object write_qdimacs(const Formula& formula, const py::object* target, bool negated, bool free_as_exists) {
  return write_to(
      formula,
      [negated, free_as_exists](qcirfmt* q, qcirfmt_write_fn* write, void* state) {
        qcirfmt_set_free_as_exists(q, free_as_exists);
        return qcirfmt_write_qdimacs_function(q, write, state, negated);
      },
      target);
}

// cnf(): the library hands the clauses over without the GIL; they are
// gathered in chunks, each turned into lists of ints with the GIL, which is
// also when Ctrl-C is seen.
struct ClauseState : Callbacks {
  static constexpr std::size_t chunk_clauses = 65536;

  PyObject* clauses;           // the list of lists
  std::vector<int> literals;   // the chunk's clauses, one after another
  std::vector<std::size_t> ends;  // where each ends in literals
  bool out_of_memory = false;

  // With the GIL: the chunk appended to clauses as lists, and emptied.
  void convert() {
    std::size_t start = 0;
    for (const std::size_t end : ends) {
      py::list clause(end - start);
      for (std::size_t i = start; i < end; ++i)
        PyList_SET_ITEM(clause.ptr(), static_cast<Py_ssize_t>(i - start), py::int_(literals[i]).release().ptr());
      if (PyList_Append(clauses, clause.ptr()) != 0) throw py::error_already_set();
      start = end;
    }
    literals.clear();
    ends.clear();
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
};

int on_clause(void* state, const int* literals, std::size_t size) {
  ClauseState& s = *static_cast<ClauseState*>(state);
  try {
    s.literals.insert(s.literals.end(), literals, literals + size);
    s.ends.push_back(s.literals.size());
  } catch (const std::bad_alloc&) {
    s.out_of_memory = true;
    return 1;
  }
  if (s.ends.size() < ClauseState::chunk_clauses) return 0;
  return s.guarded([&] { s.convert(); });
}

// The cyclic garbage collector paused: millions of new lists would start it
// again and again, each time over all of them, for nothing (lists of ints
// make no cycles).
class CollectorPause {
 public:
#if PY_VERSION_HEX >= 0x030A0000
  CollectorPause() : was_enabled(PyGC_Disable() != 0) {}
  ~CollectorPause() {
    if (was_enabled) PyGC_Enable();
  }
#else
  CollectorPause() : gc(py::module_::import("gc")), was_enabled(gc.attr("isenabled")().cast<bool>()) {
    gc.attr("disable")();
  }
  ~CollectorPause() {
    if (was_enabled) gc.attr("enable")();
  }

 private:
  py::module_ gc;
#endif
  CollectorPause(const CollectorPause&) = delete;
  CollectorPause& operator=(const CollectorPause&) = delete;

 private:
  bool was_enabled;
};

// cnf(flat=True): the clauses gathered into two arrays without the GIL,
// which is taken every chunk_clauses clauses to see Ctrl-C.
struct FlatClauses : Callbacks {
  std::vector<int> literals;           // all clauses, one after another
  std::vector<std::int64_t> offsets;   // where each starts, and the end
  bool out_of_memory = false;
};

int on_flat_clause(void* state, const int* literals, std::size_t size) {
  FlatClauses& s = *static_cast<FlatClauses*>(state);
  try {
    s.literals.insert(s.literals.end(), literals, literals + size);
    s.offsets.push_back(static_cast<std::int64_t>(s.literals.size()));
  } catch (const std::bad_alloc&) {
    s.out_of_memory = true;
    return 1;
  }
  if (s.offsets.size() % ClauseState::chunk_clauses != 0) return 0;
  return s.guarded([] {
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  });
}

// An array.array of typecode holding a copy of the values.
template <typename T>
py::object array_of(const char* typecode, const std::vector<T>& values) {
  py::object array = py::module_::import("array").attr("array")(typecode);
  if (!values.empty())
    array.attr("frombytes")(py::memoryview::from_memory(values.data(), static_cast<py::ssize_t>(values.size() * sizeof(T))));
  return array;
}

// The prefix of cnf(): the formula's blocks (with negated, forall and
// exists swapped; with free_as_exists, the free block as exists), then the exists block of every id that is no variable;
// and the names of the variables.
std::pair<py::list, py::dict> cnf_prefix(qcirfmt* q, bool negated, bool free_as_exists) {
  const int max_id = qcirfmt_max_id(q);
  py::list prefix;
  for (std::size_t b = 0; b < qcirfmt_blocks(q); ++b) {
    int quantifier = qcirfmt_block_quantifier(q, b);
    if (negated && quantifier != QCIRFMT_FREE) quantifier = quantifier == QCIRFMT_FORALL ? QCIRFMT_EXISTS : QCIRFMT_FORALL;
    if (free_as_exists && quantifier == QCIRFMT_FREE) quantifier = QCIRFMT_EXISTS;
    const int* ids = qcirfmt_block_variables(q, b);
    py::list variables(qcirfmt_block_size(q, b));
    for (std::size_t i = 0; i < qcirfmt_block_size(q, b); ++i) variables[i] = py::int_(ids[i]);
    prefix.append(py::make_tuple(quantifier_names[quantifier], variables));
  }
  py::list gates;
  py::dict names;
  for (int id = 1; id <= max_id; ++id) {
    if (qcirfmt_is_variable(q, id))
      names[py::int_(id)] = name_of(q, id);
    else
      gates.append(py::int_(id));
  }
  prefix.append(py::make_tuple("exists", gates));
  return {prefix, names};
}

py::object list_cnf(const Formula& formula, bool negated, bool free_as_exists) {
  Use use(*formula.handle);
  qcirfmt* q = formula.q();
  CollectorPause pause;
  py::list clauses;
  ClauseState state;
  state.clauses = clauses.ptr();
  int status;
  {
    py::gil_scoped_release nogil;
    status = qcirfmt_clauses(q, negated, on_clause, &state);
  }
  state.raise_caught();
  if (state.out_of_memory) throw std::bad_alloc();
  if (status != 0) raise_failure(q, status, "write", py::none());
  state.convert();
  const auto prefix = cnf_prefix(q, negated, free_as_exists);
  return py::module_::import("qcirfmt._types").attr("CNF")(prefix.first, clauses, prefix.second, qcirfmt_max_id(q));
}

py::object flat_cnf(const Formula& formula, bool negated, bool free_as_exists) {
  FlatClauses state;
  state.offsets.push_back(0);
  std::pair<py::list, py::dict> prefix;
  int max_id;
  {
    Use use(*formula.handle);
    qcirfmt* q = formula.q();
    int status;
    {
      py::gil_scoped_release nogil;
      status = qcirfmt_clauses(q, negated, on_flat_clause, &state);
    }
    state.raise_caught();
    if (state.out_of_memory) throw std::bad_alloc();
    if (status != 0) raise_failure(q, status, "write", py::none());
    prefix = cnf_prefix(q, negated, free_as_exists);
    max_id = qcirfmt_max_id(q);
  }
  // The formula is free again while the arrays are made.
  py::object literals = array_of("i", state.literals);
  state.literals = std::vector<int>();  // freed before the next copy is made
  py::object offsets = array_of("q", state.offsets);
  return py::module_::import("qcirfmt._types").attr("FlatCNF")(prefix.first, literals, offsets, prefix.second, max_id);
}

py::object cnf(const Formula& formula, bool negated, bool free_as_exists, bool flat) {
  return flat ? flat_cnf(formula, negated, free_as_exists) : list_cnf(formula, negated, free_as_exists);
}

// Inspection

py::list blocks_of(const Formula& formula, bool free) {
  Use use(*formula.handle);
  qcirfmt* q = formula.q();
  py::list result;
  for (std::size_t b = 0; b < qcirfmt_blocks(q); ++b) {
    const int quantifier = qcirfmt_block_quantifier(q, b);
    if ((quantifier == QCIRFMT_FREE) != free) continue;
    const int* ids = qcirfmt_block_variables(q, b);
    py::list names(qcirfmt_block_size(q, b));
    for (std::size_t i = 0; i < qcirfmt_block_size(q, b); ++i) names[i] = name_of(q, ids[i]);
    if (free) return names;
    result.append(py::make_tuple(quantifier_names[quantifier], names));
  }
  return result;
}

// Building

// Raises the failure of a building call; one that ran out of memory has
// dropped the formula, and its Gates with it.
void check(const Formula& formula, int status) {
  if (status == 0) return;
  if (qcirfmt_error_kind(formula.q()) == QCIRFMT_ERROR_MEMORY) ++formula.handle->generation;
  raise_failure(formula.q(), status, "build", py::none());
}

// The gate that a building call has just defined, taken while its Use lasts.
Gate added(const Formula& formula, const std::string& name) {
  const int id = qcirfmt_id(formula.q(), name.c_str());
  if (id < 0) throw std::bad_alloc();
  return Gate{formula.handle, id, formula.handle->generation};
}

// ---------------------------------------------------------------------------
// Values: a Formula pickled, copied and compared.
//
// Its state is the building calls that make it again, a line each:
// "block QUANTIFIER NAME...", "output LITERAL" and "gate KIND NAME
// LITERAL..." (a quantified gate's literals are its body, then its
// variables, as the library keeps them). Calls, because no file holds a
// formula without an output.

const char* const state_header = "qcirfmt-formula 1\n";

void append_literal(std::string& line, qcirfmt* q, int literal) {
  line += ' ';
  if (literal < 0) line += '-';
  line += qcirfmt_name(q, std::abs(literal));
}

std::string block_line(qcirfmt* q, std::size_t block) {
  std::string line = std::string("block ") + quantifier_names[qcirfmt_block_quantifier(q, block)];
  const int* ids = qcirfmt_block_variables(q, block);
  for (std::size_t i = 0; i < qcirfmt_block_size(q, block); ++i) append_literal(line, q, ids[i]);
  return line;
}

std::string output_line(qcirfmt* q) {
  std::string line = "output";
  append_literal(line, q, qcirfmt_output(q));
  return line;
}

std::string gate_line(qcirfmt* q, int gate) {
  std::string line = std::string("gate ") + kind_names[qcirfmt_gate_kind(q, gate)];
  append_literal(line, q, gate);
  const int* literals = qcirfmt_gate_literals(q, gate);
  for (std::size_t i = 0; i < qcirfmt_gate_size(q, gate); ++i) append_literal(line, q, literals[i]);
  return line;
}

// The ids that a gate's call names, in the order in which new ones get
// theirs: a gate's literals, then the gate; a quantified gate's variables,
// then its body, then the gate.
void append_named(std::vector<int>& ids, qcirfmt* q, int gate) {
  const int* literals = qcirfmt_gate_literals(q, gate);
  const std::size_t size = qcirfmt_gate_size(q, gate);
  const bool quantified = qcirfmt_gate_kind(q, gate) >= QCIRFMT_FORALL_GATE;
  for (std::size_t i = quantified ? 1 : 0; i < size; ++i) ids.push_back(std::abs(literals[i]));
  if (quantified) ids.push_back(std::abs(literals[0]));
  ids.push_back(gate);
}

// The calls after the blocks, in an order that gives every name its id
// again: the gates' ids, and 0 for the output. The ids below next are
// those named so far, so a call fits when the new ids it names are next,
// next + 1, ... in turn. The gates' calls go in the order of gates where
// they fit; where one does not, a call that names next goes first. If the
// formula's calls fit in some order, one that fits now keeps that true:
// moved to the front it names the same new ids, and the others fewer.
std::vector<int> call_order(qcirfmt* q, const std::vector<int>& gates) {
  std::vector<int> named;
  std::vector<std::size_t> starts{0};
  for (const int gate : gates) {
    append_named(named, q, gate);
    starts.push_back(named.size());
  }
  // The calls that name each id, to find one that names next.
  const int max_id = qcirfmt_max_id(q);
  std::vector<std::size_t> first(static_cast<std::size_t>(max_id) + 2, 0);
  for (const int id : named) ++first[static_cast<std::size_t>(id) + 1];
  for (std::size_t id = 1; id < first.size(); ++id) first[id] += first[id - 1];
  std::vector<std::size_t> naming(named.size());
  std::vector<std::size_t> fill(first.begin(), first.end() - 1);
  for (std::size_t k = 0; k < gates.size(); ++k)
    for (std::size_t i = starts[k]; i < starts[k + 1]; ++i) naming[fill[static_cast<std::size_t>(named[i])]++] = k;

  int next = 1;
  for (std::size_t b = 0; b < qcirfmt_blocks(q); ++b) next += static_cast<int>(qcirfmt_block_size(q, b));
  // The id after those that call k names, or 0 when it does not fit.
  auto fits = [&](std::size_t k) {
    int after = next;
    for (std::size_t i = starts[k]; i < starts[k + 1]; ++i) {
      if (named[i] < after) continue;
      if (named[i] != after) return 0;
      ++after;
    }
    return after;
  };
  std::vector<int> order;
  std::vector<char> done(gates.size(), 0);
  auto add = [&](std::size_t k, int after) {
    order.push_back(gates[k]);
    done[k] = 1;
    next = after;
  };
  const int output = std::abs(qcirfmt_output(q));
  bool output_pending = output != 0;
  for (std::size_t line = 0;;) {
    if (output_pending && output <= next) {
      order.push_back(0);
      if (output == next) ++next;
      output_pending = false;
    }
    while (line < gates.size() && done[line]) ++line;
    if (line == gates.size()) break;
    if (const int after = fits(line)) {
      add(line, after);
      continue;
    }
    bool found = false;
    for (std::size_t i = first[static_cast<std::size_t>(next)]; i < first[static_cast<std::size_t>(next) + 1] && !found; ++i) {
      const std::size_t k = naming[i];
      if (done[k]) continue;
      if (const int after = fits(k)) {
        add(k, after);
        found = true;
      }
    }
    if (!found) throw std::logic_error("no order of building calls gives the formula's ids");
  }
  if (output_pending) throw std::logic_error("no order of building calls gives the formula's ids");
  return order;
}

std::string state_of(const Formula& formula) {
  Use use(*formula.handle);
  qcirfmt* q = formula.q();
  std::string state = state_header;
  for (std::size_t b = 0; b < qcirfmt_blocks(q); ++b) state += block_line(q, b) + '\n';
  for (const int id : call_order(q, defined_gates(q))) state += (id == 0 ? output_line(q) : gate_line(q, id)) + '\n';
  return state;
}

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  for (std::size_t start = 0; start <= line.size();) {
    const std::size_t end = std::min(line.find(' ', start), line.size());
    words.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// Runs the call of one line of a state.
int replay(qcirfmt* q, const std::vector<std::string>& words) {
  const std::vector<const char*> w = pointers(words);
  const std::size_t n = w.size();
  if (words[0] == "block" && n >= 2) return qcirfmt_add_block(q, quantifier_argument(words[1], true), w.data() + 2, n - 2);
  if (words[0] == "output" && n == 2) return qcirfmt_set_output(q, w[1]);
  if (words[0] == "gate" && n >= 3) {
    for (int kind = 0; kind < 6; ++kind) {
      if (words[1] != kind_names[kind]) continue;
      if (kind < QCIRFMT_FORALL_GATE) return qcirfmt_add_gate(q, w[2], kind, w.data() + 3, n - 3);
      if (n >= 4) return qcirfmt_add_quantified_gate(q, w[2], kind - QCIRFMT_FORALL_GATE, w.data() + 4, n - 4, w[3]);
    }
  }
  throw py::value_error("not a Formula's state: " + words[0]);
}

Formula formula_of_state(const std::string& state) {
  const std::size_t header = std::strlen(state_header);
  if (state.compare(0, header, state_header) != 0) throw py::value_error("not a Formula's state");
  Formula formula;
  Use use(*formula.handle);
  for (std::size_t start = header; start < state.size();) {
    const std::size_t end = std::min(state.find('\n', start), state.size());
    check(formula, replay(formula.q(), words_of(state.substr(start, end - start))));
    start = end + 1;
  }
  return formula;
}

Formula copy_of(const Formula& formula) { return formula_of_state(state_of(formula)); }

// Whether two formulas hold the same, by name: blocks and output in order,
// and for each gate of a one of that name in b, of the same kind with the
// same literals. Both are in use.
bool same_content(qcirfmt* a, qcirfmt* b) {
  if (qcirfmt_blocks(a) != qcirfmt_blocks(b) || qcirfmt_gates(a) != qcirfmt_gates(b) ||
      (qcirfmt_output(a) == 0) != (qcirfmt_output(b) == 0))
    return false;
  // The id in b of each name of a, 0 where b has no such name.
  std::vector<int> in_b(static_cast<std::size_t>(qcirfmt_max_id(a)) + 1, 0);
  for (int id = 1; id <= qcirfmt_max_id(a); ++id) {
    const int other = qcirfmt_id(b, qcirfmt_name(a, id));
    if (other < 0) throw std::bad_alloc();
    in_b[static_cast<std::size_t>(id)] = other;
  }
  auto same = [&](int literal_a, int literal_b) {
    const int mapped = in_b[static_cast<std::size_t>(std::abs(literal_a))];
    return mapped != 0 && (literal_a < 0 ? -mapped : mapped) == literal_b;
  };
  auto same_literals = [&](const int* literals_a, const int* literals_b, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
      if (!same(literals_a[i], literals_b[i])) return false;
    return true;
  };
  for (std::size_t block = 0; block < qcirfmt_blocks(a); ++block) {
    const std::size_t size = qcirfmt_block_size(a, block);
    if (qcirfmt_block_quantifier(a, block) != qcirfmt_block_quantifier(b, block) ||
        size != qcirfmt_block_size(b, block) ||
        !same_literals(qcirfmt_block_variables(a, block), qcirfmt_block_variables(b, block), size))
      return false;
  }
  if (qcirfmt_output(a) != 0 && !same(qcirfmt_output(a), qcirfmt_output(b))) return false;
  // As many gates in each, and distinct names in a go to distinct ones in b.
  for (const int gate : defined_gates(a)) {
    const int other = in_b[static_cast<std::size_t>(gate)];
    const std::size_t size = qcirfmt_gate_size(a, gate);
    if (qcirfmt_gate_kind(a, gate) != qcirfmt_gate_kind(b, other) || size != qcirfmt_gate_size(b, other) ||
        !same_literals(qcirfmt_gate_literals(a, gate), qcirfmt_gate_literals(b, other), size))
      return false;
  }
  return true;
}

py::object equals(const Formula& formula, const py::object& other) {
  if (!py::isinstance<Formula>(other)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
  const Formula& o = other.cast<const Formula&>();
  if (o.handle == formula.handle) return py::bool_(true);
  // Both in use, taken in one order by every thread, so that two threads
  // comparing the same two never wait for each other.
  Handle* first = std::min(formula.handle.get(), o.handle.get(), std::less<Handle*>());
  Handle* second = first == formula.handle.get() ? o.handle.get() : formula.handle.get();
  Use use_first(*first);
  Use use_second(*second);
  return py::bool_(same_content(formula.q(), o.q()));
}

// ---------------------------------------------------------------------------
// Documentation

const char* const module_doc = "The compiled part of qcirfmt; use the package qcirfmt.";

const char* const formula_doc = R"(A quantified Boolean formula in QCIR-G14 form.

Formula() is empty, ready for building: add_block() for each prefix block
(the free block first, if any), then set_output() and add_gate() in any
order, as a file has them. read() and parse() return a Formula read from a
file or from memory.

Every name of a formula, variable or gate, has an id, handed out from 1 in
the order of the file (or of the building calls). The ids are the numbers
of the QDIMACS output and of cnf(); name_of() and id_of() translate.

Two Formulas are equal (==) when they hold the same formula: the same
blocks, output and gates, by name, whatever order the gates were defined
in. A Formula is mutable, so unhashable. pickle, copy.copy() and
copy.deepcopy() give an equal and independent Formula with the same ids,
which building goes on from as from the original.

A Formula may be used from several threads; calls on one Formula wait for
each other, and reading and writing release the GIL.)";

const char* const gate_doc = R"(A gate of a Formula, as Formula.gates and add_gate() give it.

name, id and kind ('and', 'or', 'xor', 'ite', or 'forall' and 'exists' for
a quantified gate); literals: its inputs as names, negated ones with a
leading '-' (a quantified gate's body alone); variables: the variables a
quantified gate binds; literal_ids: the inputs as signed ids, the numbers of
the QDIMACS output. A Gate keeps its Formula alive. A building call that
runs out of memory drops the formula (MemoryError): its Gates then raise
ValueError, but for id.)";

const char* const gates_doc = R"(The defined gates of a Formula, whether the output depends on them or not.

Iterating gives them in definition order (reversed(): the other way round); len() counts
them, as num_gates does. gates[name] gives the defined gate of that name,
a str or an int for a numbered name (KeyError if there is none), and
"name in gates" asks whether there is one. Formula.cone gives the gates
that the output depends on, in the writers' order.)";

const char* const cone_doc = R"(The gates that the output of a Formula depends on.

Iterating gives them each after the gates it uses: the order in which
to_qcir() writes them (reversed(): the other way round); len() counts them.
Both raise qcirfmt.Error, as the writers do, without an output, and on an
undefined gate or a cycle reached from the output.)";

}  // namespace

PYBIND11_MODULE(_qcirfmt, m) {
  ready_thread();
  py::options options;
  options.disable_function_signatures();
  m.doc() = module_doc;
  m.attr("__version__") = qcirfmt_version();

  py::class_<Gate>(m, "Gate", gate_doc)
      .def_property_readonly(
          "name", [](const Gate& gate) { GateUse g(gate); return name_of(g.q, g.id); }, "The gate's name.")
      .def_readonly("id", &Gate::id, "The gate's id: its number in the QDIMACS output.")
      .def_property_readonly(
          "kind", [](const Gate& gate) { return kind_names[GateUse(gate).kind]; },
          "'and', 'or', 'xor', 'ite', 'forall' or 'exists'.")
      .def_property_readonly("literals", gate_literals,
                             "The inputs as a tuple of literals ('x', '-y'); a quantified gate's body alone.")
      .def_property_readonly("literal_ids", gate_literal_ids,
                             "The inputs as a tuple of signed ids, the numbers of the QDIMACS output.")
      .def_property_readonly("variables", gate_variables,
                             "The names of the variables a quantified gate binds; () for the other kinds.")
      .def("__repr__", [](const Gate& g) { return "<qcirfmt.Gate " + gate_text(g) + ">"; })
      .def("__str__", gate_text, R"doc(__str__($self, /)
--

The gate as a QCIR-G14 line: 'g = and(x, -y)'.)doc")
      .def("__eq__",
           [](const Gate& a, const py::object& b) {
             return py::isinstance<Gate>(b) && a.handle == b.cast<const Gate&>().handle && a.id == b.cast<const Gate&>().id;
           })
      .def("__hash__", [](const Gate& g) { return py::hash(py::make_tuple(reinterpret_cast<std::uintptr_t>(g.handle.get()), g.id)); });

  py::class_<GateIterator>(m, "_GateIterator")
      .def("__iter__", [](GateIterator& it) -> GateIterator& { return it; })
      .def("__next__", [](GateIterator& it) {
        if (it.next >= it.ids.size()) throw py::stop_iteration();
        return Gate{it.handle, it.ids[it.next++], it.generation};
      });

  py::class_<Gates>(m, "Gates", gates_doc)
      .def("__iter__", [](const Gates& g) { return gate_iterator(g, false); })
      .def("__reversed__", [](const Gates& g) { return gate_iterator(g, true); })
      .def("__len__", [](const Gates& g) { Use use(*g.handle); return qcirfmt_gates(g.handle->q); })
      .def("__getitem__",
           [](const Gates& g, const py::object& name) {
             const int id = g.find(name);
             if (id == 0) throw py::key_error(py::str(py::repr(name)));
             return Gate{g.handle, id, g.handle->generation};
           })
      .def("__contains__", [](const Gates& g, const py::object& name) { return g.find(name) != 0; })
      .def(
          "get",
          [](const Gates& g, const py::object& name, const py::object& fallback) -> py::object {
            const int id = g.find(name);
            return id == 0 ? fallback : py::cast(Gate{g.handle, id, g.handle->generation});
          },
          py::arg("name"), py::arg("default") = py::none(),
          R"doc(get($self, name, default=None, /)
--

The defined gate of that name, or default.)doc")
      .def("__repr__", [](const Gates&) { return std::string("<qcirfmt.Gates>"); });

  py::class_<Cone>(m, "Cone", cone_doc)
      .def("__iter__", [](const Cone& c) { return gate_iterator(c, false); })
      .def("__reversed__", [](const Cone& c) { return gate_iterator(c, true); })
      .def("__len__", [](const Cone& c) { return gate_order(*c.handle).size(); })
      .def("__repr__", [](const Cone&) { return std::string("<qcirfmt.Cone>"); });

  py::class_<Formula>(m, "Formula", formula_doc)
      .def(py::init<>(), R"doc(__init__($self, /)
--

An empty formula, for building.)doc")
      // Inspection
      .def_property_readonly(
          "blocks", [](const Formula& f) { return blocks_of(f, false); },
          "The quantifier blocks in order, as (quantifier, names) tuples:\n"
          "('forall', ['x', 'y']). Empty blocks and repeated quantifiers are kept\n"
          "as the file has them; the free variables are in free_variables.")
      .def_property_readonly(
          "free_variables", [](const Formula& f) { return blocks_of(f, true); },
          "The names of the free variables, from the free() block; [] when there is none.")
      .def_property_readonly(
          "output",
          [](const Formula& f) -> py::object {
            Use use(*f.handle);
            const int output = qcirfmt_output(f.q());
            return output == 0 ? py::object(py::none()) : py::object(literal_text(f.q(), output));
          },
          "The output literal ('g' or '-g'), or None before set_output().")
      .def_property_readonly(
          "gates", [](const Formula& f) { return Gates{f.handle}; },
          "Every defined gate, in definition order and by name: see qcirfmt.Gates.")
      .def_property_readonly(
          "cone", [](const Formula& f) { return Cone{f.handle}; },
          "The gates that the output depends on, in the writers' order: see qcirfmt.Cone.")
      .def_property_readonly(
          "max_id", [](const Formula& f) { Use use(*f.handle); return qcirfmt_max_id(f.q()); },
          "The largest id: the ids of the names run from 1 to it, as the QDIMACS variables do.")
      .def_property_readonly(
          "num_variables", [](const Formula& f) { Use use(*f.handle); return qcirfmt_variables(f.q()); },
          "The number of variables: those of the prefix and those bound by quantified gates.")
      .def_property_readonly(
          "num_gates", [](const Formula& f) { Use use(*f.handle); return qcirfmt_gates(f.q()); },
          "The number of defined gates, whether the output depends on them or not.")
      .def_property_readonly(
          "repairs",
          [](const Formula& f) {
            Use use(*f.handle);
            const std::string notes = qcirfmt_repairs(f.q());
            py::list lines;
            for (std::size_t at = 0; at < notes.size();) {
              const std::size_t end = std::min(notes.find('\n', at), notes.size());
              lines.append(py::str(notes.substr(at, end - at)));
              at = end + 1;
            }
            return py::tuple(lines);
          },
          "What the read with repair=True mended: the lines that qcirfmt-repair writes\n"
          "on standard error, as a tuple of str; () when it mended nothing, and for a\n"
          "formula read without repair or built.")
      .def(
          "name_of",
          [](const Formula& f, int id) {
            Use use(*f.handle);
            return name_of(f.q(), id);
          },
          R"doc(name_of($self, id, /)
--

The name of an id (1 to max_id); IndexError for others.)doc")
      .def(
          "id_of",
          [](const Formula& f, const std::string& name) {
            Use use(*f.handle);
            const int id = name.find('\0') == std::string::npos ? qcirfmt_id(f.q(), name.c_str()) : 0;
            if (id < 0) throw std::bad_alloc();
            if (id == 0) throw py::key_error(name);
            return id;
          },
          R"doc(id_of($self, name, /)
--

The id of a name; KeyError when the formula has no such name.)doc")
      .def(
          "is_variable",
          [](const Formula& f, const std::string& name) {
            Use use(*f.handle);
            const int id = name.find('\0') == std::string::npos ? qcirfmt_id(f.q(), name.c_str()) : 0;
            return id > 0 && qcirfmt_is_variable(f.q(), id) != 0;
          },
          R"doc(is_variable($self, name, /)
--

Whether the name is a variable, of the prefix or bound by a quantified gate.)doc")
      // Writing
      .def(
          "to_qcir", [](const Formula& f) { return write_qcir(f, nullptr); },
          R"doc(to_qcir($self, /)
--

The formula as QCIR-G14 text, as the program qcirfmt writes it: the prefix,
the output and the gates the output depends on, each after those it uses.
The GIL is released while writing; Ctrl-C stops a long write with
KeyboardInterrupt.

Raises qcirfmt.Error without an output, on an undefined gate or on a cycle,
and MemoryError when the text does not fit in memory.)doc")
      .def(
          "to_qdimacs",
          [](const Formula& f, bool negated, bool free_as_exists) {
            return write_qdimacs(f, nullptr, negated, free_as_exists);
          },
          py::arg("negated") = false, py::arg("free_as_exists") = false,
          R"doc(to_qdimacs($self, /, negated=False, free_as_exists=False)
--

The formula as QDIMACS text, as 'qcirfmt -c' writes it (with negated, the
negated formula, as 'qcirfmt -c -n'). With free_as_exists, the free
variables' "f" line is written as an "e" line in its place, outermost, for
solvers such as DepQBF that reject "f"; the rest is the same.

Raises qcirfmt.Error as to_qcir() does, and on a quantified gate that the
output depends on.)doc")
      .def(
          "write_qcir", [](const Formula& f, const py::object& file) { return write_qcir(f, &file); }, py::arg("file"),
          R"doc(write_qcir($self, /, file)
--

Writes to_qcir()'s text to file, a path (gzip data when it ends in ".gz")
or a file object (binary, or text as io.TextIOBase), piece by piece without
building the whole text, and with the GIL released but while a file
object's write() runs. What write() does not take (a raw or non-blocking
file) is offered to it again. What was written
before an error stays written, as the program leaves it. Ctrl-C stops a long
write with KeyboardInterrupt.

Raises qcirfmt.Error as to_qcir() does, qcirfmt.FileError (an OSError, with
errno) when the path cannot be opened or written or when write() takes no
bytes, and BlockingIOError when a raw file's write() gives None (it would
block), with the bytes taken before in characters_written.)doc")
      .def(
          "write_qdimacs",
          [](const Formula& f, const py::object& file, bool negated, bool free_as_exists) {
            return write_qdimacs(f, &file, negated, free_as_exists);
          },
          py::arg("file"), py::arg("negated") = false, py::arg("free_as_exists") = false,
          R"doc(write_qdimacs($self, /, file, negated=False, free_as_exists=False)
--

Writes to_qdimacs(negated, free_as_exists)'s text to file, as write_qcir()
does (a path ending in ".gz" gets gzip data). An error of the formula comes
before the first line.)doc")
      .def("cnf", cnf, py::arg("negated") = false, py::arg("free_as_exists") = false, py::kw_only(),
           py::arg("flat") = false,
           R"doc(cnf($self, /, negated=False, free_as_exists=False, *, flat=False)
--

The QDIMACS form without its text, as a qcirfmt.CNF of
  prefix: the blocks as (quantifier, ids): the formula's blocks (with
    negated, 'forall' and 'exists' swapped; with free_as_exists, 'free'
    made 'exists'), then ('exists', the ids of all gates);
  clauses: lists of nonzero ints, the QDIMACS lines without their 0, the
    output's unit clause last;
  names: {id: name} of the variables;
  num_variables: max_id, the variable count of the problem line.
The numbers are those of to_qdimacs(negated, free_as_exists). The GIL is released while the
clauses are made, taken to turn each 65,536 of them into lists; Ctrl-C stops
it with KeyboardInterrupt.

With flat, a qcirfmt.FlatCNF instead, whose clauses are two arrays made
without the GIL (taken only to see Ctrl-C): literals, an array('i') of all
the clauses' literals one after another, and offsets, an array('q') of
len(clauses) + 1 positions, clause k being literals[offsets[k]:offsets[k+1]].
It takes a fraction of the lists' time and memory; memoryview() and numpy
read the arrays without a copy.

Raises qcirfmt.Error as to_qdimacs() does, and MemoryError.)doc")
      // Building
      .def(
          "add_block",
          [](const Formula& f, const std::string& quantifier, const py::object& names) {
            const int q = quantifier_argument(quantifier, true);
            const std::vector<std::string> texts = arguments(names, name_argument);
            const std::vector<const char*> pointers_ = pointers(texts);
            Use use(*f.handle);
            check(f, qcirfmt_add_block(f.q(), q, pointers_.data(), pointers_.size()));
          },
          py::arg("quantifier"), py::arg("names"),
          R"doc(add_block($self, /, quantifier, names)
--

Adds a prefix block of new variables: quantifier 'forall', 'exists' or
'free' (at most one free block, first), names a list of names: str, or
ints above 0 for numbered names (5 is the name '5'). Blocks come before the
output and the gates.

Raises qcirfmt.Error with the reader's message (a name twice, a bad name, a
block after a gate); a failed call changes nothing, but for MemoryError, which
drops the formula: it is then empty, as Formula() is.)doc")
      .def(
          "set_output",
          [](const Formula& f, const py::object& literal) {
            const std::string text = literal_argument(literal);
            Use use(*f.handle);
            check(f, qcirfmt_set_output(f.q(), text.c_str()));
          },
          py::arg("literal"),
          R"doc(set_output($self, /, literal)
--

Sets the output literal, once: a literal as add_gate() takes it. The name
may be defined later.)doc")
      .def(
          "add_gate",
          [](const Formula& f, const py::object& name, const std::string& kind, const py::object& literals) {
            const std::string gate = name_argument(name);
            int k = -1;
            for (int i = 0; i < 4; ++i)
              if (kind == kind_names[i]) k = i;
            if (k < 0) {
              if (kind == "forall" || kind == "exists")
                throw py::value_error("a quantified gate is added by add_quantified_gate()");
              throw py::value_error("kind must be 'and', 'or', 'xor' or 'ite', not '" + kind + "'");
            }
            const std::vector<std::string> texts = arguments(literals, literal_argument);
            const std::vector<const char*> pointers_ = pointers(texts);
            Use use(*f.handle);
            check(f, qcirfmt_add_gate(f.q(), gate.c_str(), k, pointers_.data(), pointers_.size()));
            return added(f, gate);
          },
          py::arg("name"), py::arg("kind"), py::arg("literals"),
          R"doc(add_gate($self, /, name, kind, literals)
--

Defines the gate name = kind(literals) and returns it as a Gate: kind 'and'
or 'or' over any number of literals, 'xor' over 2, 'ite' over 3. A literal
is a str, a name or '-name'; an int, 5 for the name '5' and -5 for its
negation (0 and bools are refused); or a Gate, for its name. name is a str,
or an int above 0. Names not yet known get the next ids, literals first, as
in a file.

Raises qcirfmt.Error with the reader's message (a gate defined twice, a
variable as gate, a bad name or count); a failed call changes nothing, but
for MemoryError, as add_block() says.)doc")
      .def(
          "add_quantified_gate",
          [](const Formula& f, const py::object& name, const std::string& quantifier, const py::object& variables,
             const py::object& body) {
            const std::string gate = name_argument(name);
            const int q = quantifier_argument(quantifier, false);
            const std::vector<std::string> texts = arguments(variables, name_argument);
            const std::vector<const char*> pointers_ = pointers(texts);
            const std::string body_text = literal_argument(body);
            Use use(*f.handle);
            check(f, qcirfmt_add_quantified_gate(f.q(), gate.c_str(), q, pointers_.data(), pointers_.size(),
                                                 body_text.c_str()));
            return added(f, gate);
          },
          py::arg("name"), py::arg("quantifier"), py::arg("variables"), py::arg("body"),
          R"doc(add_quantified_gate($self, /, name, quantifier, variables, body)
--

Defines name = quantifier(variables; body) and returns it as a Gate:
quantifier 'forall' or 'exists' binding new variables (names, as add_block()
takes them) in the body literal (as add_gate() takes it). Such a formula
writes as QCIR-G14 but not as QDIMACS.)doc")
      // Values
      .def("__eq__", equals, py::arg("other"))
      .def("__reduce__",
           [](const Formula& f) {
             return py::make_tuple(py::module_::import("qcirfmt._types").attr("_formula"),
                                   py::make_tuple(py::bytes(state_of(f))));
           })
      .def("__copy__", copy_of)
      .def("__deepcopy__", [](const Formula& f, const py::object&) { return copy_of(f); }, py::arg("memo"))
      .def("__repr__", [](const Formula& f) {
        Use use(*f.handle);
        qcirfmt* q = f.q();
        const int output = qcirfmt_output(q);
        return "<qcirfmt.Formula: " + std::to_string(qcirfmt_variables(q)) + " variables, " +
               std::to_string(qcirfmt_gates(q)) + " gates, output " +
               (output == 0 ? std::string("none") : std::string(literal_text(q, output))) + ">";
      });

  // Makes a Formula again from its state, for qcirfmt._types._formula.
  m.def("_formula_of_state", [](const py::bytes& state) { return formula_of_state(state); });
  m.def("read", read_source, py::arg("source"), py::arg("progress") = py::none(), py::arg("repair") = false,
        R"doc(read(source, progress=None, repair=False)
--

Reads a QCIR-G14 formula and returns it as a Formula.

source is
  - a path (str, bytes or os.PathLike) of a plain or gzip-compressed file,
    read as the program qcirfmt reads it;
  - '-': standard input, read raw (not unpacked) through sys.stdin.buffer,
    so that bytes it holds already are read too (through file descriptor
    0 when there is no sys.stdin.buffer);
  - or a binary file object, read raw through its read().

progress, if given, is called as progress(bytes, total) about once per MiB
of input and at its end: the bytes read so far (as stored: compressed bytes
of a gzip file) and their total, or None where it is not known. The last
call, at the end, and only it, has bytes == total. While a FIFO or pipe
keeps the read waiting, it is also called about every 0.1 s with the same
bytes. An exception that it raises stops the read and comes out of read().

With repair=True, a text at fault is mended as qcirfmt-repair mends it
(carriage returns, the header's place and name, # comments after
statements, repeated gate definitions, a missing final newline) and read
as "qcirfmt-repair FILE | qcirfmt" reads it, messages naming the source;
Formula.repairs says what was mended. A text that needs no repair reads as
without it. Progress is not told of the second pass over a repaired text.

The GIL is released while reading, and Ctrl-C stops a long read with
KeyboardInterrupt.

Raises qcirfmt.Error for a malformed formula, qcirfmt.FileError (an
OSError, with errno where the system gave one) for an input that cannot be
read, and MemoryError when memory runs out.)doc");
  m.def("parse", parse_text, py::arg("text"), py::arg("name") = "<string>", py::arg("progress") = py::none(),
        py::arg("repair") = false,
        R"doc(parse(text, name='<string>', progress=None, repair=False)
--

Reads a QCIR-G14 formula from text, a str or a bytes-like object (gzip data
is unpacked), and returns it as a Formula. name stands for the file's name
in messages; progress and repair are as for read(). The GIL is released
while reading.

Raises qcirfmt.Error for a malformed formula.)doc");

  m.attr("Formula").attr("__hash__") = py::none();  // a Formula changes: no hash, as for a list

  for (const char* name : {"Gate", "Gates", "Cone", "Formula", "read", "parse"})
    m.attr(name).attr("__module__") = "qcirfmt";
}
