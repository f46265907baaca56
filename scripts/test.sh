#!/usr/bin/env bash
# Builds qcirfmt three times, as released, with AddressSanitizer and
# UndefinedBehaviorSanitizer, and by Clang with the fallbacks that other
# systems use (QCIRFMT_PORTABLE), and runs the whole test suite against each;
# between them, the library's threads test alone under ThreadSanitizer.
# A compiler warning fails the build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

run_suite() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@" > /dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

run_suite "$root/build" -DCMAKE_BUILD_TYPE=Release
# The name strings live until exit by design; a leak report about them at
# exit says nothing, so only the memory-error checks are kept.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite "$root/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQCIRFMT_SANITIZE=ON
# ThreadSanitizer on the library's handles used from several threads at
# once (four threads reading and writing, and two formulas read at the same
# moment) and on the reader's helpers parsing gate lines beside it. Only
# those tests are built, which keeps the step cheap.
tsan=-fsanitize=thread
cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DCMAKE_C_FLAGS=$tsan -DCMAKE_CXX_FLAGS=$tsan -DCMAKE_EXE_LINKER_FLAGS=$tsan -DCMAKE_SHARED_LINKER_FLAGS=$tsan \
  > /dev/null
cmake --build "$root/build-tsan" -j "$jobs" --target api_threads_test gate_stretches_test
(cd "$root/build-tsan" &&
  TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure --no-tests=error \
    -R '^(api_(four_threads|two_reads)|GateStretches\..*)$')
# The code paths of macOS and the BSDs, built and tested here.
run_suite "$root/build-portable" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ -DQCIRFMT_PORTABLE=ON
