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

#include <algorithm>
#include <atomic>
#include <cerrno>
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

// The word for a kind of failure that picks its exception class.
const char* kind_word(int kind) {
  switch (kind) {
    case QCIRFMT_ERROR_MEMORY: return "memory";
    case QCIRFMT_ERROR_READ: return "read";
    case QCIRFMT_ERROR_WRITE: return "write";
    case QCIRFMT_ERROR_STOPPED: return "stopped";
    default: return "other";
  }
}

// Raises the exception for a failure: qcirfmt.Error, qcirfmt.FileError,
// MemoryError or KeyboardInterrupt, as the kind (QCIRFMT_ERROR_*) says.
// source is the name of the input of a read, or the path of an output;
// what ("read", "write" or "build") tells which.
[[noreturn]] void raise_error(int status, const std::string& message, int kind, int error_number, const char* what,
                              py::object source) {
  py::object error = py::module_::import("qcirfmt._types")
                         .attr("_from_library")(status, py::bytes(message), kind_word(kind), error_number, what,
                                                std::move(source));
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

// The same for the failed call of the library on q that returned status.
[[noreturn]] void raise_failure(qcirfmt* q, int status, const char* what, py::object source) {
  raise_error(status, qcirfmt_error(q), qcirfmt_error_kind(q), qcirfmt_error_errno(q), what, std::move(source));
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

// A name or literal for a building call; NUL would cut it short.
std::string name_argument(const py::handle& value) {
  ready_thread();
  if (!py::isinstance<py::str>(value))
    throw py::type_error("a name or literal must be a str, not " + std::string(py::str(py::type::of(value).attr("__name__"))));
  std::string text = value.cast<std::string>();
  if (text.find('\0') != std::string::npos)
    raise_error(100, "not a name '" + text.substr(0, text.find('\0')) + "'", QCIRFMT_ERROR_ARGUMENT, 0, "build",
                py::none());
  return text;
}

std::vector<std::string> name_arguments(const py::handle& values) {
  if (py::isinstance<py::str>(values)) throw py::type_error("expected a list of names, not one str");
  std::vector<std::string> names;
  for (const py::handle value : values) names.push_back(name_argument(value));
  return names;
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

// The gates in the writers' order, fetched once.
std::vector<int> gate_order(Handle& handle) {
  Use use(handle);
  const int* ids = nullptr;
  std::size_t count = 0;
  const int status = qcirfmt_order(handle.q, &ids, &count);
  if (status != 0) raise_failure(handle.q, status, "write", py::none());
  return std::vector<int>(ids, ids + count);
}

struct Gates {
  std::shared_ptr<Handle> handle;

  // The defined gate of that name, or 0.
  int find(const py::handle& name) const {
    if (!py::isinstance<py::str>(name)) return 0;
    const std::string text = name.cast<std::string>();
    if (text.find('\0') != std::string::npos) return 0;
    Use use(*handle);
    const int id = qcirfmt_id(handle->q, text.c_str());
    if (id < 0) throw std::bad_alloc();
    return id > 0 && qcirfmt_gate_kind(handle->q, id) >= 0 ? id : 0;
  }
};

struct GateIterator {
  std::shared_ptr<Handle> handle;
  std::vector<int> ids;  // in the order to give them
  unsigned generation;
  std::size_t next = 0;
};

GateIterator gate_iterator(const Gates& gates, bool reversed) {
  GateIterator it{gates.handle, gate_order(*gates.handle), gates.handle->generation};
  if (reversed) std::reverse(it.ids.begin(), it.ids.end());
  return it;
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
  py::object file;      // a file object read through its read()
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
    py::object data = read.file.attr("read")(size);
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
    raise_failure(q, status, "read", source_name);
  }
  return formula;
}

Formula read_source(const py::object& source, const py::object& progress, bool repair) {
  ReadState state;
  std::string path;
  if (as_path(source, path)) {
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
  state.file = source;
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

// Text written to a file descriptor; error is the system's reason when a
// write failed.
struct DescriptorWrite : Interruptible {
  int fd = -1;
  int error = 0;
};

int write_descriptor(void* state, const void* data, std::size_t size) {
  DescriptorWrite& write = *static_cast<DescriptorWrite*>(state);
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

void write_path(const Formula& formula, const Writer& writer, const std::string& path) {
  Use use(*formula.handle);
  qcirfmt* q = formula.q();
  DescriptorWrite state;
  state.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (state.fd < 0) raise_unwritable(errno, path);
  int status;
  int close_error = 0;
  {
    py::gil_scoped_release nogil;
    status = writer(q, write_descriptor, &state);
    if (::close(state.fd) != 0 && errno != EINTR) close_error = errno;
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

py::object write_qdimacs(const Formula& formula, const py::object* target, bool negated) {
  return write_to(
      formula,
      [negated](qcirfmt* q, qcirfmt_write_fn* write, void* state) {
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

py::object cnf(const Formula& formula, bool negated) {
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

  const int max_id = qcirfmt_max_id(q);
  py::list prefix;
  for (std::size_t b = 0; b < qcirfmt_blocks(q); ++b) {
    int quantifier = qcirfmt_block_quantifier(q, b);
    if (negated && quantifier != QCIRFMT_FREE) quantifier = quantifier == QCIRFMT_FORALL ? QCIRFMT_EXISTS : QCIRFMT_FORALL;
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
  return py::module_::import("qcirfmt._types").attr("CNF")(prefix, clauses, names, max_id);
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

A Formula may be used from several threads; calls on one Formula wait for
each other, and reading and writing release the GIL.)";

const char* const gate_doc = R"(A gate of a Formula, as Formula.gates gives it.

name, id and kind ('and', 'or', 'xor', 'ite', or 'forall' and 'exists' for
a quantified gate); literals: its inputs as names, negated ones with a
leading '-' (a quantified gate's body alone); variables: the variables a
quantified gate binds; literal_ids: the inputs as signed ids, the numbers of
the QDIMACS output. A Gate keeps its Formula alive. A building call that
runs out of memory drops the formula (MemoryError): its Gates then raise
ValueError, but for id.)";

const char* const gates_doc = R"(The gates of a Formula.

Iterating gives the gates that the output depends on, each after the gates
it uses: the order in which to_qcir() writes them (reversed(): the other
way round); len() counts them. Both
raise qcirfmt.Error, as the writers do, on an undefined gate or a cycle
reached from the output. gates[name] gives any defined gate of that name
(KeyError if there is none), and "name in gates" asks whether there is one.)";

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
      .def("__len__", [](const Gates& g) { return gate_order(*g.handle).size(); })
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
          "gates", [](const Formula& f) { return Gates{f.handle}; }, "The gates: see qcirfmt.Gates.")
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
          "to_qdimacs", [](const Formula& f, bool negated) { return write_qdimacs(f, nullptr, negated); },
          py::arg("negated") = false,
          R"doc(to_qdimacs($self, /, negated=False)
--

The formula as QDIMACS text, as 'qcirfmt -c' writes it (with negated, the
negated formula, as 'qcirfmt -c -n').

Raises qcirfmt.Error as to_qcir() does, and on a quantified gate that the
output depends on.)doc")
      .def(
          "write_qcir", [](const Formula& f, const py::object& file) { return write_qcir(f, &file); }, py::arg("file"),
          R"doc(write_qcir($self, /, file)
--

Writes to_qcir()'s text to file, a path or a file object (binary, or text as
io.TextIOBase), piece by piece without building the whole text, and with the
GIL released but while a file object's write() runs. What write() does not
take (a raw or non-blocking file) is offered to it again. What was written
before an error stays written, as the program leaves it. Ctrl-C stops a long
write with KeyboardInterrupt.

Raises qcirfmt.Error as to_qcir() does, qcirfmt.FileError (an OSError, with
errno) when the path cannot be opened or written or when write() takes no
bytes, and BlockingIOError when a raw file's write() gives None (it would
block), with the bytes taken before in characters_written.)doc")
      .def(
          "write_qdimacs",
          [](const Formula& f, const py::object& file, bool negated) { return write_qdimacs(f, &file, negated); },
          py::arg("file"), py::arg("negated") = false,
          R"doc(write_qdimacs($self, /, file, negated=False)
--

Writes to_qdimacs(negated)'s text to file, as write_qcir() does. An error of
the formula comes before the first line.)doc")
      .def("cnf", cnf, py::arg("negated") = false,
           R"doc(cnf($self, /, negated=False)
--

The QDIMACS form without its text, as a qcirfmt.CNF of
  prefix: the blocks as (quantifier, ids): the formula's blocks (with
    negated, 'forall' and 'exists' swapped), then ('exists', the ids of
    all gates);
  clauses: lists of nonzero ints, the QDIMACS lines without their 0, the
    output's unit clause last;
  names: {id: name} of the variables;
  num_variables: max_id, the variable count of the problem line.
The numbers are those of to_qdimacs(negated). The GIL is released while the
clauses are made, taken to turn each 65,536 of them into lists; Ctrl-C stops
it with KeyboardInterrupt.

Raises qcirfmt.Error as to_qdimacs() does, and MemoryError.)doc")
      // Building
      .def(
          "add_block",
          [](const Formula& f, const std::string& quantifier, const py::object& names) {
            const int q = quantifier_argument(quantifier, true);
            const std::vector<std::string> texts = name_arguments(names);
            const std::vector<const char*> pointers_ = pointers(texts);
            Use use(*f.handle);
            check(f, qcirfmt_add_block(f.q(), q, pointers_.data(), pointers_.size()));
          },
          py::arg("quantifier"), py::arg("names"),
          R"doc(add_block($self, /, quantifier, names)
--

Adds a prefix block of new variables: quantifier 'forall', 'exists' or
'free' (at most one free block, first), names a list of str. Blocks come
before the output and the gates.

Raises qcirfmt.Error with the reader's message (a name twice, a bad name, a
block after a gate); a failed call changes nothing, but for MemoryError, which
drops the formula: it is then empty, as Formula() is.)doc")
      .def(
          "set_output",
          [](const Formula& f, const py::object& literal) {
            const std::string text = name_argument(literal);
            Use use(*f.handle);
            check(f, qcirfmt_set_output(f.q(), text.c_str()));
          },
          py::arg("literal"),
          R"doc(set_output($self, /, literal)
--

Sets the output literal, once: a name, or '-name' for its negation. The name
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
            const std::vector<std::string> texts = name_arguments(literals);
            const std::vector<const char*> pointers_ = pointers(texts);
            Use use(*f.handle);
            check(f, qcirfmt_add_gate(f.q(), gate.c_str(), k, pointers_.data(), pointers_.size()));
          },
          py::arg("name"), py::arg("kind"), py::arg("literals"),
          R"doc(add_gate($self, /, name, kind, literals)
--

Defines the gate name = kind(literals): kind 'and' or 'or' over any number
of literals, 'xor' over 2, 'ite' over 3; a literal is a name or '-name'.
Names not yet known get the next ids, literals first, as in a file.

Raises qcirfmt.Error with the reader's message (a gate defined twice, a
variable as gate, a bad name or count); a failed call changes nothing, but
for MemoryError, as add_block() says.)doc")
      .def(
          "add_quantified_gate",
          [](const Formula& f, const py::object& name, const std::string& quantifier, const py::object& variables,
             const py::object& body) {
            const std::string gate = name_argument(name);
            const int q = quantifier_argument(quantifier, false);
            const std::vector<std::string> texts = name_arguments(variables);
            const std::vector<const char*> pointers_ = pointers(texts);
            const std::string body_text = name_argument(body);
            Use use(*f.handle);
            check(f, qcirfmt_add_quantified_gate(f.q(), gate.c_str(), q, pointers_.data(), pointers_.size(),
                                                 body_text.c_str()));
          },
          py::arg("name"), py::arg("quantifier"), py::arg("variables"), py::arg("body"),
          R"doc(add_quantified_gate($self, /, name, quantifier, variables, body)
--

Defines name = quantifier(variables; body): quantifier 'forall' or 'exists'
binding new variables in the body literal. Such a formula writes as QCIR-G14
but not as QDIMACS.)doc")
      .def("__repr__", [](const Formula& f) {
        Use use(*f.handle);
        qcirfmt* q = f.q();
        const int output = qcirfmt_output(q);
        return "<qcirfmt.Formula: " + std::to_string(qcirfmt_variables(q)) + " variables, " +
               std::to_string(qcirfmt_gates(q)) + " gates, output " +
               (output == 0 ? std::string("none") : std::string(literal_text(q, output))) + ">";
      });

  m.def("read", read_source, py::arg("source"), py::arg("progress") = py::none(), py::arg("repair") = false,
        R"doc(read(source, progress=None, repair=False)
--

Reads a QCIR-G14 formula and returns it as a Formula.

source is
  - a path (str, bytes or os.PathLike) of a plain or gzip-compressed file,
    read as the program qcirfmt reads it;
  - '-': standard input (file descriptor 0, through C's stdin), read raw,
    not unpacked;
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

  for (const char* name : {"Gate", "Gates", "Formula", "read", "parse"}) m.attr(name).attr("__module__") = "qcirfmt";
}
