#!/usr/bin/env bash
# Differential run: the program built from the current tree against the one
# built from OLD_COMMIT, on the fuzz corpora and seeds and on COUNT generated
# inputs (scripts/mutate_qcir.py), in the three modes (default, -c, -c -n),
# some also through standard input. Standard output, standard error and exit
# status must be equal byte for byte. Every tenth input also runs the new
# program a second time: its name hash takes a new key per run, and nothing
# written may depend on it.
#
#   scripts/differential.sh OLD_COMMIT [COUNT]
#
# DIFF_SEED (default 1) picks the generated inputs. DIFF_NEW_CMAKE_ARGS
# adds CMake arguments to the current tree's build alone; the fallbacks of
# other systems, built by Clang, against the normal build of the same commit:
#
#   DIFF_NEW_CMAKE_ARGS="-DCMAKE_CXX_COMPILER=clang++ -DQCIRFMT_PORTABLE=ON" \
#     scripts/differential.sh HEAD
#
# DIFF_NEW=library runs tests/api_client, the program's conversion through
# the library alone, in place of the current tree's program:
#
#   DIFF_NEW=library scripts/differential.sh ac59c71
#
# Exits with 1 on any mismatch; each one is kept (input, both outputs, the
# command) in the directory named at the end.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 OLD_COMMIT [COUNT]" >&2
  exit 2
fi
old_commit=$1
count=${2:-3000}
seed=${DIFF_SEED:-1}
read -r -a new_cmake_args <<< "${DIFF_NEW_CMAKE_ARGS:-}"
new_kind=${DIFF_NEW:-program}
case $new_kind in
  program) new_target=qcirfmt new_path=qcirfmt ;;
  library) new_target=api_client new_path=tests/api_client ;;
  *) echo "DIFF_NEW is program or library, not $new_kind" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
old_rev=$(git rev-parse --verify "$old_commit^{commit}")

mkdir -p build-diff-new
tmp=$(mktemp -d)
worktree=$tmp/old
cleanup() {
  if [[ -d $worktree ]]; then
    git -C "$root" worktree remove --force "$worktree" > /dev/null 2>&1 || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# The machine is shared: one compiler at a time. A build starts from no
# cache, so that nothing a run before set stays in force.
build() {
  local src=$1 dir=$2 target=$3
  shift 3
  rm -f "$dir/CMakeCache.txt"
  cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" > "$tmp/cmake.log" 2>&1 ||
    { cat "$tmp/cmake.log" >&2; exit 2; }
  cmake --build "$dir" --target "$target" -j 1 > "$tmp/build.log" 2>&1 ||
    { cat "$tmp/build.log" >&2; exit 2; }
}

echo "building the current tree's $new_target in build-diff-new/ ${new_cmake_args[*]}"
build "$root" "$root/build-diff-new" "$new_target" "${new_cmake_args[@]}"
new_bin=$root/build-diff-new/$new_path
echo "building $old_commit ($old_rev) in a temporary worktree"
git worktree add --detach "$worktree" "$old_rev" > /dev/null 2>&1 ||
  { echo "git worktree add failed" >&2; exit 2; }
build "$worktree" "$tmp/old-build" qcirfmt -DBUILD_TESTING=OFF
old_bin=$tmp/old-build/qcirfmt

# Inputs: the corpora as they are, then the generated ones, all named by
# paths relative to the project root: error messages show the name, and a
# kept mismatch then runs again as it is written down.
gen=build-diff-new/gen
rm -rf "$gen"
python3 "$root/scripts/mutate_qcir.py" --seed "$seed" --count "$count" --out "$gen"
inputs=()
shopt -s nullglob
corpus=(build-afl*/fuzz-work/*/default/queue/* fuzz/seeds/*)
shopt -u nullglob
for f in "${corpus[@]}"; do [[ -f $f ]] && inputs+=("$f"); done
n_corpus=${#inputs[@]}
inputs+=("$gen"/*)

mismatch_dir=""  # made at the first mismatch
modes=(default cnf neg)
declare -A mode_args=([default]="" [cnf]="-c" [neg]="-c -n")
declare -A runs=() status_seen=() messages=() exit_status=()
n_mismatch=0
n_repeat=0
n_repeat_diff=0
r=$tmp/run

# Runs one binary: run BIN TAG STDIN ARGS... (STDIN empty for none).
run() {
  local bin=$1 tag=$2 in=$3
  shift 3
  local status=0
  if [[ -n $in ]]; then
    "$bin" "$@" < "$in" > "$r.$tag.out" 2> "$r.$tag.err" || status=$?
  else
    "$bin" "$@" < /dev/null > "$r.$tag.out" 2> "$r.$tag.err" || status=$?
  fi
  echo "$status" > "$r.$tag.status"
  exit_status[$tag]=$status
}

# Equal files: both empty (tested in the shell) or the same bytes. Most runs
# leave one of their two outputs empty, and each cmp not started is a good
# part of the harness's own cost.
same_file() {
  if [[ ! -s $1 && ! -s $2 ]]; then return 0; fi
  cmp -s "$1" "$2"
}

same() {
  [[ ${exit_status[$1]} == "${exit_status[$2]}" ]] && same_file "$r.$1.out" "$r.$2.out" &&
    same_file "$r.$1.err" "$r.$2.err"
}

keep() {
  local why=$1 file=$2 cmd=$3 a=$4 b=$5 label=$6
  local dir
  [[ -n $mismatch_dir ]] || mismatch_dir=$(mktemp -d "$root/build-diff-new/mismatches.XXXXXX")
  dir=$mismatch_dir/$(printf '%04d' "$((n_mismatch + n_repeat_diff))")-$(basename "$file")-$label
  mkdir -p "$dir"
  cp "$file" "$dir/input"
  printf '%s\n(in %s; input: %s)\n' "$cmd" "$root" "$file" > "$dir/command"
  for ext in out err status; do
    cp "$r.$a.$ext" "$dir/$a.$ext"
    cp "$r.$b.$ext" "$dir/$b.$ext"
  done
  echo "$why: $cmd  -> $dir" >&2
}

# Sets msg to a short class of the first line of the old program's standard
# error, so that the summary shows which error paths ran. No subshell: this
# runs once per run.
classify() {
  local line=""
  IFS= read -r -n 4096 line < "$r.old.err" || true
  # Past the "file:line:column: " of input errors; file names hold colons.
  case $line in
    *:[0-9]*:[0-9]*": "*) line=${line##*:[0-9]*:[0-9]*: } ;;
  esac
  case $line in
    "") msg="(none)" ;;
    "syntax error"*) msg="syntax error" ;;
    "var redefinition"*) msg="var redefinition" ;;
    "gate redefinition"*) msg="gate redefinition" ;;
    "trying to define a variable"*) msg="variable defined as gate" ;;
    "gate undefined"*) msg="gate undefined" ;;
    "gate in a cycle"*) msg="gate in a cycle" ;;
    "non-prenex not supported"*) msg="non-prenex" ;;
    "Unrecognized token"*) msg="unrecognized token" ;;
    "E: Can't read file"*) msg="can't read file" ;;
    *) msg="other: ${line:0:40}" ;;
  esac
}

i=0
for f in "${inputs[@]}"; do
  # Every fourth input also goes through standard input.
  ways=(file)
  ((i % 4 == 3)) && ways+=(stdin)
  for way in "${ways[@]}"; do
    for mode in "${modes[@]}"; do
      read -r -a args <<< "${mode_args[$mode]}"
      if [[ $way == file ]]; then
        in=""
        args+=("$f")
        cmd="qcirfmt ${args[*]}"
      else
        in=$f
        # No name and "-" both mean standard input.
        ((i % 8 == 7)) && args+=(-)
        cmd="qcirfmt ${args[*]} < $f"
      fi
      run "$old_bin" old "$in" "${args[@]}"
      run "$new_bin" new "$in" "${args[@]}"
      key="$mode/$way"
      runs[$key]=$((${runs[$key]:-0} + 1))
      status=${exit_status[old]}
      status_seen["$mode $status"]=$((${status_seen["$mode $status"]:-0} + 1))
      classify
      messages["$msg"]=$((${messages["$msg"]:-0} + 1))
      if ! same old new; then
        keep mismatch "$f" "$cmd" old new "$mode-$way"
        n_mismatch=$((n_mismatch + 1))
      fi
      if ((i % 10 == 0)); then
        run "$new_bin" new2 "$in" "${args[@]}"
        n_repeat=$((n_repeat + 1))
        if ! same new new2; then
          keep "new differs run to run" "$f" "$cmd" new new2 "$mode-$way-twice"
          n_repeat_diff=$((n_repeat_diff + 1))
        fi
      fi
    done
  done
  i=$((i + 1))
done

echo
echo "old: $old_commit ($old_rev)   new: current tree's $new_target ${new_cmake_args[*]}   seed: $seed"
echo "inputs: ${#inputs[@]} ($n_corpus from the corpora and seeds, $count generated)"
for mode in "${modes[@]}"; do
  line="runs $mode (${mode_args[$mode]:-no option}): file ${runs[$mode/file]:-0}, stdin ${runs[$mode/stdin]:-0}; status"
  for s in $(printf '%s\n' "${!status_seen[@]}" | awk -v m="$mode" '$1 == m {print $2}' | sort -n); do
    line+=" $s: ${status_seen["$mode $s"]}"
  done
  echo "$line"
done
echo "first line of standard error (old program, all runs):"
for msg in "${!messages[@]}"; do printf '  %6d  %s\n' "${messages[$msg]}" "$msg"; done | sort -k2
echo "new program run twice: $n_repeat runs, $n_repeat_diff differing"
echo "mismatches: $n_mismatch"
if ((n_mismatch + n_repeat_diff > 0)); then
  echo "kept in $mismatch_dir"
  exit 1
fi
echo "no mismatch"
