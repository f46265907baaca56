#!/usr/bin/env bash
# Times qcirfmt on generated formulas in both output modes and, given an
# older commit, the build of that commit on the same inputs, the two in turn
# run by run, since only figures measured side by side compare on a shared
# machine. The inputs are generated into a temporary directory, never kept.
#
#   bash benchmarks/run.sh [-n RUNS] [--big] [--hardened] [OLD_COMMIT]
#
#   -n RUNS     runs per build, case and mode; the median is shown (default 3)
#   --big       also the random formulas of 10^7 gates (419 and 381 MB)
#   --hardened  the working tree built with Debian's hardening flags, as a
#               plain build and the packages are; without it both builds
#               are without them (QCIRFMT_HARDEN=OFF), since older commits
#               have none and the comparison is of the code. With HEAD as
#               OLD_COMMIT, this times the hardening alone.
#   OLD_COMMIT  a commit to build and time beside the working tree
#
# Per case and mode: input MB (as read, unpacked), median wall seconds,
# median CPU seconds (user + system, all threads), MB/s of input, and the
# peak resident memory per gate (for wide and the name cases, per name);
# with an older commit also its figures and the ratio of its time to ours.
# Cases ending in -num name everything by numbers, as competition files do;
# random-gz is the random formula gzip-compressed. crafted-names are names
# that collide under a fixed string hash, spread-num numbers that a number
# array growing one number at a time would rescan on every growth; each is
# set beside ordinary names of the same count (plain-names, dense-num).
# backward-num is random-num with its gates in reverse order, so that each
# gate is used before its definition and most numbers are met far above
# those known so far.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=3
big=0
harden=OFF
old=""
while (($#)); do
  case "$1" in
    -n) runs=$2; shift 2 ;;
    --big) big=1; shift ;;
    --hardened) harden=ON; shift ;;
    -*) sed -n '2,26p' "$0" >&2; exit 2 ;;
    *) old=$1; shift ;;
  esac
done

work=$(mktemp -d)
cleanup() {
  [ -n "$old" ] && git -C "$root" worktree remove --force "$work/old" > /dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

build() {  # build SOURCE DIR HARDEN: a Release build of qcirfmt
  # (Older commits know no QCIRFMT_HARDEN; --no-warn-unused-cli spares the
  # warning.)
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQCIRFMT_HARDEN="$3" --no-warn-unused-cli > /dev/null
  cmake --build "$2" -j "$(nproc)" --target qcirfmt > /dev/null
}
build "$root" "$root/build-bench" "$harden"
cmake --build "$root/build-bench" -j "$(nproc)" --target qcir_generate > /dev/null
new="$root/build-bench/qcirfmt"
if [ -n "$old" ]; then
  git -C "$root" worktree add --detach "$work/old" "$old" > /dev/null 2>&1
  build "$work/old" "$work/old-build" OFF
  old_bin="$work/old-build/qcirfmt"
fi

# name, generator arguments, the number of gates (or names) it makes, and
# whether the input is gzip-compressed or its gates reversed
cases=(
  "random random 1000000 - 1000000 plain"
  "random-num random 1000000 numbered 1000000 plain"
  "random-gz random 1000000 - 1000000 gzip"
  "backward-num random 1000000 numbered 1000000 backward"
  "few few 1000000 - 1000000 plain"
  "few-num few 1000000 numbered 1000000 plain"
  "deep deep 1000000 - 1000000 plain"
  "deep-num deep 1000000 numbered 1000000 plain"
  "wide wide 1000000 - 1000001 plain"
  "crafted-names crafted 17 - 131072 plain"
  "plain-names plain 17 - 131072 plain"
  "spread-num spread 100000 - 200002 plain"
  "dense-num dense 100000 - 200002 plain"
)
((big)) && cases+=("random-10M random 10000000 - 10000000 plain"
                   "random-10M-num random 10000000 numbered 10000000 plain")

# time BINARY FLAGS INPUT: "wall-seconds peak-KB cpu-seconds"
time_run() {
  local bin=$1 flags=$2 input=$3
  { /usr/bin/time -f "%e %M %U %S" "$bin" $flags "$input" > /dev/null; } 2>&1 | tail -n 1 |
    awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-14s %-5s %7s | %8s %8s %8s %7s' case mode MB "wall s" "cpu s" "MB/s" "B/gate"
[ -n "$old" ] && printf ' | %8s %8s %8s %7s | %6s' "old s" "old cpu" "old MB/s" "old B/g" "old/new"
printf '\n'
for c in "${cases[@]}"; do
  set -- $c
  name=$1 count=$5
  input="$work/$name.qcir"
  style=()
  [ "$4" = numbered ] && style=(numbered)
  "$root/build-bench/benchmarks/qcir_generate" "$2" "$3" "${style[@]}" > "$input"
  mb=$(awk -v b="$(stat -c %s "$input")" 'BEGIN { printf "%.1f", b / 1e6 }')
  if [ "$6" = backward ]; then
    { sed -n '1,/^output(/p' "$input"; sed '1,/^output(/d' "$input" | tac; } > "$input.backward"
    mv "$input.backward" "$input"
  fi
  if [ "$6" = gzip ]; then
    gzip -6 "$input"
    input="$input.gz"
  fi
  for mode in qcir cnf; do
    flags=""
    [ "$mode" = cnf ] && flags="-c"
    : > "$work/new.times"
    : > "$work/old.times"
    for ((r = 0; r < runs; r++)); do
      time_run "$new" "$flags" "$input" >> "$work/new.times"
      [ -n "$old" ] && time_run "$old_bin" "$flags" "$input" >> "$work/old.times"
    done
    figures() {  # figures TIMES: "wall cpu MB/s bytes-per-gate"
      local wall kb cpu
      wall=$(cut -d' ' -f1 "$1" | median)
      kb=$(cut -d' ' -f2 "$1" | median)
      cpu=$(cut -d' ' -f3 "$1" | median)
      awk -v w="$wall" -v kb="$kb" -v c="$cpu" -v mb="$mb" -v n="$count" \
        'BEGIN { printf "%8.2f %8.2f %8.1f %7.0f", w, c, (w > 0 ? mb / w : 0), kb * 1024 / n }'
    }
    printf '%-14s %-5s %7s | %s' "$name" "$mode" "$mb" "$(figures "$work/new.times")"
    if [ -n "$old" ]; then
      printf ' | %s' "$(figures "$work/old.times")"
      awk -v o="$(cut -d' ' -f1 "$work/old.times" | median)" -v n="$(cut -d' ' -f1 "$work/new.times" | median)" \
        'BEGIN { printf " | %6.2f", (n > 0 ? o / n : 0) }'
    fi
    printf '\n'
  done
  rm -f "$input"
done
