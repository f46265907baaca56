#!/usr/bin/env bash
# The Slurm job-array script against the programs it runs:
#
#   slurm_test.sh QCIRFMT QCIRFMT_FOLDER SLURM_SCRIPT
#
# Slurm itself does not run here: each task is run as Slurm would run it,
# with SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT set. The script must
# pass bash -n and have its #SBATCH lines where sbatch reads them; its tasks
# together must convert every input exactly once into what QCIRFMT prints,
# name every failure once, never replace a file, give outputs the mode of a
# redirection, and leave no temporary file when Slurm ends a task with
# SIGTERM.
set -euo pipefail
source "$(dirname "$0")/checks.sh"
qcirfmt=$(realpath "$1")
folder=$(realpath "$2")
array=$(realpath "$3")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check "bash -n accepts the script" bash -n "$array"
# sbatch reads #SBATCH lines only before the first command.
first_command=$(grep -nv '^\(#.*\)\{0,1\}$' "$array" | head -n 1 | cut -d: -f1)
last_sbatch=$(grep -n '^#SBATCH' "$array" | tail -n 1 | cut -d: -f1)
check "the #SBATCH lines come before the first command" test "${last_sbatch:-0}" -gt 0 -a "$last_sbatch" -lt "$first_command"
check "one log per task at most" test "$(grep -c '^#SBATCH --\(output\|error\)=.*%a' "$array")" -eq 1

# Files of several sizes, so that shares balanced by size differ from
# shares by count; two fail.
in=$work/in
mkdir -p "$in/sub/deeper" "$in/.hidden"
printf '#QCIR-G14\nexists(x, y)\noutput(g)\ng = and(x, -y)\n' > "$in/and.qcir"
printf '#QCIR-G14\nforall(x)\nexists(y)\noutput(g)\ng = xor(x, y)\n' | gzip > "$in/sub/xor.qcir.gz"
printf '#QCIR-G14\nexists(x)\noutput(g)\ng = and(x, y)\n' > "$in/undef.qcir"
printf '#QCIR-G14\r\nexists(x)\r\noutput(x)\r\n' > "$in/sub/crlf.qcir"
printf '#QCIR-G14\noutput(x)\n' > "$in/.hidden/no.qcir"
echo notes > "$in/notes.txt"
for n in 1 2 3 4 5 6 7; do
  awk -v n=$((n * n * 40)) 'BEGIN {
    print "#QCIR-G14"; print "exists(x1, x2)"; printf "output(g%d)\n", n; print "g1 = and(x1, x2)"
    for (i = 2; i <= n; i++) printf "g%d = or(g%d, x%d)\n", i, i - 1, i % 2 + 1
  }' > "$in/sub/deeper/chain$n.qcir"
done
good=(and sub/xor sub/deeper/chain1 sub/deeper/chain2 sub/deeper/chain3 sub/deeper/chain4
  sub/deeper/chain5 sub/deeper/chain6 sub/deeper/chain7)
want_failures=$'in/sub/crlf.qcir: Unrecognized token ^M\nin/undef.qcir: gate undefined: y'

# task K N ARGUMENTS...: runs task K of an array of N as Slurm would, in
# $work; sets status and err.
task() {
  local k=$1 n=$2
  shift 2
  status=0
  (cd "$work" && SLURM_ARRAY_TASK_ID=$k SLURM_ARRAY_TASK_COUNT=$n QCIRFMT_FOLDER=$folder bash "$array" "$@") \
    > "$work/out" 2> "$work/err" || status=$?
  err=$(cat "$work/err")
}

# Prints the lines of err that name an input.
named() { grep '^in/' <<< "$err" || true; }

# The outputs below a folder, one relative path a line, sorted.
outputs() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }

# Each task of arrays of several sizes into a folder of its own: the shares
# must cover every input once, each failure named by the task whose share
# holds it, the task's status 1 then, else 0. An array larger than the
# inputs has tasks with nothing to do. Tasks submitted again in an array of
# their own, given the first array's size in QCIRFMT_SHARDS, must take the
# same shares.
want_outputs=$(printf '%s.qdimacs\n' "${good[@]}" | LC_ALL=C sort)
for n in 1 3 12; do
  : > "$work/all-outputs"
  : > "$work/all-failures"
  statuses_right=1
  same_again=1
  for ((k = 1; k <= n; k++)); do
    task "$k" "$n" -c in "share-$n-$k"
    named >> "$work/all-failures"
    if [ -n "$(named)" ]; then want_status=1; else want_status=0; fi
    [ "$status" -eq "$want_status" ] || statuses_right=0
    [ ! -d "$work/share-$n-$k" ] || outputs "$work/share-$n-$k" >> "$work/all-outputs"
    QCIRFMT_SHARDS=$n task "$k" 2 -c in "again-$n-$k"
    [ "$(outputs "$work/share-$n-$k" 2> /dev/null)" = "$(outputs "$work/again-$n-$k" 2> /dev/null)" ] || same_again=0
  done
  check "$n tasks: every input converted once" test "$(LC_ALL=C sort "$work/all-outputs")" = "$want_outputs"
  check "$n tasks: every failure named once" test "$(LC_ALL=C sort "$work/all-failures")" = "$want_failures"
  check "$n tasks: status 1 for a task that named a failure, else 0" test "$statuses_right" -eq 1
  check "$n tasks: the same shares when submitted again with QCIRFMT_SHARDS" test "$same_again" -eq 1
done

# run_all N ARGUMENTS...: the N tasks of an array, one after the other, into
# one folder, as on a cluster; sets err to the lines naming an input, sorted.
run_all() {
  local n=$1 k all=""
  shift
  for ((k = 1; k <= n; k++)); do
    task "$k" "$n" "$@"
    all+=$(named)$'\n'
  done
  err=$(LC_ALL=C sort <<< "$all" | sed '/^$/d')
}

# flags | output ending
modes=("|qcir" "-c|qdimacs" "-c -n|neg.qdimacs")
for m in "${modes[@]}"; do
  IFS='|' read -r flags ending <<< "$m"
  what=${flags:-QCIR-G14}
  # shellcheck disable=SC2086 # the flags are separate words
  {
    run_all 3 $flags in "out$ending"
    check "$what: the failures named" test "$err" = "$want_failures"
    check "$what: outputs mirrored, nothing else" \
      test "$(outputs "$work/out$ending")" = "$(printf "%s.$ending\n" "${good[@]}" | LC_ALL=C sort)"
    for f in "${good[@]}"; do
      check "$what: $f converts as qcirfmt $flags does" \
        cmp -s "$work/out$ending/$f.$ending" <(gzip -dcf "$in/$f".qcir* | "$qcirfmt" $flags)
    done
  }
done

mkdir "$work/user"
echo "the user's own" > "$work/user/and.qdimacs"
run_all 3 -c in user
check "an existing output: named among the failures" \
  test "$err" = "in/and.qcir: user/and.qdimacs exists, not replaced"$'\n'"$want_failures"
check "an existing output: left as it was" test "$(cat "$work/user/and.qdimacs")" = "the user's own"
check "an existing output: the others converted" test -s "$work/user/sub/xor.qdimacs"

for mask in 022 077; do
  (umask "$mask" && run_all 3 -c in "mode-$mask" && cd "$work" && : > "redirected-$mask")
  check "under umask $mask the outputs have the mode of a redirection" \
    test "$(stat -c %a "$work/mode-$mask/and.qdimacs" "$work/mode-$mask/sub/deeper/chain7.qdimacs" | sort -u)" \
    = "$(stat -c %a "$work/redirected-$mask")"
done

usage="usage: sbatch --array=1-N slurm-array.sh [qcirfmt-folder options] INPUT_FOLDER OUTPUT_FOLDER"
status=0
(cd "$work" && env -u SLURM_ARRAY_TASK_ID -u SLURM_ARRAY_TASK_COUNT -u QCIRFMT_SHARDS bash "$array" -c in none) \
  > /dev/null 2> "$work/err" || status=$?
check "outside an array: status 2" test "$status" -eq 2
check "outside an array: the usage" test "$(cat "$work/err")" = "$usage"
task 4 3 -c in beyond
check "a task beyond the array's size: status 2" test "$status" -eq 2
check "a task beyond the array's size: converts nothing" test ! -e "$work/beyond"

# scancel and the time limit end a task with SIGTERM to all its processes;
# the temporary output goes with them. The task runs in a process group of
# its own, as under Slurm.
mkdir "$work/big"
awk 'BEGIN {
  print "#QCIR-G14"
  print "exists(x1, x2, x3)"
  print "output(g2000000)"
  print "g1 = and(x1, x2)"
  for (i = 2; i <= 2000000; i++) printf "g%d = %s(g%d, x%d)\n", i, (i % 2 ? "and" : "or"), i - 1, i % 3 + 1
}' > "$work/big/big.qcir"
set -m
(cd "$work" && SLURM_ARRAY_TASK_ID=1 SLURM_ARRAY_TASK_COUNT=1 QCIRFMT_FOLDER=$folder exec bash "$array" -c big big-out) \
  2> /dev/null &
pid=$!
set +m
for _ in $(seq 600); do
  [ -z "$(find "$work/big-out" -name '.big*' 2> /dev/null)" ] || break
  sleep 0.05
done
kill -TERM -- "-$pid"
status=0
{ wait "$pid" || status=$?; } 2> /dev/null
check "a task ended by SIGTERM: status 143" test "$status" -eq 143
check "a task ended by SIGTERM: no file left" test -z "$(find "$work/big-out" -type f 2> /dev/null)"

[ "$failures" -eq 0 ]
