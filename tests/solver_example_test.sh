#!/usr/bin/env bash
# Runs examples/solver.c, built against the library, on the example files:
#
#   solver_example_test.sh SOLVER QCIRFMT QCIRFMT_REPAIR EXAMPLES_DIR
#
# The solver reads as `qcirfmt-repair FILE | qcirfmt` does, with the file's
# name in messages: where the program converts the repaired file, the
# solver counts every gate that the file defines by kind and lists one line
# per and-gate; where the program fails (an undefined gate, a cycle), the
# solver fails with its status and message. Either way it first writes
# qcirfmt-repair's notes. On and.qcir it prints the lines shown here.
set -euo pipefail
solver=$(realpath "$1")
qcirfmt=$(realpath "$2")
repair=$(realpath "$3")
examples=$(realpath "$4")

source "$(dirname "$0")/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The gates that the file defines, by kind, as the solver prints them.
counts() {
  awk '{ for (k = 1; k <= 6; k++) if ($0 ~ "^[^=]*= *" kind[k] "\\(") n[k]++ }
       BEGIN { split("and or xor ite forall exists", kind) }
       END { for (k = 1; k <= 6; k++) printf "c %s %d\n", kind[k], n[k] }' "$1"
}

# The solver run on the file, and the program on the repaired file under the
# same name, each from the folder that holds its file.
agrees() {
  local input=$1 name status=0 program_status=0
  name=$(basename "$input")
  mkdir -p "$work/repaired"
  "$repair" "$input" > "$work/repaired/$name" 2> "$work/notes"
  (cd "$(dirname "$input")" && "$solver" "$name") > "$work/out" 2> "$work/err" || status=$?
  (cd "$work/repaired" && "$qcirfmt" "$name") > /dev/null 2>> "$work/notes" || program_status=$?
  sed -i "s|^$input: |$name: |" "$work/notes"
  cmp -s "$work/err" "$work/notes" || return 1
  if [ "$program_status" -ne 0 ]; then
    [ "$status" -eq "$program_status" ]
    return
  fi
  [ "$status" -eq 0 ] && cmp -s <(grep '^c ' "$work/out") <(counts "$work/repaired/$name") &&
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
