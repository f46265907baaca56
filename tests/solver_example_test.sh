#!/usr/bin/env bash
# Runs examples/solver.c, built against the library, on the example files:
#
#   solver_example_test.sh SOLVER QCIRFMT EXAMPLES_DIR
#
# Where the program converts a file, the solver counts every gate that the
# file defines by kind and lists one line per and-gate; where the program
# fails at an undefined gate or a cycle, the solver fails with its status
# and message. On and.qcir it prints the lines shown here.
set -euo pipefail
solver=$1
qcirfmt=$2
examples=$3

source "$(dirname "$0")/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The gates that the file defines, by kind, as the solver prints them.
counts() {
  awk '{ for (k = 1; k <= 6; k++) if ($0 ~ "^[^=]*= *" kind[k] "\\(") n[k]++ }
       BEGIN { split("and or xor ite forall exists", kind) }
       END { for (k = 1; k <= 6; k++) printf "c %s %d\n", kind[k], n[k] }' "$1"
}

agrees() {
  local input=$1 status=0 program_status=0
  "$solver" "$input" > "$work/out" 2> "$work/err" || status=$?
  "$qcirfmt" "$input" > /dev/null 2> "$work/program.err" || program_status=$?
  if [ "$program_status" -ne 0 ]; then
    [ "$status" -eq "$program_status" ] && cmp -s "$work/err" "$work/program.err"
    return
  fi
  [ "$status" -eq 0 ] && cmp -s <(grep '^c ' "$work/out") <(counts "$input") &&
    [ "$(grep -vc '^c ' "$work/out")" -eq "$(grep '^c and ' "$work/out" | cut -d' ' -f3)" ]
}

for input in "$examples"/*.qcir "$examples"/bench/*.qcir; do
  check "$(basename "$input"): as the program" agrees "$input"
done

printf 'c and 1\nc or 0\nc xor 0\nc ite 0\nc forall 0\nc exists 0\n' > "$work/expected"
sed -i '1i 6 2 5' "$work/expected"
check "and.qcir: g = and(x, -y) with ids x 1, y 2, g 3" \
  cmp -s <("$solver" "$examples/and.qcir") "$work/expected"
printf '#QCIR-G14\nexists(7, 007)\noutput(12)\n12 = and(-7, 13)\n13 = and(007)\n' > "$work/numbered.qcir"
printf '24 15 26\n26 4\nc and 2\nc or 0\nc xor 0\nc ite 0\nc forall 0\nc exists 0\n' > "$work/expected"
check "numbered names as their numbers, 007 by its id (2)" \
  cmp -s <("$solver" "$work/numbered.qcir") "$work/expected"

[ "$failures" -eq 0 ]
