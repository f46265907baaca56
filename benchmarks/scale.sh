#!/usr/bin/env bash
# Measures how qcirfmt -c scales from 10^6 to 10^7 gates: wall time, the
# ratio of the 10^7 time to the 10^6 time, peak resident memory beside the
# AIGER converter's (aigtocnf) figures, and, for the 10^7 circuits, the wall
# time of a run held to two cores (taskset -c 0,1) against a run held to one
# (taskset -c 0). The inputs are generated, never kept in the repository.
#
#   bash benchmarks/scale.sh [-n RUNS] [--inputs DIR] [--binary QCIRFMT]
#
#   -n RUNS          runs per case; the median is shown (default 3)
#   --inputs DIR     generate the inputs into DIR and keep them there, reusing
#                    the ones already present (about 1.7 GB in all); without
#                    it they go to a temporary directory removed at the end
#   --binary QCIRFMT time this build instead of a Release build of the
#                    working tree made in build-bench
#
# The AIGER figures are not measured here: they are the ones measured side
# by side with qcirfmt at commit f9f637c on a quiet 2-core machine of the
# kind this runs on (medians of paired runs), taken as a fixed reference.
# Only sparse-1M-num, deep-1M-num and deep-10M-num have one.
#
# On a virtual machine whose host backs the guest's memory only when it is
# first touched, the system time of a 10^7 run swings by tenths of a second
# with which pages the run is given; the 10^7 figures are steadier once most
# of the guest's memory has been touched (by any program) since it booted.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=3
inputs=""
bin=""
while (($#)); do
  case "$1" in
    -n) runs=$2; shift 2 ;;
    --inputs) inputs=$2; shift 2 ;;
    --binary) bin=$2; shift 2 ;;
    *) sed -n '2,20p' "$0" >&2; exit 2 ;;
  esac
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -n "$inputs" ] || inputs="$work"
mkdir -p "$inputs"

cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
targets=(--target qcir_generate)
[ -n "$bin" ] || targets+=(--target qcirfmt)
cmake --build "$root/build-bench" -j 2 "${targets[@]}" > /dev/null
generate="$root/build-bench/benchmarks/qcir_generate"
[ -n "$bin" ] || bin="$root/build-bench/qcirfmt"

# name, generator arguments, and the AIGER converter's seconds and MiB ("-"
# where none was measured)
cases=(
  "sparse-1M-num  few    1000000  numbered 0.32 28.8"
  "deep-1M-num    deep   1000000  numbered 1.24 36.9"
  "deep-10M-num   deep   10000000 numbered 17.0 355.6"
  "random-1M-num  random 1000000  numbered - -"
  "random-10M-num random 10000000 numbered - -"
  "random-1M      random 1000000  -        - -"
  "random-10M     random 10000000 -        - -"
)

# time_run CPUS INPUT: "wall-seconds peak-KiB" of one run, on the given
# processors ("" for any)
time_run() {
  local pin=()
  [ -n "$1" ] && pin=(taskset -c "$1")
  { "${pin[@]}" /usr/bin/time -f "%e %M" "$bin" -c "$2" > /dev/null; } 2>&1 | tail -n 1
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

declare -A wall
printf '%-15s %6s | %7s %8s | %7s %8s %6s %6s | %7s %7s %6s\n' \
  case MB "wall s" "peak MiB" "aig s" "aig MiB" "time x" "peak x" "1-core" "2-core" "2c/1c"
for c in "${cases[@]}"; do
  set -- $c
  name=$1 aig_s=$5 aig_mib=$6
  input="$inputs/$name.qcir"
  if [ ! -s "$input" ]; then
    style=()
    [ "$4" = numbered ] && style=(numbered)
    "$generate" "$2" "$3" "${style[@]}" > "$input.part"
    mv "$input.part" "$input"
  fi
  mb=$(awk -v b="$(stat -c %s "$input")" 'BEGIN { printf "%.1f", b / 1e6 }')
  : > "$work/any" && : > "$work/one" && : > "$work/two"
  for ((r = 0; r < runs; r++)); do
    time_run "" "$input" >> "$work/any"
    if [[ $name == *10M* ]]; then
      time_run 0 "$input" >> "$work/one"
      time_run 0,1 "$input" >> "$work/two"
    fi
  done
  w=$(cut -d' ' -f1 "$work/any" | median)
  mib=$(cut -d' ' -f2 "$work/any" | median | awk '{ printf "%.1f", $1 / 1024 }')
  wall[$name]=$w
  printf '%-15s %6s | %7s %8s | %7s %8s' "$name" "$mb" "$w" "$mib" "$aig_s" "$aig_mib"
  if [ "$aig_s" != - ]; then
    awk -v w="$w" -v m="$mib" -v s="$aig_s" -v a="$aig_mib" 'BEGIN { printf " %6.2f %6.2f", w / s, m / a }'
  else
    printf ' %6s %6s' - -
  fi
  if [ -s "$work/one" ]; then
    one=$(cut -d' ' -f1 "$work/one" | median)
    two=$(cut -d' ' -f1 "$work/two" | median)
    awk -v t="$two" -v o="$one" 'BEGIN { printf " | %7s %7s %6.2f\n", o, t, (o > 0 ? t / o : 0) }'
  else
    printf ' | %7s %7s %6s\n' - - -
  fi
done

printf '\ntime 10^7 / 10^6:'
for pair in deep-%s-num random-%s-num random-%s; do
  small=$(printf "$pair" 1M) big=$(printf "$pair" 10M)
  awk -v s="${wall[$small]}" -v b="${wall[$big]}" -v n="${pair//-%s/}" \
    'BEGIN { printf "  %s %.1fx", n, (s > 0 ? b / s : 0) }'
done
printf '\n(aig: the AIGER converter, figures measured at f9f637c and not here; x: ours / aig)\n'
