#!/usr/bin/env bash
# Fuzzes qcirfmt with AFL++: the library in-process (fuzz/harness.c, many
# inputs per process), or the real program, one process per input.
#
#   fuzz/run.sh [--asan] [--program] MODE [DURATION]
#   fuzz/run.sh replay FILE|DIR...
#
# MODE      default  read from memory, QCIR-G14 writer   (qcirfmt FILE)
#           cnf      read from memory, QDIMACS writer    (qcirfmt -c FILE)
#           neg      the same, negated                   (qcirfmt -c -n FILE)
#           stdin    read through a function, QDIMACS    (qcirfmt -c < input)
#           smoke    default, cnf, neg and stdin in-process for a short
#                    while each, on the ASan+UBSan build; fails if anything
#                    crashed or hung
# DURATION  seconds, or a number with s, m or h (default 10m; smoke: the
#           time per mode, default 10s)
# --asan    fuzz the AddressSanitizer+UndefinedBehaviorSanitizer build
# --program fuzz the qcirfmt program as in the parentheses, a process per
#           input: slower, but main.cpp and the command line are in it
# replay    runs every file given (a directory: every file in it) through
#           the ASan+UBSan build: the program in its three output modes, a
#           process per file, and the harness in its four modes, one
#           process per mode with LeakSanitizer on; fails if any run ends by
#           a signal, a sanitizer report or a leak
#
# Builds go to build-afl/ or build-afl-asan/ beside the sources; the fuzzer's
# files go to BUILD/fuzz-work/MODE, or MODE-program with --program (the
# previous run's to the same name with .prev). The exit status is 1 if
# something crashed or hung, 2 on a usage or set-up error.
set -euo pipefail

# All of it in functions, called from the last line: bash has then read the
# whole file before it starts, so editing the script during a long run cannot
# change that run.

usage() {
  sed -n '5,29p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

to_seconds() {
  local d=$1
  case "$d" in
    *h) echo $((${d%h} * 3600)) ;;
    *m) echo $((${d%m} * 60)) ;;
    *s) echo "${d%s}" ;;
    *) echo "$d" ;;
  esac
}

# A fresh machine may lack AFL++ or the build tools; install them as the
# project's setup does.
install_tools() {
  local need=() p sudo=""
  { command -v afl-fuzz && command -v afl-clang-fast++; } > /dev/null || need+=(afl++ clang)
  for p in cmake make zlib1g-dev; do
    dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "ok installed" || need+=("$p")
  done
  ((${#need[@]})) || return 0
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get install -y "${need[@]}" < /dev/null ||
    { $sudo apt-get update < /dev/null && $sudo apt-get install -y "${need[@]}" < /dev/null; }
}

# build ASAN(0/1): sets $build, $target (the program) and $harness;
# rebuilds only what changed.
build_target() {
  local cmake_args
  if [ "$1" -eq 1 ]; then
    build="$root/build-afl-asan"
    cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQCIRFMT_SANITIZE=ON)
  else
    build="$root/build-afl"
    cmake_args=(-DCMAKE_BUILD_TYPE=Release)
  fi
  if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=afl-clang-fast CXX=afl-clang-fast++ cmake -S "$root" -B "$build" -DBUILD_TESTING=OFF "${cmake_args[@]}" > /dev/null
  fi
  if ! AFL_QUIET=1 cmake --build "$build" -j "$(nproc)" --target qcirfmt qcirfmt-fuzz > "$build/build.log" 2>&1; then
    tail -n 30 "$build/build.log" >&2
    echo "run.sh: the build failed; its log: $build/build.log" >&2
    exit 2
  fi
  target="$build/qcirfmt"
  harness="$build/fuzz/qcirfmt-fuzz"
}

sanitizer_env() {
  # A report must end in a signal for AFL++ (and replay) to see it. The
  # program's name strings live until exit by design, and a leak report at
  # the end of a persistent loop would blame its last input, so leak reports
  # are off; replay turns them on for the harness.
  export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:handle_abort=0:handle_segv=1
  export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:symbolize=0:print_stacktrace=0
}

# fuzz MODE SECONDS: one afl-fuzz run and its summary; status 1 on findings.
# In-process unless $program is 1.
fuzz() {
  local m=$1 secs=$2
  local work="$build/fuzz-work"
  local out="$work/$m"
  [ "$program" -eq 0 ] || out="$work/$m-program"
  mkdir -p "$work"
  if [ -d "$out" ]; then
    rm -rf "$out.prev"
    mv "$out" "$out.prev"
  fi
  local args=()
  case "$m" in
    default) args=("$target" @@) ;;
    cnf) args=("$target" -c @@) ;;
    neg) args=("$target" -c -n @@) ;;
    stdin) args=("$target" -c) ;;  # no @@: AFL++ feeds the input on standard input
  esac
  # The harness takes its inputs from AFL++'s shared memory, many a process.
  [ "$program" -eq 1 ] || args=("$harness" "$m")
  echo "== fuzzing '$m' for ${secs}s: ${args[*]}"
  local status=0
  # -V ends the run; the outer timeout (SIGINT: AFL++ saves its state first)
  # only guards against a run that does not stop by itself.
  (cd "$work" && timeout --signal=INT --kill-after=30 $((secs + 60)) \
    afl-fuzz -i "$fuzz_dir/seeds" -o "$out" -x "$fuzz_dir/qcir.dict" \
    -m none -t "$timeout_ms" -V "$secs" -- "${args[@]}" < /dev/null > "$out.log" 2>&1) || status=$?
  local stats="$out/default/fuzzer_stats"
  if [ ! -f "$stats" ]; then
    echo "afl-fuzz did not start (status $status); the end of its log $out.log:" >&2
    tail -n 30 "$out.log" >&2
    return 2
  fi
  local crashes hangs bad_seeds
  crashes=$(awk -F' *: *' '$1 == "saved_crashes" || $1 == "unique_crashes" {print $2}' "$stats")
  hangs=$(awk -F' *: *' '$1 == "saved_hangs" || $1 == "unique_hangs" {print $2}' "$stats")
  # AFL++ skips a seed that crashes or times out with only a warning, and
  # does not save it among the crashes: count those too.
  bad_seeds=$(grep -a -c -E "Test case .*results in a (crash|timeout)" "$out.log" || true)
  # execs_per_sec as execs_done over run_time, the whole run's mean.
  awk -F' *: *' '$1 ~ /^(run_time|execs_done|corpus_count|saved_crashes|saved_hangs|bitmap_cvg|stability)$/ {
    printf "   %-14s %s\n", $1, $2 }
    $1 == "run_time" { t = $2 } $1 == "execs_done" { n = $2 }
    END { if (t > 0) printf "   %-14s %.1f\n", "execs_per_sec", n / t }' "$stats"
  echo "   output         $out"
  if [ "$bad_seeds" -ne 0 ]; then
    echo "!! '$m': $bad_seeds seed(s) crashed or timed out:"
    grep -a -E "Test case .*results in a (crash|timeout)" "$out.log" | sed 's/\x1b\[[0-9;]*m//g; s/^/   /'
  fi
  if [ "${crashes:-0}" -ne 0 ] || [ "${hangs:-0}" -ne 0 ]; then
    echo "!! '$m' found ${crashes:-0} crash(es), ${hangs:-0} hang(s):"
    find "$out/default/crashes" "$out/default/hangs" -type f -name 'id:*' | sed 's/^/   /'
  fi
  [ "$bad_seeds" -eq 0 ] && [ "${crashes:-0}" -eq 0 ] && [ "${hangs:-0}" -eq 0 ] || return 1
  if [ "$status" -ne 0 ]; then
    echo "afl-fuzz ended with status $status; see $out.log" >&2
    return 2
  fi
  return 0
}

# replay PATH...: every file through the sanitizer build's program, three
# ways, and its harness, four ways.
replay() {
  local files=() f p opts rc bad=0 runs=0
  for f in "$@"; do
    if [ -d "$f" ]; then
      while IFS= read -r -d '' p; do files+=("$p"); done < <(find "$f" -maxdepth 1 -type f ! -name '.*' ! -name README.txt -print0 | sort -z)
    else
      files+=("$f")
    fi
  done
  for f in "${files[@]}"; do
    for opts in "" "-c" "-c -n"; do
      rc=0
      # shellcheck disable=SC2086
      timeout -s KILL 10 "$target" $opts "$f" < /dev/null > /dev/null 2> "$build/replay.err" || rc=$?
      runs=$((runs + 1))
      case "$rc" in
        0 | 1 | 2 | 100) ;;
        *)
          bad=$((bad + 1))
          echo "!! status $rc: qcirfmt $opts $f"
          head -n 5 "$build/replay.err" | sed 's/^/   /'
          ;;
      esac
    done
  done
  echo "replay: ${#files[@]} file(s), $runs run(s) of the program, $bad ended by a signal, a sanitizer or a time-out"
  local harness_bad=0
  replay_harness "${files[@]}" || harness_bad=1
  [ "$bad" -eq 0 ] && [ "$harness_bad" -eq 0 ] || return 1
}

# replay_harness FILE...: the files through the harness, all in one handle,
# one process per mode (xargs may make it a few; their standard input is
# /dev/null), with LeakSanitizer on at its exit. A failing process is run again a file at a time, each in a new
# handle, to name the file.
replay_harness() {
  local m f rc bad=0 runs=0
  for m in default cnf neg stdin; do
    rc=0
    printf '%s\0' "$@" | ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=1 timeout -s KILL 600 \
      xargs -0 -r "$harness" "$m" > /dev/null 2> "$build/replay.err" || rc=$?
    runs=$((runs + 1))
    [ "$rc" -ne 0 ] || continue
    bad=$((bad + 1))
    echo "!! status $rc: qcirfmt-fuzz $m over the files; the end of its messages:"
    tail -n 5 "$build/replay.err" | sed 's/^/   /'
    for f in "$@"; do
      rc=0
      ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=1 timeout -s KILL 10 \
        "$harness" -f "$m" "$f" < /dev/null > /dev/null 2> "$build/replay.err" || rc=$?
      [ "$rc" -eq 0 ] || echo "   status $rc alone: qcirfmt-fuzz -f $m $f"
    done
  done
  echo "replay: $# file(s) through the harness in $runs mode(s), $bad failed"
  [ "$bad" -eq 0 ]
}

main() {
  root=$(cd "$(dirname "$0")/.." && pwd)
  fuzz_dir="$root/fuzz"
  # Per-input time limit in ms: inputs stay small (a few KB), and one that
  # keeps the program busy for a second is a hang, not a big input.
  timeout_ms=${QCIRFMT_FUZZ_TIMEOUT:-1000}

  local asan=0 mode duration
  program=0
  while :; do
    case "${1:-}" in
      --asan) asan=1 ;;
      --program) program=1 ;;
      *) break ;;
    esac
    shift
  done
  mode=${1:-}
  case "$mode" in
    default | cnf | neg | stdin) duration=$(to_seconds "${2:-10m}") ;;
    smoke)
      # A short run should also catch memory errors that do not crash.
      asan=1
      program=0
      duration=$(to_seconds "${2:-10s}")
      # Fewer calibration runs per seed: the time is better spent fuzzing.
      export AFL_FAST_CAL=1
      ;;
    replay)
      shift
      (($#)) || usage
      install_tools
      build_target 1
      sanitizer_env
      replay "$@"
      return
      ;;
    *) usage ;;
  esac
  if ! [[ "$duration" =~ ^[0-9]+$ ]] || [ "$duration" -eq 0 ]; then
    echo "run.sh: bad duration '${2:-}'" >&2
    exit 2
  fi

  install_tools
  build_target "$asan"
  [ "$asan" -eq 0 ] || sanitizer_env

  # No terminal, perhaps no core of its own, and a kernel set-up that is not
  # ours to change (core_pattern, CPU frequency governor).
  export AFL_NO_UI=1
  export AFL_SKIP_CPUFREQ=1
  export AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
  export AFL_NO_AFFINITY=1
  export AFL_NO_CRASH_README=1

  if [ "$mode" != smoke ]; then
    fuzz "$mode" "$duration"
    return
  fi
  local worst=0 m s
  for m in default cnf neg stdin; do
    s=0
    fuzz "$m" "$duration" || s=$?
    [ "$s" -le "$worst" ] || worst=$s
  done
  if [ "$worst" -eq 0 ]; then echo "fuzz smoke: no crash, no hang"; else echo "fuzz smoke: FAILED"; fi
  return "$worst"
}

main "$@"
exit
