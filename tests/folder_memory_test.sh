#!/usr/bin/env bash
# qcirfmt-folder under an address-space limit (ulimit -v):
#
#   folder_memory_test.sh QCIRFMT QCIRFMT_FOLDER
#
# At each limit of a range, from one where hardly a thread can start to one
# where every file converts, the run must end by itself (status 0 or 1,
# never a signal), leave no temporary file, and either convert an input as
# QCIRFMT does or name it on standard error. Not run under the sanitizers,
# whose shadow memory no such limit leaves room for.
set -euo pipefail
source "$(dirname "$0")/checks.sh"
qcirfmt=$(realpath "$1")
folder=$(realpath "$2")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in/sub"
printf '#QCIR-G14\nexists(x)\noutput(x)\n' > "$work/in/small.qcir"
# A chain of 10^5 and-gates, a few megabytes of tables to read it.
awk 'BEGIN {
  print "#QCIR-G14"; print "exists(1, 2)"; print "output(100002)"
  print "3 = and(1, 2)"
  for (g = 4; g <= 100002; g++) printf "%d = and(%d, -%d)\n", g, g - 1, (g % 2) + 1
}' > "$work/in/chain.qcir"
gzip -c "$work/in/chain.qcir" > "$work/in/sub/chain2.qcir.gz"

for jobs in 1 2; do
  for limit in $(seq 10000 4000 70000); do
    what="-j $jobs, ulimit -v $limit"
    rm -rf "$work/out"
    status=0
    (ulimit -v "$limit" && exec "$folder" -c -j "$jobs" "$work/in" "$work/out") > /dev/null 2> "$work/err" ||
      status=$?
    check "$what: ends with status 0 or 1" test "$status" -le 1
    check "$what: no temporary file left" test -z "$(find "$work/out" -name '.*' 2> /dev/null)"
    for input in small.qcir chain.qcir sub/chain2.qcir.gz; do
      output=$work/out/${input%%.*}.qdimacs
      if [ -e "$output" ]; then
        check "$what: $input converts as qcirfmt -c does" cmp -s "$output" <(gzip -dcf "$work/in/$input" | "$qcirfmt" -c)
      else
        # Named, or the whole run ended with its own reason before it.
        check "$what: $input not converted is named" \
          grep -q -e "^$work/in/$input: " -e '^qcirfmt-folder: \(out of memory\|cannot start a thread\)' "$work/err"
      fi
    done
    [ "$status" -le 1 ] || sed 's/^/  | /' "$work/err"
  done
done
[ "$failures" -eq 0 ]
