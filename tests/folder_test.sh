#!/usr/bin/env bash
# qcirfmt-folder against the program it runs:
#
#   folder_test.sh QCIRFMT SCRIPT
#
# The script is copied beside QCIRFMT (or beside a stand-in that fails in a
# chosen way) in a temporary folder, as an installation puts them. Every
# output it writes must equal what QCIRFMT prints for that input, every
# failing input must be named with its message and leave no file, and the
# exit status must say whether anything failed. Runs through xargs always
# and through GNU parallel when it is installed.
set -euo pipefail
source "$(dirname "$0")/checks.sh"
qcirfmt=$(realpath "$1")
script=$(realpath "$2")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$qcirfmt" "$work/bin/qcirfmt"
cp "$script" "$work/bin/qcirfmt-folder"
folder=$work/bin/qcirfmt-folder

# Runs the script in $work with the given arguments; sets out, err, status.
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
# Files that are not inputs.
printf '#QCIR-G14\noutput(x)\n' > "$in/notes.txt"
mkdir "$in/sub.qcir" "$in/sub"
printf '#QCIR-G14\noutput(x)\n' > "$in/sub/deep.qcir"

good=("-a name with blanks.qcir" and.qcir xor.qcir.gz)

# Expected messages, in name order, for each mode; ^M is the carriage return
# as cat -v shows it. The quantified gate fails in QDIMACS modes only.
expected_err_qcir="in/crlf.qcir: Unrecognized token ^M
in/dot.qcir: Unrecognized token .
in/noeol.qcir:4:10: syntax error
in/undef.qcir: gate undefined: y
qcirfmt-folder: 4 of 8 files failed"
expected_err_cnf="in/crlf.qcir: Unrecognized token ^M
in/dot.qcir: Unrecognized token .
in/noeol.qcir:4:10: syntax error
in/prenex.qcir: non-prenex not supportedg
in/undef.qcir: gate undefined: y
qcirfmt-folder: 5 of 8 files failed"

# Checks one run over $in into the folder $1 with the flags $2 (-c, -cn or
# nothing) and the output ending $3; $4 is the list of good inputs of this mode.
check_conversion() {
  local into=$1 flags=$2 ending=$3 expected_err=$4 runner=$5
  shift 5
  local what="$runner ${flags:-(QCIR-G14)}"
  local ok_inputs=("$@") f name stem listed expected_list=""
  for f in "${ok_inputs[@]}"; do
    name=${f%.gz}
    expected_list+="${name%.qcir}.$ending"$'\n'
  done
  expected_list=$(sort <<< "${expected_list%$'\n'}")
  listed=$(ls -A "$into" | sort) || true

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

runners=(-x)
if command -v parallel > /dev/null; then
  runners+=("")
else
  echo "parallel is not installed: the runs through it are skipped"
fi

good_cnf=("${good[@]}")
good_qcir=("${good[@]}" prenex.qcir)
for runner in "${runners[@]}"; do
  name=${runner:+xargs}
  name=${name:-parallel}
  run $runner in out-qcir
  check_conversion "$work/out-qcir" "" qcir "$expected_err_qcir" "$name" "${good_qcir[@]}"
  run $runner -c in out-cnf
  check_conversion "$work/out-cnf" -c qdimacs "$expected_err_cnf" "$name" "${good_cnf[@]}"
  run $runner -c -n -j 1 in out-neg
  check_conversion "$work/out-neg" "-c -n" qdimacs "$expected_err_cnf" "$name" "${good_cnf[@]}"
done

# ---------------------------------------------------------------------------
# An output left by an earlier run goes when its input now fails, and a good
# one is replaced.

mkdir "$work/stale"
echo old > "$work/stale/undef.qdimacs"
echo old > "$work/stale/and.qdimacs"
run -c in stale
check "failed conversion removes an earlier output" test ! -e "$work/stale/undef.qdimacs"
check "good conversion replaces an earlier output" cmp -s "$work/stale/and.qdimacs" <("$qcirfmt" -c "$in/and.qcir")

# ---------------------------------------------------------------------------
# Wrong command lines end the run before anything is written.

mkdir "$work/twins" "$work/empty"
printf '#QCIR-G14\noutput(x)\n' > "$work/twins/a.qcir"
gzip -c "$work/twins/a.qcir" > "$work/twins/a.qcir.gz"

# arguments | exit status | message
usage_cases=(
  "in in|2|qcirfmt-folder: the QCIR-G14 outputs would replace their inputs: choose another output folder"
  "-c twins out-twins|2|qcirfmt-folder: twins/a.qcir and twins/a.qcir.gz would both be written to out-twins/a.qdimacs"
  "missing out-missing|2|qcirfmt-folder: no folder missing"
  "-j 0 in out-j|2|qcirfmt-folder: -j wants a positive number, not '0'"
  "-q in out-q|2|usage: qcirfmt-folder [-c [-n]] [-j JOBS] [-x] INPUT_FOLDER OUTPUT_FOLDER"
  "in|2|usage: qcirfmt-folder [-c [-n]] [-j JOBS] [-x] INPUT_FOLDER OUTPUT_FOLDER"
  "empty out-empty|1|qcirfmt-folder: no file named *.qcir or *.qcir.gz in empty"
)
for c in "${usage_cases[@]}"; do
  IFS='|' read -r args want_status want_err <<< "$c"
  # shellcheck disable=SC2086
  run $args
  check "'$args': status $want_status" test "$status" -eq "$want_status"
  check "'$args': says why" test "$err" = "$want_err"
done
check "refused runs make no output folder" \
  test ! -e "$work/out-twins" -a ! -e "$work/out-missing" -a ! -e "$work/out-j" -a ! -e "$work/out-q"
mkdir "$work/beside"
cp "$in/and.qcir" "$work/beside/"
run -c beside/. beside
check "QDIMACS outputs may go beside their inputs" \
  test "$status" -eq 0 -a "$(ls -A "$work/beside" | tr '\n' ' ')" = "and.qcir and.qdimacs "

# ---------------------------------------------------------------------------
# A qcirfmt that fails without a message: named with how it ended, and no
# temporary file is left behind.

mkdir "$work/fake" "$work/one"
cp "$script" "$work/fake/qcirfmt-folder"
cp "$in/and.qcir" "$work/one/"
# stand-in body | expected report
fake_cases=(
  'kill -KILL $$|one/and.qcir: qcirfmt was ended by signal 9'
  'echo partial; exit 3|one/and.qcir: qcirfmt ended with status 3'
  'echo partial; printf "two\nlines\n" >&2; exit 100|one/and.qcir: two
one/and.qcir: lines'
)
for c in "${fake_cases[@]}"; do
  body=${c%%|*}
  want=${c#*|}$'\n'"qcirfmt-folder: 1 of 1 files failed"
  printf '#!/bin/sh\n%s\n' "$body" > "$work/fake/qcirfmt"
  chmod +x "$work/fake/qcirfmt"
  rm -rf "$work/out-fake"
  status=0
  (cd "$work" && fake/qcirfmt-folder -x -c one out-fake) > /dev/null 2> "$work/err" || status=$?
  check "stand-in '$body': status 1" test "$status" -eq 1
  check "stand-in '$body': reported" test "$(cat "$work/err")" = "$want"
  check "stand-in '$body': output folder left empty" test -z "$(ls -A "$work/out-fake")"
done

# A qcirfmt that succeeds writes into a hidden temporary file of the output
# folder, which then takes the output's name.
printf '#!/bin/sh\nt=$(readlink /proc/$$/fd/1)\necho "$t" > "%s"\necho converted\n' "$work/written-to" > "$work/fake/qcirfmt"
rm -rf "$work/out-fake"
status=0
(cd "$work" && fake/qcirfmt-folder -x -c one out-fake) || status=$?
written_to=$(cat "$work/written-to")
check "stand-in that succeeds: status 0" test "$status" -eq 0
check "output written under a hidden temporary name beside it" \
  test "${written_to%/*}" = "$(realpath "$work/out-fake")" -a "${written_to##*/.and.qdimacs.}" != "$written_to"
check "temporary file renamed to the output" \
  test "$(ls -A "$work/out-fake")" = and.qdimacs -a "$(cat "$work/out-fake/and.qdimacs")" = converted

# ---------------------------------------------------------------------------
# The progress bar of GNU parallel, on a terminal only.

if command -v parallel > /dev/null && command -v script > /dev/null; then
  rm -rf "$work/out-bar"
  (cd "$work" && script -qec "'$folder' -c one out-bar" /dev/null) > "$work/tty" 2>&1 || true
  check "progress bar on a terminal" grep -q '100% 1:0' "$work/tty"
  check "no progress bar off a terminal" test -z "$(cd "$work" && "$folder" -c one out-bar 2>&1)"
fi

[ "$failures" -eq 0 ]
