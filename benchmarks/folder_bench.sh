#!/usr/bin/env bash
# Times qcirfmt-folder against a plain shell loop that runs qcirfmt on each
# file, on two generated trees that are removed afterwards:
#
#   bash benchmarks/folder_bench.sh [-n RUNS] [-s FILES] [--no-big] [--keep DIR] BUILD [FOLDER_TOOL]
#
#   BUILD        a Release build folder holding qcirfmt and
#                benchmarks/qcir_generate; it goes first on PATH, so that a
#                folder tool that runs qcirfmt finds this one
#   FOLDER_TOOL  the folder tool to time (default: BUILD/qcirfmt-folder);
#                anything with its command line, such as an older script
#   -n RUNS      runs of each command, in turn run by run (default 3);
#                0 makes the trees only
#   -s FILES     files in the small tree (default 1200)
#   --no-big     the small tree only
#   --keep DIR   the trees made in DIR, a new folder, and left there with
#                the loop (DIR/loop.sh INPUT OUTPUT), to time by other means
#
# The small tree holds FILES files of 100 to 5,000 gates (a few KB to about
# 200 KB, as most competition files are), of three shapes, most named by
# numbers, a quarter gzip-compressed, one in fifty failing, spread over
# nested subfolders. It is converted to QDIMACS by (a) the loop, (b) the
# folder tool with -j 1 and (c) with -j 2. The big tree holds four formulas
# of 10^6 gates, converted file by file by the loop and by the folder tool
# with -j 1, so that the two do the same work on one core. Each command
# writes into a new output folder; after the first run the outputs of each
# are compared with the loop's, which must be the same files. Printed: the
# median wall seconds of each, and the median of the run-by-run ratios,
# since only figures measured side by side compare on a shared machine.
set -euo pipefail
runs=3
files=1200
big=1
keep=""
while (($#)); do
  case "$1" in
    -n) runs=$2; shift 2 ;;
    -s) files=$2; shift 2 ;;
    --no-big) big=0; shift ;;
    --keep) keep=$2; shift 2 ;;
    -*) sed -n '2,18p' "$0" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] && [ $# -le 2 ] || { sed -n '2,18p' "$0" >&2; exit 2; }
build=$(realpath "$1")
tool=$(realpath "${2:-$build/qcirfmt-folder}")
generate=$build/benchmarks/qcir_generate
for program in "$build/qcirfmt" "$generate" "$tool"; do
  [ -x "$program" ] || { echo "folder_bench.sh: $program is not there" >&2; exit 2; }
done
export PATH=$build:$PATH

if [ -n "$keep" ]; then
  mkdir -- "$keep"
  work=$(realpath "$keep")
  trap 'rm -rf "$work"/out-* "$work"/diff "$work"/[a-e]' EXIT
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

# The loop that a user would write: one qcirfmt per file, the outputs named
# and placed as the folder tool places them, a failed one removed. Run by
# sh, and with a shell test rather than mkdir for the folders, so that its
# only processes are find and the conversions.
cat > "$work/loop.sh" << 'EOF'
in=$1 out=$2
find "$in" -name '.*' -prune -o -type f \( -name '*.qcir' -o -name '*.qcir.gz' \) -print |
  while IFS= read -r f; do
    rel=${f#"$in"/}
    o=$out/${rel%.gz}
    o=${o%.qcir}.qdimacs
    [ -d "${o%/*}" ] || mkdir -p "${o%/*}"
    qcirfmt -c "$f" > "$o" 2> /dev/null || rm -f "$o"
  done
EOF

# The small tree. Each line of the plan: folder, shape, gates, naming,
# whether compressed, how it fails (or "good").
small=$work/small
awk -v n="$files" 'BEGIN {
  srand(24)
  split("small deep few", shapes)
  split("token undefined truncated", faults)
  for (i = 0; i < n; i++) {
    folder = sprintf("family%02d", i % 16)
    if (i % 3 == 0) folder = folder "/hard"
    gates = int(10 ^ (2 + 1.7 * rand()))
    fault = i % 50 == 7 ? faults[int(i / 50) % 3 + 1] : "good"
    gz = fault == "truncated" || rand() < 0.25 ? "gz" : "plain"
    printf "%s %s %d %s %s %s\n", folder, shapes[i % 3 + 1], gates, rand() < 0.7 ? "numbered" : "-", gz, fault
  }
}' > "$work/plan"
i=0
while read -r folder shape gates naming gz fault; do
  mkdir -p "$small/$folder"
  file=$small/$folder/f$i.qcir
  style=()
  [ "$naming" = numbered ] && style=(numbered)
  "$generate" "$shape" "$gates" "${style[@]}" > "$file"
  case $fault in
    token) echo '.' >> "$file" ;;
    undefined) sed -i 's/^output(.*/output(nowhere)/' "$file" ;;
  esac
  if [ "$gz" = gz ]; then
    gzip -6 "$file"
    [ "$fault" = truncated ] && truncate -s -20 "$file.gz"
  fi
  i=$((i + 1))
done < "$work/plan"
echo "small tree: $files files, $(grep -c ' gz ' "$work/plan") gzip-compressed," \
  "$(grep -vc ' good$' "$work/plan") failing, in $(find "$small" -mindepth 1 -type d | wc -l) folders;" \
  "$(du -sm "$small" | cut -f1) MB on disk"

if ((big)); then
  large=$work/big
  mkdir -p "$large/names" "$large/numbers"
  "$generate" random 1000000 > "$large/names/random.qcir"
  "$generate" deep 1000000 > "$large/names/deep.qcir"
  "$generate" random 1000000 numbered > "$large/numbers/random.qcir"
  "$generate" few 1000000 numbered | gzip -6 > "$large/numbers/few.qcir.gz"
  echo "big tree: 4 files of 10^6 gates, one gzip-compressed; $(du -sm "$large" | cut -f1) MB on disk"
fi

((runs > 0)) || exit 0

# seconds COMMAND...: runs it, its output and status aside, and prints its
# wall seconds.
seconds() {
  local start=$EPOCHREALTIME
  "$@" > /dev/null 2>&1 || true
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f\n", b - a }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# same NAME OUTPUT REFERENCE: the first run's outputs must be the loop's.
same() {
  if ! diff -r "$3" "$2" > "$work/diff" 2>&1; then
    echo "folder_bench.sh: $1 wrote other outputs than the loop:" >&2
    head -n 5 "$work/diff" >&2
    exit 1
  fi
}

# A row per command: its median seconds, then the median run-by-run ratio
# to the row named in the fourth column, with the goal.
row() {  # row LABEL TIMES [BASE_TIMES GOAL]
  printf '%-24s %8s' "$1" "$(median < "$2")"
  if [ $# -gt 2 ]; then
    printf ' %8s  %s' "$(paste -d' ' "$2" "$3" | awk '{ printf "%.3f\n", $1 / $2 }' | median)" "$4"
  fi
  printf '\n'
}

: > "$work/a" ; : > "$work/b" ; : > "$work/c"
for ((r = 0; r < runs; r++)); do
  rm -rf "$work"/out-*
  seconds sh "$work/loop.sh" "$small" "$work/out-a" >> "$work/a"
  seconds "$tool" -c -j 1 "$small" "$work/out-b" >> "$work/b"
  seconds "$tool" -c -j 2 "$small" "$work/out-c" >> "$work/c"
  if ((r == 0)); then
    same "-j 1" "$work/out-b" "$work/out-a"
    same "-j 2" "$work/out-c" "$work/out-a"
  fi
done
printf '%-24s %8s %8s\n' "" "median s" "ratio"
row "(a) shell loop" "$work/a"
row "(b) folder tool -j 1" "$work/b" "$work/a" "(b)/(a), goal at most 0.33"
row "(c) folder tool -j 2" "$work/c" "$work/b" "(c)/(b), goal close to 0.5"

if ((big)); then
  : > "$work/d" ; : > "$work/e"
  for ((r = 0; r < runs; r++)); do
    rm -rf "$work"/out-*
    seconds sh "$work/loop.sh" "$large" "$work/out-d" >> "$work/d"
    seconds "$tool" -c -j 1 "$large" "$work/out-e" >> "$work/e"
    ((r > 0)) || same "the big tree" "$work/out-e" "$work/out-d"
  done
  row "big: file by file" "$work/d"
  row "big: folder tool -j 1" "$work/e" "$work/d" "goal at most 1.05"
fi
