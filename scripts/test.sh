#!/usr/bin/env bash
# Builds qcirfmt twice, as released and with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole test suite against each.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

run_suite() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" "$@" > /dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

run_suite "$root/build" -DCMAKE_BUILD_TYPE=Release
# The name strings live until exit by design; a leak report about them at
# exit says nothing, so only the memory-error checks are kept.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite "$root/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQCIRFMT_SANITIZE=ON
