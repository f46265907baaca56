#!/usr/bin/env bash
# The Slurm job-array script against the program it runs:
#
#   slurm_test.sh QCIRFMT SLURM_SCRIPT
#
# Slurm itself does not run here: each task is run as Slurm would run it,
# with SLURM_ARRAY_TASK_ID set, on a list made as the script's comments say.
# The script must pass bash -n, have its #SBATCH lines where sbatch reads
# them, write what QCIRFMT prints where qcirfmt-folder would, never replace
# a file, give outputs the mode of a redirection, and leave no temporary
# file when Slurm ends a task with SIGTERM.
set -euo pipefail
source "$(dirname "$0")/checks.sh"
qcirfmt=$(realpath "$1")
array=$(realpath "$2")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check "bash -n accepts the script" bash -n "$array"
# sbatch reads #SBATCH lines only before the first command.
first_command=$(grep -nv '^\(#.*\)\{0,1\}$' "$array" | head -n 1 | cut -d: -f1)
last_sbatch=$(grep -n '^#SBATCH' "$array" | tail -n 1 | cut -d: -f1)
check "the #SBATCH lines come before the first command" test "${last_sbatch:-0}" -gt 0 -a "$last_sbatch" -lt "$first_command"

in=$work/in
mkdir -p "$in/sub" "$in/.hidden"
printf '#QCIR-G14\nexists(x, y)\noutput(g)\ng = and(x, -y)\n' > "$in/and.qcir"
printf '#QCIR-G14\nforall(x)\nexists(y)\noutput(g)\ng = xor(x, y)\n' | gzip > "$in/sub/xor.qcir.gz"
printf '#QCIR-G14\nexists(x)\noutput(g)\ng = and(x, y)\n' > "$in/undef.qcir"
printf '#QCIR-G14\noutput(x)\n' > "$in/.hidden/no.qcir"
echo notes > "$in/notes.txt"

# The list as the script's comments make it.
make_list=$(sed -n 's/^#   \(find .*\) |$/\1/p' "$array")
check "the script's comments show how to make the list" test -n "$make_list"
make_list=${make_list//INPUT_FOLDER/in}
(cd "$work" && bash -c "$make_list | LC_ALL=C sort" > list)
check "the list holds the inputs, hidden folders aside" \
  test "$(cat "$work/list")" = $'in/and.qcir\nin/sub/xor.qcir.gz\nin/undef.qcir'

# Runs task $1 with the arguments after it; sets status and err.
task() {
  local id=$1
  shift
  status=0
  (cd "$work" && SLURM_ARRAY_TASK_ID=$id QCIRFMT=$qcirfmt bash "$array" "$@") > "$work/out" 2> "$work/err" ||
    status=$?
  err=$(cat "$work/err")
}

# flags | output ending
modes=("|qcir" "-c|qdimacs" "-c -n|neg.qdimacs")
for m in "${modes[@]}"; do
  IFS='|' read -r flags ending <<< "$m"
  what=${flags:-QCIR-G14}
  # shellcheck disable=SC2086 # the flags are separate words
  {
    task 1 $flags list in "out$ending"
    check "$what: task 1 succeeds" test "$status" -eq 0 -a -z "$err"
    task 2 $flags list in "out$ending"
    check "$what: task 2 succeeds" test "$status" -eq 0 -a -z "$err"
    task 3 $flags list in "out$ending"
    check "$what: task 3 fails with the status of qcirfmt" test "$status" -eq 100
    check "$what: task 3 names the input and qcirfmt's message" \
      test "$err" = $'gate undefined: y\nin/undef.qcir: qcirfmt ended with status 100'
    check "$what: outputs mirrored, nothing else" \
      test "$(cd "$work/out$ending" && find . -type f | LC_ALL=C sort)" = "./and.$ending
./sub/xor.$ending"
    check "$what: and converts as qcirfmt $flags does" \
      cmp -s "$work/out$ending/and.$ending" <("$qcirfmt" $flags "$in/and.qcir")
    check "$what: xor converts as qcirfmt $flags does" \
      cmp -s "$work/out$ending/sub/xor.$ending" <("$qcirfmt" $flags "$in/sub/xor.qcir.gz")
  }
done

echo "the user's own" > "$work/outqdimacs/and.qdimacs"
task 1 -c list in outqdimacs
check "an existing output: the task fails" test "$status" -eq 1
check "an existing output: named" test "$err" = "in/and.qcir: outqdimacs/and.qdimacs exists, not replaced"
check "an existing output: left as it was" test "$(cat "$work/outqdimacs/and.qdimacs")" = "the user's own"

for mask in 022 077; do
  rm -rf "$work/mode-out"
  (umask "$mask" && cd "$work" && SLURM_ARRAY_TASK_ID=1 QCIRFMT=$qcirfmt bash "$array" -c list in mode-out &&
    : > "redirected-$mask")
  check "under umask $mask the output has the mode of a redirection" \
    test "$(stat -c %a "$work/mode-out/and.qdimacs")" = "$(stat -c %a "$work/redirected-$mask")"
done

# id | arguments | status | message
misuse_cases=(
  "4|-c list in out-4|1|slurm-array.sh: list has no line 4"
  "|-c list in out-none|2|usage: slurm-array.sh [-c [-n]] LIST INPUT_FOLDER OUTPUT_FOLDER, as task SLURM_ARRAY_TASK_ID of a job array"
  "1|-c list elsewhere out-elsewhere|1|slurm-array.sh: in/and.qcir is not below elsewhere"
)
for c in "${misuse_cases[@]}"; do
  IFS='|' read -r id args want_status want_err <<< "$c"
  # shellcheck disable=SC2086
  task "$id" $args
  check "task '$id' with '$args': status $want_status" test "$status" -eq "$want_status"
  check "task '$id' with '$args': says why" test "$err" = "$want_err"
done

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
echo big/big.qcir > "$work/big-list"
set -m
(cd "$work" && SLURM_ARRAY_TASK_ID=1 QCIRFMT=$qcirfmt exec bash "$array" -c big-list big big-out) 2> /dev/null &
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
check "a task ended by SIGTERM: no file left" test -z "$(find "$work/big-out" -type f)"

[ "$failures" -eq 0 ]
