// One input converted through the library.
#include "folder/conversion.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "folder/paths.hpp"
#include "folder/placing.hpp"
#include "folder/report_text.hpp"
#include "qcirfmt.h"

namespace {

// Where the written text goes: the temporary file, unless a stop came.
struct Sink {
  int fd;
  const std::atomic<bool>& stop;
  int error = 0;  // errno of a failed write
};

// Callback for the library's writers: 0 asks for more text, 1 makes the write fail. A stop returns
// 1 with error still 0, so only a real write failure leaves an errno in the sink.
int write_text(void* state, const void* data, size_t size) {
  Sink& sink = *static_cast<Sink*>(state);
  if (sink.stop.load(std::memory_order_relaxed)) return 1;
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(sink.fd, at, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of 0 bytes sets no errno and would repeat forever, so it is reported as a full
      // disk.
      sink.error = written < 0 ? errno : ENOSPC;
      return 1;
    }
    at += written;
    size -= static_cast<size_t>(written);
  }
  return 0;
}

// The state is the stop flag itself, registered by the constructor. Relaxed order is enough
// because no other data is read on the strength of the flag.
int read_progress(void* state, uint64_t, uint64_t) {
  return static_cast<const std::atomic<bool>*>(state)->load(std::memory_order_relaxed) ? 1 : 0;
}

// The program's message for output it cannot write.
std::string cannot_write(int error) { return std::string("E: Can't write to standard output: ") + std::strerror(error); }

}  // namespace

// The settings, the made folders and the flag are kept by reference, and the handle keeps the
// flag's address, so all three must outlive the converter.
Converter::Converter(const ConversionSettings& settings, MadeFolders& made, const std::atomic<bool>& stop)
    : settings(settings), made(made), stop(stop), handle(qcirfmt_new()) {
  if (handle == nullptr) throw std::bad_alloc();
  qcirfmt_set_repair(handle, settings.repair ? 1 : 0);
  qcirfmt_set_progress(handle, read_progress, const_cast<std::atomic<bool>*>(&stop));
}

Converter::~Converter() { qcirfmt_delete(handle); }

bool Converter::write_formula(int fd, std::string& message) {
  Sink sink{fd, stop};
  const int status = settings.qdimacs
                         ? qcirfmt_write_qdimacs_function(handle, write_text, &sink, settings.negated ? 1 : 0)
                         : qcirfmt_write_qcir_function(handle, write_text, &sink);
  if (status == 0) return true;
  // After a stop the message stays empty, which convert takes as abandoned rather than failed.
  if (!stop.load()) message = sink.error != 0 ? cannot_write(sink.error) : qcirfmt_error(handle);
  return false;
}

void Converter::convert(const Input& input, Outcome& outcome) {
  outcome.state = Outcome::started;
  auto fail = [&outcome, &input](const std::string& message) {
    outcome.report = lines_about(input.path, message);
    outcome.state = Outcome::failed;
  };
  // Checked early to save the work of a conversion; the target can still appear meanwhile, which
  // put_in_place reports as Placed::exists.
  if (!settings.force && exists(input.target)) return fail(input.target + " exists, not replaced");
  Temporary temporary;
  const std::string not_made = make_temporary(input.target, settings.tag, made, temporary);
  if (!not_made.empty()) return fail(not_made);
  // Until the file is closed, running out of memory takes it along.
  struct Discard {
    const Temporary& file;
    bool armed = true;
    ~Discard() {
      if (!armed) return;
      close(file.fd);
      unlink(file.path.c_str());
    }
  } discard{temporary};

  // Stays empty only when a stop ended the reading or writing, since the chain below has no branch
  // for QCIRFMT_ERROR_STOPPED.
  std::string message;
  bool written = false;
  if (qcirfmt_read_path(handle, input.path.c_str()) == 0) {
    // Taken before writing, so the repairs are reported even if the output then fails.
    if (settings.repair) outcome.notes = lines_about(input.path, qcirfmt_repairs(handle));
    written = write_formula(temporary.fd, message);
  } else if (qcirfmt_error_kind(handle) == QCIRFMT_ERROR_READ && settings.repair) {
    // What cannot be read whole gets the repair's message alone.
    message = "qcirfmt-repair: cannot read " + input.path;
  } else if (qcirfmt_error_kind(handle) != QCIRFMT_ERROR_STOPPED) {
    if (settings.repair) outcome.notes = lines_about(input.path, qcirfmt_repairs(handle));
    message = qcirfmt_error(handle);
  }
  // Disarmed before the close: a second close could hit a descriptor that another thread has just
  // been given under the same number.
  discard.armed = false;
  // The close comes first in the condition so that it happens in every case. Its error counts only
  // after a complete write, as some file systems report a failed write only here; otherwise the
  // earlier message stands.
  if (close(temporary.fd) != 0 && written) {
    written = false;
    message = cannot_write(errno);
  }
  if (!written) {
    unlink(temporary.path.c_str());
    // Without a message the state remains started, the mark of a conversion cut short by a stop.
    if (!message.empty()) fail(message);
    return;
  }
  std::string reason;
  switch (put_in_place(temporary, input.target, settings.force, settings.new_mode, reason)) {
    case Placed::done: outcome.state = Outcome::done; break;
    case Placed::exists: fail(input.target + " exists, not replaced"); break;
    case Placed::failed: fail("cannot write " + input.target + ": " + reason); break;
  }
}
