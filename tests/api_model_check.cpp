/*
 * Keeps the trace and the first failed check of a sequence, and copies the name of the latest
 * library call into a shared anonymous page, where a parent process can still read it after a
 * crash. A check that fails while another is recorded changes nothing.
 */
#include "api_model_check.hpp"

#include <sys/mman.h>

#include <cstdio>
#include <algorithm>
#include <cstring>

SequenceRecord record;

namespace {

constexpr std::size_t last_call_size = 64;
char* shared_last_call = nullptr;

}  // namespace

void share_last_call() {
  void* page = mmap(nullptr, last_call_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page != MAP_FAILED) shared_last_call = static_cast<char*>(page);
}

std::string last_call() { return shared_last_call != nullptr ? shared_last_call : ""; }

bool check(bool ok, const std::string& name, const std::string& detail) {
  if (!ok && record.check.empty()) {
    record.check = name;
    record.detail = detail;
    note("/* check failed: " + name + ": " + detail + " */");
  }
  return ok;
}

void note(const std::string& line) {
  record.trace.push_back(std::string(2 * static_cast<std::size_t>(record.depth), ' ') + line);
  if (shared_last_call != nullptr && line.compare(0, 8, "qcirfmt_") == 0) {
    // The cap of 63 leaves a byte for the terminator; "qcirfmt_check(q0);" stores 13 characters.
    const std::size_t n = std::min(line.find('('), last_call_size - 1);
    std::memcpy(shared_last_call, line.data(), n);
    shared_last_call[n] = '\0';
  }
  if (record.print) {
    std::printf("    %s\n", record.trace.back().c_str());
    std::fflush(stdout);
  }
}
