#!/usr/bin/env bash
# qcirfmt-folder and qcirfmt-repair against the program whose conversions
# they share:
#
#   folder_test.sh QCIRFMT FOLDER REPAIR
#
# The programs are copied into a temporary folder, as an installation puts
# them side by side. Every output written must equal what QCIRFMT prints
# for that input, every failing input must be named with its message and
# leave no file, no file that the run did not make may change, and the exit
# status must say whether anything failed. Runs with one worker thread and
# with two. A full output disk is a small tmpfs that the test mounts, where
# it may. The repair filter is held to fixtures of each fault it mends.
set -euo pipefail
source "$(dirname "$0")/checks.sh"
qcirfmt=$(realpath "$1")
program=$(realpath "$2")
repair=$(realpath "$3")

work=$(mktemp -d)
mounted=""
trap '[ -z "$mounted" ] || umount "$mounted"; rm -rf "$work"' EXIT
mkdir "$work/bin"
# Copies, not links: the user nobody runs them below, and the build may lie
# in a folder that only its owner can enter.
cp "$qcirfmt" "$work/bin/qcirfmt"
cp "$program" "$work/bin/qcirfmt-folder"
cp "$repair" "$work/bin/qcirfmt-repair"
folder=$work/bin/qcirfmt-folder

# Runs qcirfmt-folder in $work with the given arguments; sets out, err, status.
run() {
  status=0
  (cd "$work" && "$folder" "$@") > "$work/out" 2> "$work/err" || status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}

show_run() {
  echo "  status $status; standard output:"
  sed 's/^/  | /' "$work/out"
  echo "  standard error:"
  sed 's/^/  | /' "$work/err"
}

# ---------------------------------------------------------------------------
# The input folder: good files, plain and compressed, names that need care,
# and one file for each way a conversion fails.

in=$work/in
mkdir "$in"
printf '#QCIR-G14\nexists(x, y)\noutput(g)\ng = and(x, -y)\n' > "$in/and.qcir"
printf '#QCIR-G14\nforall(x)\nexists(y)\noutput(g)\ng = xor(x, y)\n' | gzip > "$in/xor.qcir.gz"
printf '#QCIR-G14\nfree(z)\noutput(z)\n' > "$in/-a name with blanks.qcir"
printf '#QCIR-G14\nexists(x.1)\noutput(x.1)\n' > "$in/dot.qcir"
printf '#QCIR-G14\r\nexists(x)\noutput(x)\n' > "$in/crlf.qcir"
printf '#QCIR-G14\nexists(x)\noutput(g)\ng = and(x)' > "$in/noeol.qcir"
printf '#QCIR-G14\nexists(x)\noutput(g)\ng = and(x, y)\n' > "$in/undef.qcir"
printf '#QCIR-G14\nexists(x)\noutput(g)\ng = exists(y; x)\n' > "$in/prenex.qcir"
# A file of a subfolder, which gets the same subfolder in the output folder,
# and files that are not inputs: another ending, a folder named like an
# input, and a hidden folder, which is not looked into.
printf '#QCIR-G14\noutput(x)\n' > "$in/notes.txt"
mkdir "$in/sub.qcir" "$in/sub" "$in/.hidden"
printf '#QCIR-G14\nexists(x)\noutput(x)\n' > "$in/sub/deep.qcir"
printf '#QCIR-G14\noutput(x)\n' > "$in/.hidden/secret.qcir"

good=("-a name with blanks.qcir" and.qcir sub/deep.qcir xor.qcir.gz)

# Expected messages, in name order, for each mode; ^M is the carriage return
# as cat -v shows it. The quantified gate fails in QDIMACS modes only.
expected_err_qcir="qcirfmt-folder: 1 .txt file skipped: in/notes.txt
in/crlf.qcir: Unrecognized token ^M
in/dot.qcir: Unrecognized token .
in/noeol.qcir:4:10: syntax error
in/undef.qcir: gate undefined: y
qcirfmt-folder: 4 of 9 files failed"
expected_err_cnf="qcirfmt-folder: 1 .txt file skipped: in/notes.txt
in/crlf.qcir: Unrecognized token ^M
in/dot.qcir: Unrecognized token .
in/noeol.qcir:4:10: syntax error
in/prenex.qcir: non-prenex not supportedg
in/undef.qcir: gate undefined: y
qcirfmt-folder: 5 of 9 files failed"

# Every file below the folder $1, hidden ones too, with its path below it.
files_below() {
  find "$1" -type f -printf '%P\n' | LC_ALL=C sort
}

# Checks one run over $in into the folder $1 with the flags $2 (-c, -cn or
# nothing), the output ending $3, the messages $4 and the runner's name $5;
# the rest is the list of good inputs of this mode.
check_conversion() {
  local into=$1 flags=$2 ending=$3 expected_err=$4 runner=$5
  shift 5
  local what="$runner ${flags:-(QCIR-G14)}"
  local ok_inputs=("$@") f name stem listed expected_list=""
  for f in "${ok_inputs[@]}"; do
    name=${f%.gz}
    expected_list+="${name%.qcir}.$ending"$'\n'
  done
  expected_list=$(LC_ALL=C sort <<< "${expected_list%$'\n'}")
  listed=$(files_below "$into")

  check "$what: status 1" test "$status" -eq 1
  check "$what: nothing on standard output" test -z "$out"
  check "$what: every failing file named with its message" test "$err" = "$expected_err"
  check "$what: an output for each good file and nothing else" test "$listed" = "$expected_list"
  [ "$err" = "$expected_err" ] && [ "$listed" = "$expected_list" ] || { show_run; echo "  files: $listed"; }
  for f in "${ok_inputs[@]}"; do
    name=${f%.gz}
    stem=${name%.qcir}
    # shellcheck disable=SC2086
    check "$what: $f converts as qcirfmt${flags:+ $flags} does" \
      cmp -s "$into/$stem.$ending" <(gzip -dcf "$in/$f" | "$qcirfmt" $flags)
  done
}

# One worker thread, and two, which take the inputs as each is free.
runners=("-j 1" "-j 2")

# The name of a runner's options in the messages of the checks.
runner_name() {
  echo "$1"
}

good_cnf=("${good[@]}")
good_qcir=("${good[@]}" prenex.qcir)
for runner in "${runners[@]}"; do
  name=$(runner_name "$runner")
  rm -rf "$work/out-qcir" "$work/out-cnf" "$work/out-neg"
  run $runner in out-qcir
  check_conversion "$work/out-qcir" "" qcir "$expected_err_qcir" "$name" "${good_qcir[@]}"
  run $runner -c in out-cnf
  check_conversion "$work/out-cnf" -c qdimacs "$expected_err_cnf" "$name" "${good_cnf[@]}"
  run $runner -c -n -j 1 in out-neg
  check_conversion "$work/out-neg" "-c -n" neg.qdimacs "$expected_err_cnf" "$name" "${good_cnf[@]}"
done

# ---------------------------------------------------------------------------
# The negated and the plain QDIMACS outputs of one folder, written into the
# same output folder, both stay.

run -c in both-modes
run -c -n in both-modes
check "-c then -c -n into one folder: status 1 for the failing inputs only" test "$status" -eq 1
check "-c then -c -n into one folder: no output exists twice" test "${err/exists, not replaced/}" = "$err"
for f in and.qcir sub/deep.qcir; do
  check "-c then -c -n into one folder: $f has its plain output" \
    cmp -s "$work/both-modes/${f%.qcir}.qdimacs" <("$qcirfmt" -c "$in/$f")
  check "-c then -c -n into one folder: $f has its negated output" \
    cmp -s "$work/both-modes/${f%.qcir}.neg.qdimacs" <("$qcirfmt" -c -n "$in/$f")
done

# ---------------------------------------------------------------------------
# Files that the run did not make are never changed or removed: a folder of
# benchmarks that ships QDIMACS files beside the QCIR-G14 ones, converted
# into itself, and a folder of originals that QCIR-G14 outputs would
# replace. -f replaces an existing output with a good conversion only.

# Every file below the folder $1 with its contents' checksum and its mode.
snapshot() {
  (cd "$1" && find . -type f -exec sha256sum -- {} + | LC_ALL=C sort -k 2 &&
    find . -type f -printf '%p %m\n' | LC_ALL=C sort)
}

for runner in "${runners[@]}"; do
  name=$(runner_name "$runner")
  rm -rf "$work/user" "$work/originals"
  mkdir -p "$work/user/sub" "$work/originals"
  printf '#QCIR-G14\nexists(x)\noutput(g)\ng = and(x, y)\n' > "$work/user/inst1.qcir"
  printf '#QCIR-G14\nexists(x)\noutput(x)\n' > "$work/user/inst2.qcir"
  cp "$work/user/inst2.qcir" "$work/user/sub/inst3.qcir"
  echo "the user's own inst1" > "$work/user/inst1.qdimacs"
  echo "the user's own inst2" > "$work/user/inst2.qdimacs"
  chmod 640 "$work/user/inst2.qdimacs"
  before=$(snapshot "$work/user")
  run $runner -c user user
  check "$name: outputs beside the inputs: status 1" test "$status" -eq 1
  check "$name: outputs beside the inputs: an existing output is named" \
    grep -qxF 'user/inst2.qcir: user/inst2.qdimacs exists, not replaced' <<< "$err"
  check "$name: outputs beside the inputs: an existing output of a failing input is named" \
    grep -qxF 'user/inst1.qcir: user/inst1.qdimacs exists, not replaced' <<< "$err"
  check "$name: outputs beside the inputs: the user's files are as they were" \
    test "$(snapshot "$work/user" | grep -v 'inst3\.qdimacs')" = "$before"
  check "$name: outputs beside the inputs: the new one is written" \
    cmp -s "$work/user/sub/inst3.qdimacs" <("$qcirfmt" -c "$work/user/inst2.qcir")

  run $runner -f -c user user
  check "$name: -f: status 1 for the failing input" test "$status" -eq 1
  check "$name: -f: a failed conversion leaves the existing output" \
    test "$(cat "$work/user/inst1.qdimacs")" = "the user's own inst1"
  check "$name: -f: a good conversion replaces the existing output" \
    cmp -s "$work/user/inst2.qdimacs" <("$qcirfmt" -c "$work/user/inst2.qcir")
  check "$name: -f: the replaced output keeps its mode, as after a redirection" \
    test "$(stat -c %a "$work/user/inst2.qdimacs")" = 640
  check "$name: -f: only the failing input is reported" \
    test "$err" = "qcirfmt-folder: 3 .qdimacs files skipped: user/inst1.qdimacs, user/inst2.qdimacs, user/sub/inst3.qdimacs
user/inst1.qcir: gate undefined: y
qcirfmt-folder: 1 of 3 files failed"

  printf 'written by hand\n' > "$work/originals/inst1.qcir"
  printf 'written by hand\n' > "$work/originals/inst2.qcir"
  before=$(snapshot "$work/originals")
  run $runner user originals
  check "$name: QCIR-G14 into a folder of originals: status 1" test "$status" -eq 1
  check "$name: QCIR-G14 into a folder of originals: the originals are as they were" \
    test "$(snapshot "$work/originals" | grep -v 'inst3\.qcir')" = "$before"
  check "$name: QCIR-G14 into a folder of originals: the good one is named as existing" \
    grep -qxF 'user/inst2.qcir: originals/inst2.qcir exists, not replaced' <<< "$err"
done

# ---------------------------------------------------------------------------
# A tree of subfolders: mirrored in the output folder, also when the output
# folder lies inside it; files of other kinds counted by kind, with the
# first three named.

tree=$work/tree
mkdir -p "$tree/s1/s2" "$tree/.git" "$tree/empty"
printf '#QCIR-G14\nexists(x)\noutput(x)\n' > "$tree/a.qcir"
printf '#QCIR-G14\nforall(x)\noutput(x)\n' | gzip > "$tree/s1/b.qcir.gz"
printf '#QCIR-G14\nexists(y)\noutput(y)\n' > "$tree/s1/s2/c.qcir"
cp "$tree/a.qcir" "$tree/.git/hidden.qcir"
for i in 1 2 3 4 5; do
  xz -c "$tree/a.qcir" > "$tree/s1/x$i.qcir.xz"
done
cp "$tree/a.qcir" "$tree/s1/s2/UPPER.QCIR"
echo notes > "$tree/README"
expected_skipped="qcirfmt-folder: 1 file without an ending skipped: tree/README
qcirfmt-folder: 1 .QCIR file skipped: tree/s1/s2/UPPER.QCIR
qcirfmt-folder: 5 .qcir.xz files skipped: tree/s1/x1.qcir.xz, tree/s1/x2.qcir.xz, tree/s1/x3.qcir.xz, ..."
expected_tree="a.qdimacs
s1/b.qdimacs
s1/s2/c.qdimacs"
for runner in "${runners[@]}"; do
  name=$(runner_name "$runner")
  rm -rf "$work/tree-out" "$tree/out"
  run $runner -c tree tree-out
  check "$name: tree: status 0" test "$status" -eq 0
  check "$name: tree: the skipped files, by kind" test "$err" = "$expected_skipped"
  check "$name: tree: every input converted into the mirrored subfolder" \
    test "$(files_below "$work/tree-out")" = "$expected_tree"
  for f in a s1/b s1/s2/c; do
    check "$name: tree: $f converts as qcirfmt -c does" \
      cmp -s "$work/tree-out/$f.qdimacs" <(gzip -dcf "$tree/$f".qcir* | "$qcirfmt" -c)
  done
  [ "$status" -eq 0 ] && [ "$err" = "$expected_skipped" ] || show_run

  # QCIR-G14 outputs inside the input folder are not inputs of a later run.
  run $runner tree tree/out
  run $runner tree tree/out
  check "$name: tree into a subfolder of its own: the outputs are not taken as inputs" \
    test "$(files_below "$tree/out")" = "$(sed 's/qdimacs$/qcir/' <<< "$expected_tree")"
  check "$name: tree into a subfolder of its own: a second run names the 3 existing outputs" \
    test "$(grep -c 'exists, not replaced$' <<< "$err")" -eq 3
done

# A folder with nothing to convert: the skipped files are named, and the
# run fails.
mkdir "$work/only-xz"
cp "$tree/s1/x1.qcir.xz" "$work/only-xz/"
run -c only-xz out-only-xz
check "nothing to convert: status 1" test "$status" -eq 1
check "nothing to convert: says so, and what was skipped" test "$err" = "qcirfmt-folder: 1 .qcir.xz file skipped: only-xz/x1.qcir.xz
qcirfmt-folder: no file named *.qcir or *.qcir.gz in only-xz"

# Links that lead to no file: an input among them fails with the message of
# what read it, and another is skipped by its kind, like any file.
mkdir "$work/dangling"
cp "$in/and.qcir" "$work/dangling/"
ln -s nowhere.qcir "$work/dangling/gone.qcir"
ln -s nowhere.gz "$work/dangling/lost.qcir.gz"
ln -s nowhere "$work/dangling/notes.txt"
# runner and flags | the good input's output | the messages on the two links
dangling_cases=(
  "-x -c|and.qdimacs|dangling/gone.qcir: E: Can't read file dangling/gone.qcir
dangling/lost.qcir.gz: E: Can't read file dangling/lost.qcir.gz"
  "-c|and.qdimacs|dangling/gone.qcir: E: Can't read file dangling/gone.qcir
dangling/lost.qcir.gz: E: Can't read file dangling/lost.qcir.gz"
  "-x -r|and.qcir|dangling/gone.qcir: qcirfmt-repair: cannot read dangling/gone.qcir
dangling/lost.qcir.gz: qcirfmt-repair: cannot read dangling/lost.qcir.gz"
)
for c in "${dangling_cases[@]}"; do
  IFS='|' read -r -d '' args output want <<< "$c" || true
  want=${want%$'\n'}
  [ "${args#-x}" != "$args" ] || command -v parallel > /dev/null || continue
  flags=""
  [ "$output" = and.qcir ] || flags=-c
  rm -rf "$work/out-dangling"
  # shellcheck disable=SC2086
  run $args dangling out-dangling
  check "links to no file, $args: status 1" test "$status" -eq 1
  check "links to no file, $args: each input named as failing and counted" test "$err" = "qcirfmt-folder: 1 .txt file skipped: dangling/notes.txt
$want
qcirfmt-folder: 2 of 3 files failed"
  # shellcheck disable=SC2086
  check "links to no file, $args: the good input converts" \
    cmp -s "$work/out-dangling/$output" <("$qcirfmt" $flags "$in/and.qcir")
  [ "$status" -eq 1 ] || show_run
done
# A name with a newline, which the message quotes: the message is named
# once, its newline kept, not read as a line of its own.
mkdir "$work/newline"
ln -s nowhere.qcir "$work/newline/a"$'\n'"b.qcir"
# flags | the message
newline_cases=(
  "-x -c|E: Can't read file newline/a
b.qcir"
  "-x -r|qcirfmt-repair: cannot read newline/a
b.qcir"
)
for c in "${newline_cases[@]}"; do
  IFS='|' read -r -d '' args want <<< "$c" || true
  want=${want%$'\n'}
  # shellcheck disable=SC2086
  run $args newline out-newline
  check "a link to no file with a newline in its name, $args: named once with the message" test "$err" = "newline/a
b.qcir: $want
qcirfmt-folder: 1 of 1 files failed"
done
# A name with a byte above 127 in a message that starts with it: the name
# once, as it is, not again as cat -v shows it.
mkdir "$work/high"
printf '#QCIR-G14\nexists(x)\noutput(g)\ng = and(x)' > "$work/high/"$'\xc3\xa9'".qcir"
run -c high out-high
check "a name with a byte above 127 in a positioned message: named once" test "$err" = "high/"$'\xc3\xa9'".qcir:4:10: syntax error
qcirfmt-folder: 1 of 1 files failed"
[ "$status" -eq 1 ] || show_run

# The folders that a run made and that hold no output, since every input
# of theirs failed, are removed, the output folder too; one that existed
# before the run stays, empty or not.
mkdir -p "$work/allfail/bad/deeper" "$work/allfail/kept"
cp "$in/and.qcir" "$work/allfail/"
cp "$in/undef.qcir" "$work/allfail/bad/"
cp "$in/dot.qcir" "$work/allfail/bad/deeper/"
cp "$in/undef.qcir" "$work/allfail/kept/"
# input folder | output folder | folders made before the run | what is below the output folder after it
# ("-" for no output folder at all)
empty_cases=(
  "allfail|out-allfail||./and.qdimacs"
  "allfail|out-allfail|kept|./and.qdimacs ./kept"
  "allfail|out-allfail|bad/deeper|./and.qdimacs ./bad ./bad/deeper"
  "allfail/bad|out-allfail||-"
  "allfail/bad|out-allfail/made/by/run||-"
)
for runner in "${runners[@]}"; do
  name=$(runner_name "$runner")
  for c in "${empty_cases[@]}"; do
    IFS='|' read -r from into before want <<< "$c"
    what="$name -c $from $into${before:+ with $into/$before made before}"
    rm -rf "$work/out-allfail"
    [ -z "$before" ] || mkdir -p "$work/$into/$before"
    run $runner -c "$from" "$into"
    listed=-
    [ ! -e "$work/$into" ] || listed=$(cd "$work/$into" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')
    check "$what: status 1" test "$status" -eq 1
    check "$what: only the folders that hold an output or were there stay" test "${listed% }" = "$want"
    [ "$want" != - ] ||
      check "$what: the folders above it that the run made are gone too" test ! -e "$work/out-allfail"
  done
done

# ---------------------------------------------------------------------------
# The mode of an output is that of a shell redirection under the caller's
# umask.

mkdir "$work/one"
cp "$in/and.qcir" "$work/one/"
for mask in 022 077 002; do
  for runner in "${runners[@]}"; do
    name=$(runner_name "$runner")
    rm -rf "$work/mode-out" "$work/redirected"
    (umask "$mask" && cd "$work" && "$folder" $runner -c one mode-out && : > redirected)
    check "$name: under umask $mask the output has the mode of a redirection" \
      test "$(stat -c %a "$work/mode-out/and.qdimacs")" = "$(stat -c %a "$work/redirected")"
  done
done

# ---------------------------------------------------------------------------
# Wrong command lines end the run before anything is written.

mkdir "$work/twins" "$work/empty"
printf '#QCIR-G14\noutput(x)\n' > "$work/twins/a.qcir"
gzip -c "$work/twins/a.qcir" > "$work/twins/a.qcir.gz"

ssh_refused="qcirfmt-folder: -S and -L run through GNU parallel, not with -x"
command -v parallel > /dev/null || ssh_refused="qcirfmt-folder: -S and -L need GNU parallel, which is not installed"
usage_line="usage: qcirfmt-folder [-c [-n]] [-f] [-r] [-j JOBS] [-x] [-S SSHLOGIN]... [-L SSHLOGINFILE] [--shard K/N] INPUT_FOLDER OUTPUT_FOLDER"
# arguments | exit status | message
usage_cases=(
  "in in|2|qcirfmt-folder: the QCIR-G14 outputs would replace their inputs: choose another output folder"
  "-c twins out-twins|2|qcirfmt-folder: twins/a.qcir and twins/a.qcir.gz would both be written to out-twins/a.qdimacs"
  "missing out-missing|2|qcirfmt-folder: no folder missing"
  "-j 0 in out-j|2|qcirfmt-folder: -j wants a positive number, not '0'"
  "-q in out-q|2|$usage_line"
  "in|2|$usage_line"
  "-x -S : in out-x|2|$ssh_refused"
  "-L missing-logins in out-l|2|qcirfmt-folder: cannot read the sshlogin file missing-logins"
  "empty out-empty|1|qcirfmt-folder: no file named *.qcir or *.qcir.gz in empty"
  "--shard 0/2 in out-shard|2|qcirfmt-folder: --shard wants K/N with 1 <= K <= N, not '0/2'"
  "--shard 3/2 in out-shard|2|qcirfmt-folder: --shard wants K/N with 1 <= K <= N, not '3/2'"
  "--shard 1/0 in out-shard|2|qcirfmt-folder: --shard wants K/N with 1 <= K <= N, not '1/0'"
  "--shard=2 in out-shard|2|qcirfmt-folder: --shard wants K/N with 1 <= K <= N, not '2'"
  "--shard 1/2/3 in out-shard|2|qcirfmt-folder: --shard wants K/N with 1 <= K <= N, not '1/2/3'"
  "--shard -1/2 in out-shard|2|qcirfmt-folder: --shard wants K/N with 1 <= K <= N, not '-1/2'"
  "--shard 01/2 in out-shard|2|qcirfmt-folder: --shard wants K/N with 1 <= K <= N, not '01/2'"
  "in out-shard --shard 1/2|2|$usage_line"
  "--shard|2|$usage_line"
  "-S : --shard 1/2 in out-shard|2|qcirfmt-folder: --shard cannot go with -S or -L, which run shards of their own"
  "--jobs 2 in out-shard|2|$usage_line"
)
for c in "${usage_cases[@]}"; do
  IFS='|' read -r args want_status want_err <<< "$c"
  # shellcheck disable=SC2086
  run $args
  check "'$args': status $want_status" test "$status" -eq "$want_status"
  check "'$args': says why" test "$err" = "$want_err"
done
# An empty folder name is refused, not taken for the root.
for position in 1 2; do
  names=(in out-noname)
  names[position - 1]=""
  run "${names[@]}"
  check "an empty name as folder $position: status 2" test "$status" -eq 2
  check "an empty name as folder $position: says why" test "$err" = "qcirfmt-folder: a folder's name is empty"
done
check "refused runs make no output folder" \
  test ! -e "$work/out-twins" -a ! -e "$work/out-missing" -a ! -e "$work/out-j" -a ! -e "$work/out-q" \
  -a ! -e "$work/out-x" -a ! -e "$work/out-l" -a ! -e "$work/out-noname" -a ! -e "$work/out-shard"
mkdir "$work/beside"
cp "$in/and.qcir" "$work/beside/"
run -c beside/. beside
check "QDIMACS outputs may go beside their inputs" \
  test "$status" -eq 0 -a "$(ls -A "$work/beside" | tr '\n' ' ')" = "and.qcir and.qdimacs "


# Slashes doubled or at the end of a folder's name change no path: the
# outputs go where the plain names put them, and the input is never one.
# arguments | the output's path below $work
slash_cases=(
  "-f one// .|and.qcir"
  "-c one// out-slash1|out-slash1/and.qdimacs"
  "-c .//one/ out-slash2///|out-slash2/and.qdimacs"
  "-f one/// ./out-slash3//sub/|out-slash3/sub/and.qcir"
)
before=$(snapshot "$work/one")
for c in "${slash_cases[@]}"; do
  IFS='|' read -r args want <<< "$c"
  flags=""
  [ "${want%.qdimacs}" = "$want" ] || flags=-c
  # shellcheck disable=SC2086
  run $args
  check "'$args': status 0" test "$status" -eq 0
  check "'$args': nothing said" test -z "$err"
  check "'$args': the input is as it was" test "$(snapshot "$work/one")" = "$before"
  # shellcheck disable=SC2086
  check "'$args': the output is $want" cmp -s "$work/$want" <("$qcirfmt" $flags "$work/one/and.qcir")
  if [ "$status" -ne 0 ] || [ -n "$err" ]; then show_run; fi
done
rm -f "$work/and.qcir"

# An output that would take the place of an input, by its name in a folder
# reached through a link or as the file that an input's link leads to, ends
# the run before anything is written, -f or not.
mkdir -p "$work/linked/sub" "$work/via-link" "$work/leads/in" "$work/leads/out"
cp "$in/and.qcir" "$work/linked/sub/"
ln -s ../linked/sub "$work/via-link/sub"
cp "$in/and.qcir" "$work/leads/in/"
echo "the user's own file" > "$work/leads/out/and.qcir"
ln -s ../out/and.qcir "$work/leads/in/other.qcir"
ln -s one "$work/one-link"
# arguments | message
replace_cases=(
  "-f linked via-link|qcirfmt-folder: the output via-link/sub/and.qcir would replace the input linked/sub/and.qcir: choose another output folder"
  "linked via-link|qcirfmt-folder: the output via-link/sub/and.qcir would replace the input linked/sub/and.qcir: choose another output folder"
  "-f leads/in leads/out|qcirfmt-folder: the output leads/out/and.qcir would replace the input leads/in/other.qcir: choose another output folder"
  "-f one one-link/|qcirfmt-folder: the QCIR-G14 outputs would replace their inputs: choose another output folder"
  "-f one// one/.|qcirfmt-folder: the QCIR-G14 outputs would replace their inputs: choose another output folder"
  "-f one// one|qcirfmt-folder: the QCIR-G14 outputs would replace their inputs: choose another output folder"
  "-f one one//|qcirfmt-folder: the QCIR-G14 outputs would replace their inputs: choose another output folder"
  "-f .//one// ./one/|qcirfmt-folder: the QCIR-G14 outputs would replace their inputs: choose another output folder"
  "-f --shard 1/1 one// one-link//|qcirfmt-folder: the QCIR-G14 outputs would replace their inputs: choose another output folder"
)
# Every file of the folders above, links not followed.
replace_snapshot() {
  local f
  for f in linked via-link leads one one-link; do
    echo "$f:"
    snapshot "$work/$f"
  done
}
for c in "${replace_cases[@]}"; do
  IFS='|' read -r args want_err <<< "$c"
  before=$(replace_snapshot)
  # shellcheck disable=SC2086
  run $args
  check "'$args': status 2" test "$status" -eq 2
  check "'$args': says which input" test "$err" = "$want_err"
  check "'$args': nothing written" test "$(replace_snapshot)" = "$before"
done
# ---------------------------------------------------------------------------
# --shard K/N: the shards of a tree, run one after another into one output
# folder or each into its own, convert every input exactly once, as a
# whole run does; the first alone counts the skipped files, each names its
# own failures and sums up its own share, and a share that is empty (more
# shards than inputs) converts nothing and succeeds.

rm -rf "$work/whole"
added=()
run -c in whole
whole_files=$(files_below "$work/whole")
whole_failures=$(grep '^in/' <<< "$err" | LC_ALL=C sort)
for n in 1 2 3 12; do
  rm -rf "$work/sharded" "$work"/shard-*
  failures_named="" statuses="" separate_files=""
  for k in $(seq "$n"); do
    before_shard=$(files_below "$work/sharded" 2> /dev/null || true)
    run --shard "$k/$n" -c in sharded
    added[k]=$(comm -13 <(echo "$before_shard") <(files_below "$work/sharded" 2> /dev/null || true))
    failures_named+=$(grep '^in/' <<< "$err" || true)$'\n'
    statuses+=" $status"
    if [ "$k" -eq 1 ]; then
      check "--shard 1/$n: counts the skipped files" grep -qxF "qcirfmt-folder: 1 .txt file skipped: in/notes.txt" <<< "$err"
    else
      check "--shard $k/$n: leaves the skipped files to the first shard" test "${err/skipped/}" = "$err"
    fi
    shard_failures=$(grep -c '^in/' <<< "$err" || true)
    if [ "$shard_failures" -gt 0 ]; then
      check "--shard $k/$n: sums up its own share" \
        grep -Eqx "qcirfmt-folder: $shard_failures of [0-9]+ files failed" <<< "$err"
    else
      check "--shard $k/$n: a share without failures succeeds" test "$status" -eq 0
    fi
    run --shard "$k/$n" -c in "shard-$k"
    shard_files=$(files_below "$work/shard-$k" 2> /dev/null || true)
    separate_files+=$shard_files$'\n'
    check "--shard $k/$n: the same share in another round" test "$shard_files" = "${added[k]}"
  done
  check "--shard K/$n: together every output of a whole run, and only those" \
    test "$(files_below "$work/sharded")" = "$whole_files"
  check "--shard K/$n: each input converted by one shard alone" \
    test "$(grep -v '^$' <<< "$separate_files" | LC_ALL=C sort)" = "$whole_files"
  check "--shard K/$n: each failure named by one shard alone" \
    test "$(grep -v '^$' <<< "$failures_named" | LC_ALL=C sort)" = "$whole_failures"
  while IFS= read -r f; do
    check "--shard K/$n: $f as a whole run writes it" cmp -s "$work/sharded/$f" "$work/whole/$f"
  done <<< "$whole_files"
  [ "$n" -ne 12 ] || check "--shard K/12: the empty shares succeed" grep -Eq '( 0.*){4}' <<< "$statuses"
done

# The shards at once, into one output folder whose subfolders one shard
# may remove as empty (every input of its own there failed) while another
# writes there: each makes the folder again, and together they still write
# what a whole run writes.
rm -rf "$work/at-once" "$work/at-once-whole"
mkdir -p "$work/at-once-in"
for i in $(seq 1 8); do
  mkdir -p "$work/at-once-in/s$i"
  for j in 1 2 3; do
    cp "$in/and.qcir" "$work/at-once-in/s$i/good$j.qcir"
    cp "$in/undef.qcir" "$work/at-once-in/s$i/bad$j.qcir"
  done
done
run -c at-once-in at-once-whole
for round in 1 2 3; do
  rm -rf "$work/at-once"
  pids=()
  for k in 1 2 3 4; do
    (cd "$work" && exec "$folder" -j 2 --shard "$k/4" -c at-once-in at-once) > /dev/null 2>&1 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || true; done
  check "--shard K/4 at once, round $round: together what a whole run writes" \
    test "$(files_below "$work/at-once")" = "$(files_below "$work/at-once-whole")"
  check "--shard K/4 at once, round $round: no empty folder left" \
    test -z "$(find "$work/at-once" -mindepth 1 -type d -empty)"
done

# ---------------------------------------------------------------------------
# The progress line, on a terminal only, cleared before the report.

if command -v script > /dev/null; then
  rm -rf "$work/out-bar"
  (cd "$work" && script -qec "'$folder' -c in out-bar" /dev/null) > "$work/tty" 2>&1 || true
  tty_text=$(cat "$work/tty")
  check "progress line on a terminal" grep -q 'qcirfmt-folder: 9 of 9 files, .* 5 failed' "$work/tty"
  after_progress=${tty_text##*$'\e[K'}
  check "progress line cleared before the report" test "${after_progress//$'\r'/}" = "$expected_err_cnf"
  run -c in out-bar-off
  check "no progress line off a terminal" test "$err" = "$expected_err_cnf"
  rm -rf "$work/out-bar-dev-null"
  (cd "$work" && "$folder" -c one out-bar-dev-null 2> /dev/null > "$work/out")
  check "no progress line on standard output" test ! -s "$work/out"
else
  echo "script is not installed: the progress line is not tried on a terminal"
fi

# ---------------------------------------------------------------------------
# An output folder that cannot be made or written: one line, before any
# conversion. Root writes into any folder, so there the read-only folders
# are tried by the user nobody, through setpriv.

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  if command -v setpriv > /dev/null; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
    chmod 755 "$work"
  else
    as_user=(skip)
  fi
fi
if [ "${as_user[0]:-}" = skip ]; then
  echo "running as root without setpriv: the read-only output folders are skipped"
else
  mkdir -p "$work/ro" "$work/ro-sub/sub" "$work/one-sub/sub"
  chmod -R a+rX "$work/in" "$work/one"
  cp "$in/and.qcir" "$work/one-sub/"
  cp "$in/and.qcir" "$work/one-sub/sub/"
  chmod -R a+rX "$work/one-sub"
  chmod 777 "$work/ro-sub"
  chmod 555 "$work/ro" "$work/ro-sub/sub"
  # input folder | output folder | message
  readonly_cases=(
    "in|ro|qcirfmt-folder: cannot write in the output folder ro"
    "one-sub|ro-sub|qcirfmt-folder: cannot write in the output folder ro-sub/sub"
  )
  for c in "${readonly_cases[@]}"; do
    IFS='|' read -r from into want <<< "$c"
    status=0
    (cd "$work" && "${as_user[@]}" "$folder" -c "$from" "$into") > "$work/out" 2> "$work/err" || status=$?
    check "read-only output folder $into: status 1" test "$status" -eq 1
    check "read-only output folder $into: one line says so" test "$(cat "$work/err")" = "$want"
    check "read-only output folder $into: nothing written" test -z "$(files_below "$work/$into")"
  done
  # A subfolder that cannot be listed is named, and fails the run; the
  # rest converts.
  mkdir -p "$work/closed/locked"
  cp "$in/and.qcir" "$work/closed/"
  cp "$in/and.qcir" "$work/closed/locked/"
  chmod -R a+rX "$work/closed"
  chmod 000 "$work/closed/locked"
  status=0
  (cd "$work" && "${as_user[@]}" "$folder" -c closed ro-sub/closed-out) > "$work/out" 2> "$work/err" || status=$?
  check "a subfolder that cannot be listed: status 1" test "$status" -eq 1
  check "a subfolder that cannot be listed: named" \
    test "$(cat "$work/err")" = "qcirfmt-folder: cannot list the folder closed/locked: Permission denied"
  check "a subfolder that cannot be listed: the rest converts" test "$(files_below "$work/ro-sub/closed-out")" = and.qdimacs
  chmod 755 "$work/closed/locked"
fi
# A subfolder whose path is longer than the system takes cannot be listed
# either: it is named, and fails the run; the rest converts.
long_name=$(printf 'x%.0s' {1..200})
(mkdir "$work/deep" && cd "$work/deep" && for _ in {1..25}; do mkdir "$long_name" && cd "$long_name"; done &&
  cp "$in/and.qcir" .)
cp "$in/and.qcir" "$work/deep/"
deep_folder=deep
while [ "${#deep_folder}" -lt 4096 ]; do deep_folder=$deep_folder/$long_name; done
run -c deep deep-out
check "a subfolder too deep to list: status 1" test "$status" -eq 1
check "a subfolder too deep to list: named" \
  test "$err" = "qcirfmt-folder: cannot list the folder $deep_folder: File name too long"
check "a subfolder too deep to list: the rest converts" test "$(files_below "$work/deep-out")" = and.qdimacs
echo "a file" > "$work/a-file"
# output folder | message
unmade_cases=(
  "a-file/out|qcirfmt-folder: cannot make the output folder a-file/out: Not a directory"
  "a-file|qcirfmt-folder: cannot make the output folder a-file: File exists"
)
for c in "${unmade_cases[@]}"; do
  IFS='|' read -r into want <<< "$c"
  run -c in "$into"
  check "output folder $into that cannot be made: status 1" test "$status" -eq 1
  check "output folder $into that cannot be made: one line says so" test "$err" = "$want"
done
check "the file in the way of an output folder is left as it was" test "$(cat "$work/a-file")" = "a file"

# ---------------------------------------------------------------------------
# A full output disk: every input fails, and each is named with the reason
# that qcirfmt or qcirfmt-repair gave, since the reports are kept in the
# temporary folder, which the run leaves as it was. The disk is a small
# tmpfs, filled up; skipped where mounting one is not allowed.

mkdir "$work/full" "$work/tmp" "$work/fill" "$work/fill/sub"
if mount -t tmpfs -o size=64k qcirfmt-test "$work/full" 2> /dev/null; then
  mounted=$work/full
  cat /dev/zero > "$work/full/filler" 2> /dev/null || true
  cp "$in/and.qcir" "$in/crlf.qcir" "$in/undef.qcir" "$work/fill/"
  cp "$in/xor.qcir.gz" "$work/fill/sub/"
  no_space="E: Can't write to standard output: No space left on device"
  full_for_cnf="fill/and.qcir: $no_space
fill/crlf.qcir: Unrecognized token ^M
fill/sub/xor.qcir.gz: $no_space
fill/undef.qcir: gate undefined: y
qcirfmt-folder: 4 of 4 files failed"
  # runner and flags | messages
  full_cases=(
    "-x -c|$full_for_cnf"
    "-c|$full_for_cnf"
    "-S : -c|$full_for_cnf"
    "-x -r -c|fill/and.qcir: $no_space
fill/crlf.qcir: removed the carriage return at the end of 1 line
fill/crlf.qcir: $no_space
fill/sub/xor.qcir.gz: $no_space
fill/undef.qcir: gate undefined: y
qcirfmt-folder: 4 of 4 files failed"
    "-S : -r -c|fill/and.qcir: $no_space
fill/crlf.qcir: removed the carriage return at the end of 1 line
fill/crlf.qcir: $no_space
fill/sub/xor.qcir.gz: $no_space
fill/undef.qcir: gate undefined: y
qcirfmt-folder: 4 of 4 files failed"
  )
  for c in "${full_cases[@]}"; do
    IFS='|' read -r -d '' args want <<< "$c" || true
    want=${want%$'\n'}
    [ "${args#-x}" != "$args" ] || command -v parallel > /dev/null || continue
    rm -rf "$work/full/out"
    status=0
    # shellcheck disable=SC2086
    (cd "$work" && TMPDIR=$work/tmp "$folder" $args fill full/out) > "$work/out" 2> "$work/err" || status=$?
    err=$(cat "$work/err")
    check "full output disk, $args: status 1" test "$status" -eq 1
    check "full output disk, $args: every input named with its reason" test "$err" = "$want"
    check "full output disk, $args: no file left on it" test "$(files_below "$work/full")" = filler
    check "full output disk, $args: the temporary folder as it was" test -z "$(ls -A "$work/tmp")"
    [ "$err" = "$want" ] || show_run
  done
  umount "$work/full"
  mounted=""
else
  echo "mounting a tmpfs is not allowed here: the full output disk is skipped"
fi

# ---------------------------------------------------------------------------
# Interrupts, sent while large generated files convert, one at a time: the
# run stops, leaves no temporary file, reports what it did, and ends by the
# signal, so that a shell loop around it stops too. The runs start in a
# process group of their own, as from an interactive shell: a background
# job of a script would ignore SIGINT.

mkdir "$work/big"
awk 'BEGIN {
  print "#QCIR-G14"
  printf "exists(x1"
  for (i = 2; i <= 1000; i++) printf ", x%d", i
  print ")"
  print "output(g1500000)"
  print "g1 = and(x1, x2)"
  for (i = 2; i <= 1500000; i++)
    printf "g%d = %s(g%d, x%d, -x%d)\n", i, (i % 2 ? "and" : "or"), i - 1, i % 1000 + 1, (i * 7) % 1000 + 1
}' > "$work/big/big1.qcir"
for i in 2 3 4; do
  ln -s big1.qcir "$work/big/big$i.qcir"
done

# Waits until a conversion writes into a temporary file of the folder $1.
await_temporary_file() {
  local i
  for i in $(seq 600); do
    [ -z "$(find "$1" -name '.big*' -type f 2> /dev/null)" ] || return 0
    sleep 0.05
  done
  echo "no conversion started within 30 seconds"
  return 1
}

# worker threads | signal | exit status
signal_cases=(
  "1|INT|130"
  "1|HUP|129"
  "1|TERM|143"
  "2|INT|130"
  "2|HUP|129"
  "2|TERM|143"
)
for c in "${signal_cases[@]}"; do
  IFS='|' read -r jobs sig want <<< "$c"
  what="-j $jobs SIG$sig"
  rm -rf "$work/big-out"
  set -m
  (cd "$work" && exec "$folder" -j "$jobs" -c big big-out) > "$work/out" 2> "$work/err" &
  pid=$!
  set +m
  await_temporary_file "$work/big-out" || true
  # The output is written under a hidden name beside it: the output's name,
  # the run's tag and a tag of the file's own.
  temporaries=$(find "$work/big-out" -name '.*' -printf '%f\n' 2> /dev/null || true)
  check "$what: each output written under a hidden temporary name beside it" \
    test -n "$temporaries" -a -z "$(grep -Evx '\.big[1-4]\.qdimacs\.[A-Za-z0-9]{6}\.[A-Za-z0-9]{6}' <<< "$temporaries")"
  kill -s "$sig" "$pid"
  status=0
  # The braces take the shell's note on a job ended by a signal.
  { wait "$pid" || status=$?; } 2> /dev/null
  check "$what: ends with status $want" test "$status" -eq "$want"
  check "$what: no temporary file left" test -z "$(find "$work/big-out" -name '.*' 2> /dev/null)"
  # At most one stopped per thread, and the last of the four not finished:
  # together with those not started one at least; every file counted once.
  summary=$(grep -Ex "qcirfmt-folder: stopped by SIG$sig: [0-4] of 4 files converted, 0 failed, [0-4] stopped, [0-4] not started" \
    "$work/err" || true)
  read -r converted stopped not_started < <(sed -E 's/.*: ([0-4]) of 4 files converted, 0 failed, ([0-4]) stopped, ([0-4]) not started/\1 \2 \3/' \
    <<< "${summary:-x: 9 of 4 files converted, 0 failed, 9 stopped, 9 not started}")
  check "$what: says what it did and did not" \
    test "$((converted + stopped + not_started))" -eq 4 -a "$stopped" -le "$jobs" -a "$((stopped + not_started))" -ge 1
  check "$what: the report is its last line alone" test "$(cat "$work/err")" = "$summary"
  for f in "$work"/big-out/*.qdimacs; do
    [ -e "$f" ] || continue
    check "$what: a finished output is whole" cmp -s "$f" <("$qcirfmt" -c "$work/big/big1.qcir")
  done
  [ "$status" -eq "$want" ] || show_run
done

# Through GNU parallel (-S : runs the shards on this machine), a signal
# stops the shards too: nothing of theirs goes on after the run has ended.
if command -v parallel > /dev/null; then
  for sig in INT TERM; do
    want=$((128 + $(kill -l "$sig")))
    what="-S : SIG$sig"
    rm -rf "$work/big-out"
    set -m
    (cd "$work" && exec "$folder" -S : -j 1 -c big big-out) > "$work/out" 2> "$work/err" &
    pid=$!
    set +m
    await_temporary_file "$work/big-out" || true
    kill -s "$sig" "$pid"
    status=0
    { wait "$pid" || status=$?; } 2> /dev/null
    check "$what: ends with status $want" test "$status" -eq "$want"
    check "$what: says what it did and did not" \
      grep -Eqx "qcirfmt-folder: stopped by SIG$sig: [0-3] of 4 files converted, 0 failed, [0-4] stopped, [0-4] not started" "$work/err"
    check "$what: no temporary file left" test -z "$(find "$work/big-out" -name '.*' 2> /dev/null)"
    before_stop=$(files_below "$work/big-out" 2> /dev/null || true)
    sleep 2
    check "$what: no shard goes on" test "$(files_below "$work/big-out" 2> /dev/null || true)" = "$before_stop"
    [ "$status" -eq "$want" ] || show_run
  done
fi

# Ctrl-C reaches every process of the terminal's foreground group: here a
# loop of two runs, which must not go on to the second.
rm -rf "$work/big-out" "$work/big-out2"
set -m
(cd "$work" && exec bash -c 'for o in big-out big-out2; do "$1" -j 1 -c big "$o"; echo "after $o"; done' loop "$folder") \
  > "$work/out" 2> "$work/err" &
pid=$!
set +m
await_temporary_file "$work/big-out" || true
kill -s INT -- "-$pid"
status=0
wait "$pid" || status=$?
check "Ctrl-C on a loop of runs: the loop ends with status 130" test "$status" -eq 130
check "Ctrl-C on a loop of runs: the loop does not go on" test ! -e "$work/big-out2" -a ! -s "$work/out"
rm -rf "$work/big" "$work/big-out"

# A signal before the conversions, while the inputs are listed or the output
# folders made, ends the run by that signal too, with one line that says
# nothing was converted, no output folder left and nothing of the run's own
# in the temporary folder.
# The program holds in the phase named by QCIRFMT_FOLDER_HOLD, after
# creating QCIRFMT_FOLDER_HOLD_FILE, until a signal comes: it stands for a
# slow file system. The signal goes to the whole process group, as Ctrl-C
# or a batch system's kill sends it.
mkdir "$work/hang"
# Waits until the run holds.
await_stand_in() {
  local i
  for i in $(seq 600); do
    [ ! -e "$work/hang/started" ] || return 0
    sleep 0.05
  done
  echo "the run did not hold within 30 seconds"
  return 1
}
# the phase that holds | signal | exit status
early_signal_cases=(
  "listing|INT|130"
  "listing|TERM|143"
  "listing|HUP|129"
  "folders|INT|130"
  "folders|TERM|143"
  "folders|HUP|129"
)
for c in "${early_signal_cases[@]}"; do
  IFS='|' read -r phase sig want <<< "$c"
  what="SIG$sig while the run is in its $phase"
  rm -rf "$work/hang-out" "$work/hang/started"
  set -m
  (cd "$work" && QCIRFMT_FOLDER_HOLD=$phase QCIRFMT_FOLDER_HOLD_FILE=$work/hang/started TMPDIR=$work/tmp \
    exec "$folder" -c in hang-out/sub) > "$work/out" 2> "$work/err" &
  pid=$!
  set +m
  await_stand_in || true
  [ "$phase" != folders ] || check "$what: the run made its output folder" test -d "$work/hang-out/sub"
  kill -s "$sig" -- "-$pid"
  status=0
  { wait "$pid" || status=$?; } 2> /dev/null
  check "$what: ends with status $want" test "$status" -eq "$want"
  if [ "$phase" = listing ]; then
    want_err="qcirfmt-folder: stopped by SIG$sig while listing the inputs: no file converted"
  else
    want_err="qcirfmt-folder: 1 .txt file skipped: in/notes.txt
qcirfmt-folder: stopped by SIG$sig: 0 of 9 files converted, 0 failed, 0 stopped, 9 not started"
  fi
  check "$what: says that nothing was converted" test "$(cat "$work/err")" = "$want_err"
  check "$what: no output folder left" test ! -e "$work/hang-out"
  check "$what: the temporary folder as it was" test -z "$(ls -A "$work/tmp")"
  [ "$status" -eq "$want" ] || show_run
done
rm -rf "$work/hang-out" "$work/hang/started"
set -m
(cd "$work" && QCIRFMT_FOLDER_HOLD=folders QCIRFMT_FOLDER_HOLD_FILE=$work/hang/started \
  exec bash -c 'for o in hang-out hang-out2; do "$1" -c one "$o"; echo "after $o"; done' loop "$folder") \
  > "$work/out" 2> "$work/err" &
pid=$!
set +m
await_stand_in || true
kill -s INT -- "-$pid"
status=0
wait "$pid" || status=$?
check "Ctrl-C on a loop of runs while a folder is made: the loop ends with status 130" test "$status" -eq 130
check "Ctrl-C on a loop of runs while a folder is made: the loop does not go on" test ! -s "$work/out"

# ---------------------------------------------------------------------------
# qcirfmt-repair: each fault alone, some together, and files it must leave
# as they are. Each faulty fixture is rejected by qcirfmt as it is and
# accepted after the repair; the repaired text and the lines on standard
# error are given in full ("-" is standard input). Lines keep their numbers
# unless a header is added. The fixtures are in repair_cases.txt, which the
# library's repairing reads are held to as well.
repair_cases=()
unchanged_cases=()
accepted_cases=()
# The line is split by hand: read would drop the "|" that ends an empty input.
while IFS= read -r line; do
  kind=${line%%|*} rest=${line#*|}
  case $kind in
    rejected) repair_cases+=("$rest") ;;
    unchanged) unchanged_cases+=("$rest") ;;
    accepted) accepted_cases+=("$rest") ;;
  esac
done < "$(dirname "$0")/repair_cases.txt"
for c in "${repair_cases[@]}"; do
  IFS='|' read -r name input want want_err <<< "$c"
  # shellcheck disable=SC2059 # the fixtures are printf formats
  want_err=$(printf -- "$want_err")
  # shellcheck disable=SC2059 # the fixtures are printf formats
  printf "$input" > "$work/faulty.qcir"
  # shellcheck disable=SC2059
  printf "$want" > "$work/want.qcir"
  status=0
  "$repair" < "$work/faulty.qcir" > "$work/repaired.qcir" 2> "$work/err" || status=$?
  check "repair of $name: status 0" test "$status" -eq 0
  check "repair of $name: the repaired text" cmp -s "$work/repaired.qcir" "$work/want.qcir"
  check "repair of $name: one line for each kind of change" test "$(cat "$work/err")" = "$want_err"
  check "repair of $name: qcirfmt rejects the fixture" bash -c '! "$1" -c "$2" > /dev/null 2>&1' - "$qcirfmt" "$work/faulty.qcir"
  check "repair of $name: qcirfmt accepts the repaired text" "$qcirfmt" -c "$work/repaired.qcir" > /dev/null
  if ! cmp -s "$work/repaired.qcir" "$work/want.qcir" || [ "$(cat "$work/err")" != "$want_err" ]; then
    echo "  repaired:"; cat -A "$work/repaired.qcir" | sed 's/^/  | /'
    echo "  messages:"; sed 's/^/  | /' "$work/err"
  fi
done

# The repairs compose: every combination of the seven faults, made in a
# good file, is mended so that it converts as the good file does, with its
# header indented or not.
printf '#QCIR-G14\nexists(x, y)\noutput(g)\ng = and(x, h)\nh = or(-x, y)\n' > "$work/base.qcir"
"$qcirfmt" -c "$work/base.qcir" > "$work/base.qdimacs"
# Writes the base file with the faults of the bits of $1: 1 carriage
# returns, 2 a comment line before the header, 4 the header #QCIR-14, 8 no
# header, 16 # tails, 32 no final newline, 64 a repeated definition; the
# header after the blanks $2.
faulty_text() {
  local bits=$1 text="" line header='#QCIR-G14'
  (( bits & 4 )) && header='#QCIR-14'
  header=$2$header
  (( bits & 2 )) && text+=$'# r SAT\n'
  (( bits & 8 )) || text+=$header$'\n'
  for line in 'exists(x, y)' 'output(g)' 'g = and(x, h)' 'h = or(-x, y)'; do
    (( bits & 16 )) && line+=' # note'
    text+=$line$'\n'
  done
  (( bits & 64 )) && text+=$'h = or( -x,y )\n'
  (( bits & 1 )) && text=${text//$'\n'/$'\r\n'}
  (( bits & 32 )) && text=${text%$'\n'}
  printf '%s' "$text"
}
composed_failures=""
accepted_unrepaired=""
for indent in "" $' \t'; do
  for bits in $(seq 1 127); do
    faulty_text "$bits" "$indent" > "$work/combined.qcir"
    if "$qcirfmt" -c "$work/combined.qcir" > /dev/null 2>&1; then
      accepted_unrepaired+=" ${indent:+indented }$bits"
    fi
    if ! "$repair" "$work/combined.qcir" 2> /dev/null | "$qcirfmt" -c | cmp -s - "$work/base.qdimacs"; then
      composed_failures+=" ${indent:+indented }$bits"
    fi
  done
done
check "qcirfmt rejects every combination of the faults" test -z "$accepted_unrepaired"
check "repair of every combination of the faults converts as the good file" test -z "$composed_failures"
[ -z "$composed_failures" ] || echo "  combinations that fail:$composed_failures"

# Texts that need no repair come out byte for byte, with no message; a
# conflicting definition is left for qcirfmt to report; so is a file without
# a statement.
for c in "${unchanged_cases[@]}"; do
  name=${c%%|*}
  # shellcheck disable=SC2059
  printf "${c#*|}" > "$work/clean.qcir"
  status=0
  "$repair" "$work/clean.qcir" > "$work/repaired.qcir" 2> "$work/err" || status=$?
  check "repair of $name: status 0" test "$status" -eq 0
  check "repair of $name: the text is unchanged" cmp -s "$work/clean.qcir" "$work/repaired.qcir"
  check "repair of $name: no message" test ! -s "$work/err"
done
check "repair leaves a conflicting definition to qcirfmt" \
  test "$(printf '#QCIR-G14\nexists(x)\noutput(g)\ng = and(x)\ng = or(x)\n' | "$repair" | "$qcirfmt" 2>&1)" \
  = "-:5:9: gate redefinition 'g'"

# A repair never turns a file that qcirfmt accepts into one it rejects:
# such a file, repaired or not, converts to the same QDIMACS. qcirfmt skips
# blanks before the header on the first line, and takes anything after # at
# the start of a line as a comment, up to the newline or the end.
for c in "${accepted_cases[@]}"; do
  name=${c%%|*}
  # shellcheck disable=SC2059
  printf "${c#*|}" > "$work/accepted.qcir"
  check "$name: qcirfmt accepts the fixture" \
    bash -c '"$1" -c "$2" > "$3"' - "$qcirfmt" "$work/accepted.qcir" "$work/accepted.qdimacs"
  check "$name: the repaired text converts as the file does" \
    cmp -s "$work/accepted.qdimacs" <("$repair" "$work/accepted.qcir" 2> /dev/null | "$qcirfmt" -c 2> /dev/null)
done

# A compressed file that cannot be read whole fails with a message that
# names it and says nothing of repairs, of which there are none to speak of.
printf '#QCIR-G14\nexists(x)\noutput(g)\ng = and(x)\n' > "$work/long.qcir"
for i in $(seq 200); do echo "g$i = and(x)"; done >> "$work/long.qcir"
gzip -c "$work/long.qcir" > "$work/long.qcir.gz"
size=$(stat -c %s "$work/long.qcir.gz")
# name | how many bytes of long.qcir.gz it keeps
broken_gz_cases=(
  "cut in its data|$((size - 12))"
  "cut after its header|20"
)
for c in "${broken_gz_cases[@]}"; do
  IFS='|' read -r name keep <<< "$c"
  head -c "$keep" "$work/long.qcir.gz" > "$work/broken.qcir.gz"
  status=0
  "$repair" "$work/broken.qcir.gz" > /dev/null 2> "$work/err" || status=$?
  check "repair of a .gz $name: status 1" test "$status" -eq 1
  check "repair of a .gz $name: says that it cannot read the file, and nothing else" \
    test "$(cat "$work/err")" = "qcirfmt-repair: cannot read $work/broken.qcir.gz"
done
mkdir "$work/broken"
head -c $((size - 12)) "$work/long.qcir.gz" > "$work/broken/cut.qcir.gz"
for runner in "${runners[@]}"; do
  name=$(runner_name "$runner")
  rm -rf "$work/out-broken"
  run $runner -r -c broken out-broken
  check "$name -r: a cut .gz fails with the repair's message alone" test "$err" = "broken/cut.qcir.gz: qcirfmt-repair: cannot read broken/cut.qcir.gz
qcirfmt-folder: 1 of 1 files failed"
  [ "$status" -eq 1 ] || show_run
done

# A named file, plain or compressed, is named in the messages; a line that
# qcirfmt reports keeps its number in the repaired text.
printf '#QCIR-G14\r\nexists(x)\r\noutput(g)\r\ng = and(x, y)\r\n' | gzip > "$work/crlf.qcir.gz"
status=0
"$repair" "$work/crlf.qcir.gz" > "$work/repaired.qcir" 2> "$work/err" || status=$?
check "repair of a compressed file: status 0" test "$status" -eq 0
check "repair of a compressed file: named in the message" \
  test "$(cat "$work/err")" = "$work/crlf.qcir.gz: removed the carriage return at the end of 4 lines"
check "repair of a compressed file: unpacked and repaired" \
  test "$(cat "$work/repaired.qcir")" = $'#QCIR-G14\nexists(x)\noutput(g)\ng = and(x, y)'
printf '# r UNSAT\n#QCIR-G14\nexists(x)\noutput(g)\ng = and(x) # first\ng = and(x, z)\n' > "$work/positions.qcir"
check "a message on the repaired text points at the line of the file" \
  test "$("$repair" "$work/positions.qcir" 2> /dev/null | "$qcirfmt" 2>&1)" = "-:6:13: gate redefinition 'g'"
# command | exit status | message
repair_usage_cases=(
  "missing.qcir|1|qcirfmt-repair: cannot read missing.qcir"
  "-q|2|usage: qcirfmt-repair [FILE]"
  "a b|2|usage: qcirfmt-repair [FILE]"
)
for c in "${repair_usage_cases[@]}"; do
  IFS='|' read -r args want_status want_err <<< "$c"
  status=0
  # shellcheck disable=SC2086
  (cd "$work" && "$repair" $args) > "$work/out" 2> "$work/err" || status=$?
  check "qcirfmt-repair $args: status $want_status" test "$status" -eq "$want_status"
  check "qcirfmt-repair $args: says why" test "$(cat "$work/err")" = "$want_err"
  check "qcirfmt-repair $args: writes nothing" test ! -s "$work/out"
done

# qcirfmt-folder -r: the faulty files of the input folder convert, the
# repairs are named, and what the repair cannot mend still fails with
# qcirfmt's message at the line of the file.
for runner in "${runners[@]}"; do
  name=$(runner_name "$runner")
  rm -rf "$work/out-repaired"
  run $runner -r -c in out-repaired
  check "$name -r: status 1 for the faults that no repair mends" test "$status" -eq 1
  check "$name -r: the repairs and the failures, in the order of the inputs" test "$err" = "qcirfmt-folder: 1 .txt file skipped: in/notes.txt
in/crlf.qcir: removed the carriage return at the end of 1 line
in/dot.qcir: Unrecognized token .
in/noeol.qcir: added the missing newline at the end
in/prenex.qcir: non-prenex not supportedg
in/undef.qcir: gate undefined: y
qcirfmt-folder: 3 of 9 files failed"
  for f in crlf noeol; do
    check "$name -r: $f.qcir converts as its repaired text does" \
      cmp -s "$work/out-repaired/$f.qdimacs" <("$repair" "$in/$f.qcir" 2> /dev/null | "$qcirfmt" -c)
  done
  check "$name -r: a compressed input converts" \
    cmp -s "$work/out-repaired/xor.qdimacs" <("$qcirfmt" -c "$in/xor.qcir.gz")
  [ "$status" -eq 1 ] || show_run
done
mkdir "$work/badline"
printf '# r SAT\r\n#QCIR-G14\r\nexists(x)\r\noutput(g)\r\ng = and(x, y\r\n' > "$work/badline/b.qcir"
run -r -c badline out-badline
check "-r: qcirfmt's message names the input and its line" test "$err" = "badline/b.qcir: removed the carriage return at the end of 5 lines
badline/b.qcir: moved 1 line from before the header to after it
badline/b.qcir:6:0: syntax error
qcirfmt-folder: 1 of 1 files failed"

[ "$failures" -eq 0 ]
