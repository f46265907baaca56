#!/usr/bin/env bash
# Times qcirfmt on generated formulas of millions of gates, in both output
# modes. The inputs are generated into a temporary directory, never kept.
#
#   bash benchmarks/run.sh [SCALE]    SCALE multiplies the sizes (default 1)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scale=${1:-1}
build="$root/build"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" -j "$(nproc)" --target qcirfmt qcir_generate > /dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-28s %-6s %10s %10s %10s %10s\n' input mode "size MB" "wall s" "user s" "max MB"
for bench in "chain $((1000000 * scale))" "random $((2000000 * scale))" "wide $((1000000 * scale))"; do
  set -- $bench
  input="$work/$1-$2.qcir"
  "$build/benchmarks/qcir_generate" "$1" "$2" > "$input"
  size=$(($(stat -c %s "$input") / 1000000))
  for mode in qcir cnf; do
    flags=()
    [ "$mode" = cnf ] && flags=(-c)
    # Best of three runs: the least disturbed by whatever else the machine does.
    best=""
    for _ in 1 2 3; do
      m=$( { /usr/bin/time -f "%e %U %M" "$build/qcirfmt" "${flags[@]}" "$input" > /dev/null; } 2>&1 )
      if [ -z "$best" ] || awk -v a="${m%% *}" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then best=$m; fi
    done
    read -r wall user rss <<< "$best"
    printf '%-28s %-6s %10s %10s %10s %10s\n' "$1 $2" "$mode" "$size" "$wall" "$user" "$((rss / 1024))"
  done
done
