#!/usr/bin/env bash
# Holds the documents to the program.
#
#   docs_test.sh examples QCIRFMT EXAMPLES_DIR DOCUMENT
#     Runs every example of DOCUMENT and compares what it prints, standard
#     output and standard error together, with the lines shown under it. An
#     example that shows nothing must print nothing and exit with status 0.
#     The examples of a Markdown file are its ```console blocks, those of a
#     manual page its .EX blocks; in both, "$ " starts a command, "> "
#     continues it, and the other lines are its output. They run one after
#     the other in one fresh directory holding a copy of EXAMPLES_DIR as
#     examples/, with QCIRFMT on PATH as qcirfmt, the qcirfmt-repair built
#     beside it and this source tree's qcirfmt-folder. Where DepQBF is not
#     installed, the examples
#     that run it are skipped, and the test exits with 77 (skipped) if all
#     the others pass.
#     A Markdown file's ```python blocks are files that its examples run:
#     each starts with a comment line naming it ("# NAME.py: ...") and is
#     written into the directory before the examples run. They run with
#     the interpreter QCIRFMT_PYTHON as python3 (and LD_PRELOAD set to
#     QCIRFMT_PYTHON_PRELOAD for it, if given) and the module found through
#     PYTHONPATH; without QCIRFMT_PYTHON the examples that run python3 are
#     skipped as those of DepQBF are, and an example counts as running
#     DepQBF when a Python file that it names does.
#
#   docs_test.sh lint groff|mandoc PAGE
#     Renders the manual page with the tool and fails on any message. Exits
#     with 77, which CTest reports as skipped, when the tool is missing.
#
#   docs_test.sh code DOCUMENT SOURCE...
#     Each SOURCE must be, byte for byte, one code block of DOCUMENT: a
#     fenced block of a Markdown file, an .EX block of a manual page with
#     its escapes undone. In a Markdown file, every ```c block must be one
#     of the SOURCEs.
#
#   docs_test.sh output DOCUMENT PROGRAM
#     Runs PROGRAM, which must exit with status 0, print nothing on standard
#     error and print one code block of DOCUMENT on standard output.
#
#   docs_test.sh gates GATES QCIRFMT EXAMPLES_DIR
#     Runs GATES, examples/gates.c built against the library, on each .qcir
#     file of EXAMPLES_DIR and on a formula with every kind of Boolean gate,
#     gzip-compressed, and on a missing file. Its standard output and status
#     must be those of "qcirfmt -c", its last line on standard error that of
#     qcirfmt when both fail, and the counts it prints, after a read, those
#     of the gate lines that qcirfmt writes.
set -euo pipefail
source "$(dirname "$0")/checks.sh"

# ---------------------------------------------------------------------------
# Examples.

# What the awk programs below share: unroff() undoes the few escapes that
# an example of a manual page uses, and any other is an error rather than a
# silently different text; put() appends a line to a file of the directory
# into; fail() stops with the document's line.
awk_functions='
  function unroff(s,   r, i) {
    r = ""
    while ((i = index(s, "\\")) > 0) {
      r = r substr(s, 1, i - 1)
      s = substr(s, i + 1)
      if (substr(s, 1, 1) == "e") { r = r "\\"; s = substr(s, 2) }
      else if (substr(s, 1, 1) == "-") { r = r "-"; s = substr(s, 2) }
      else if (substr(s, 1, 1) == "&") { s = substr(s, 2) }
      else if (substr(s, 1, 3) == "(aq") { r = r "\047"; s = substr(s, 4) }
      else if (substr(s, 1, 3) == "(dq") { r = r "\""; s = substr(s, 4) }
      else fail("unknown escape \\" substr(s, 1, 3))
    }
    return r s
  }
  function put(name, line,   file) {
    file = into "/" name
    print line >> file
    close(file)
  }
  function fail(message) {
    printf "%s:%d: %s\n", document, NR, message > "/dev/stderr"
    failed = 1
    exit 1
  }
'

# Writes the examples of a document into the directory $2 as N.cmd, the
# command, and N.out, the output shown, if any; N is the example's number;
# and the Python files of a Markdown document into $2/files.
extract_examples() {
  local document=$1 into=$2 kind=markdown
  case $document in *.[1-9]) kind=roff ;; esac
  awk -v kind="$kind" -v into="$into" -v document="$document" "$awk_functions"'
    kind == "markdown" && /^```console$/ { inside = 1; state = ""; next }
    kind == "markdown" && /^```python$/ { python = 1; file = ""; next }
    kind == "markdown" && /^```/ { inside = 0; python = 0; next }
    python && file == "" {
      if (!match($0, /^# [A-Za-z0-9_.-]+\.py/)) fail("a python block must start with # NAME.py")
      file = substr($0, 3, RLENGTH - 2)
    }
    python { put("files/" file, $0); next }
    kind == "roff" && /^\.EX/ { inside = 1; state = ""; next }
    kind == "roff" && /^\.EE/ { inside = 0; next }
    !inside { next }
    {
      line = kind == "roff" ? unroff($0) : $0
      if (substr(line, 1, 2) == "$ ") {
        n = sprintf("%03d", n + 1)
        state = "command"
        put(n ".cmd", substr(line, 3))
        put(n ".where", document ":" NR)
      } else if (substr(line, 1, 2) == "> " && state == "command") {
        put(n ".cmd", substr(line, 3))
      } else if (state == "") {
        fail("output shown before any command")
      } else {
        state = "output"
        put(n ".out", line)
      }
    }
    END {
      if (failed) exit 1
      if (n == 0) { printf "%s: no examples found\n", document > "/dev/stderr"; exit 1 }
    }
  ' "$document"
}

run_examples() {
  local qcirfmt=$1 examples=$2 document=$3
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/examples" "$work/bin" "$work/run"
  ln -s "$(realpath "$qcirfmt")" "$work/bin/qcirfmt"
  ln -s "$(realpath "$(dirname "$qcirfmt")/qcirfmt-folder")" "$work/bin/qcirfmt-folder"
  ln -s "$(realpath "$(dirname "$qcirfmt")/qcirfmt-repair")" "$work/bin/qcirfmt-repair"
  cp -r "$examples" "$work/run/examples"
  mkdir "$work/examples/files"
  extract_examples "$document" "$work/examples"
  cp -r "$work/examples/files/." "$work/run/"
  local python=${QCIRFMT_PYTHON:-}
  if [ -n "$python" ]; then
    {
      echo '#!/bin/sh'
      [ -z "${QCIRFMT_PYTHON_PRELOAD:-}" ] || echo "export LD_PRELOAD='$QCIRFMT_PYTHON_PRELOAD'"
      echo "exec '$python' \"\$@\""
    } > "$work/bin/python3"
    chmod +x "$work/bin/python3"
  fi

  local failures=0 count=0 skipped=0 cmd base status
  for cmd in "$work"/examples/*.cmd; do
    base=${cmd%.cmd}
    count=$((count + 1))
    # The command and the Python files it names.
    local texts=("$cmd") word
    for word in $(grep -o '[A-Za-z0-9_.-]*\.py' "$cmd" || true); do
      [ -f "$work/examples/files/$word" ] && texts+=("$work/examples/files/$word")
    done
    if grep -qw depqbf "${texts[@]}" && ! command -v depqbf > /dev/null; then
      skipped=$((skipped + 1))
      echo "--- $(cat "$base.where"): skipped, depqbf is not installed"
      continue
    fi
    if grep -qw python3 "$cmd" && [ -z "$python" ]; then
      skipped=$((skipped + 1))
      echo "--- $(cat "$base.where"): skipped, no Python module (QCIRFMT_PYTHON is not set)"
      continue
    fi
    status=0
    (cd "$work/run" && PATH="$work/bin:$PATH" bash -c "$(cat "$cmd")") \
      < /dev/null > "$base.actual" 2>&1 || status=$?
    [ -e "$base.out" ] || : > "$base.out"
    if ! cmp -s "$base.out" "$base.actual" || { [ ! -s "$base.out" ] && [ "$status" -ne 0 ]; }; then
      failures=$((failures + 1))
      echo "--- $(cat "$base.where"): example fails (exit status $status)"
      sed 's/^/$ /' "$cmd"
      diff -u --label shown --label printed "$base.out" "$base.actual" || true
    fi
  done
  echo "$document: $count examples, $failures failed, $skipped skipped"
  [ "$failures" -eq 0 ] || exit 1
  [ "$skipped" -eq 0 ] || exit 77
}

# ---------------------------------------------------------------------------
# Code blocks and the library's example programs.

# Writes every code block of a document into the directory $2 as N.block,
# and as N.c too when it is a ```c block of a Markdown file.
extract_blocks() {
  local document=$1 into=$2 kind=markdown
  case $document in *.[1-9]) kind=roff ;; esac
  awk -v kind="$kind" -v into="$into" -v document="$document" "$awk_functions"'
    function open_block(is_c,   file) {
      n = sprintf("%03d", n + 1)
      inside = 1
      c = is_c
      file = into "/" n ".block"
      printf "" > file
      close(file)
    }
    kind == "markdown" && !inside && /^```/ { open_block($0 == "```c"); next }
    kind == "markdown" && /^```$/ { inside = 0; next }
    kind == "roff" && /^\.EX/ { open_block(0); next }
    kind == "roff" && /^\.EE/ { inside = 0; next }
    inside {
      line = kind == "roff" ? unroff($0) : $0
      put(n ".block", line)
      if (c) put(n ".c", line)
    }
    END { if (failed) exit 1 }
  ' "$document"
}

# Whether the file is, byte for byte, one of the blocks in the directory $2.
is_a_block() {
  local file=$1 blocks=$2 block
  for block in "$blocks"/*.block; do
    cmp -s "$file" "$block" && return 0
  done
  return 1
}

check_code() {
  local document=$1 source block found
  shift
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  extract_blocks "$document" "$work"
  for source in "$@"; do
    check "$(basename "$source") is a code block of $document" is_a_block "$source" "$work"
  done
  for block in "$work"/*.c; do
    [ -e "$block" ] || continue
    found=1
    for source in "$@"; do cmp -s "$block" "$source" && found=0; done
    check "C block $(basename "$block" .c) of $document is one of the sources" test "$found" -eq 0
  done
  [ "$failures" -eq 0 ]
}

check_output() {
  local document=$1 program=$2 status=0
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  extract_blocks "$document" "$work"
  "$program" > "$work/out" 2> "$work/err" < /dev/null || status=$?
  check "$(basename "$program") exits with status 0" test "$status" -eq 0
  check "$(basename "$program") prints nothing on standard error" test ! -s "$work/err"
  check "what $(basename "$program") prints is a code block of $document" is_a_block "$work/out" "$work"
  [ "$failures" -eq 0 ]
}

# The kinds of the gates in QCIR-G14 text, counted as gates.c prints them.
count_gates() {
  awk '
    BEGIN { split("and or xor ite forall exists", kinds, " "); for (k in kinds) n[kinds[k]] = 0 }
    / = [a-z]+\(/ { sub(/\(.*/, ""); n[$3]++ }
    END { for (k = 1; k <= 6; k++) print kinds[k], n[kinds[k]] }
  ' "$1"
}

# gates.c on one input against the program: the same standard output and
# status; the counts of the gates the program writes; the program's message
# as the last line on standard error when both fail.
compare_gates() {
  local gates=$1 qcirfmt=$2 input=$3 label=$4 gates_status=0 program_status=0
  "$gates" "$input" > "$work/gates.out" 2> "$work/gates.err" || gates_status=$?
  "$qcirfmt" -c "$input" > "$work/program.out" 2> "$work/program.err" || program_status=$?
  check "$label: the QDIMACS text of qcirfmt -c" cmp -s "$work/gates.out" "$work/program.out"
  check "$label: the status of qcirfmt -c ($program_status)" test "$gates_status" -eq "$program_status"
  if [ "$program_status" -ne 0 ]; then
    check "$label: the message of qcirfmt -c" cmp -s <(tail -n 1 "$work/gates.err") "$work/program.err"
  fi
  if "$qcirfmt" "$input" > "$work/program.qcir" 2> /dev/null; then
    count_gates "$work/program.qcir" > "$work/counts"
    check "$label: the gates counted by kind" cmp -s <(head -n 6 "$work/gates.err") "$work/counts"
  fi
}

run_gates() {
  local gates=$1 qcirfmt=$2 examples=$3 input label n=0
  require_tools gzip
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # Every kind of Boolean gate, one used twice, and one the output does not
  # reach, which is not counted.
  printf '%s\n' '#QCIR-G14' 'forall(u)' 'exists(x, y)' 'output(-top)' 'top = or(a, i, o)' 'a = and(x, -y, u)' \
    'i = ite(u, o, -a)' 'o = xor(y, u)' 'dead = and(top)' > "$work/kinds.qcir"
  for input in "$work/kinds.qcir" "$examples"/*.qcir "$examples"/*/*.qcir; do
    n=$((n + 1))
    gzip -c "$input" > "$work/$n.qcir.gz"
    label=${input#"$examples"/}
    compare_gates "$gates" "$qcirfmt" "$work/$n.qcir.gz" "${label#"$work"/}.gz"
  done
  compare_gates "$gates" "$qcirfmt" "$work/missing.qcir.gz" "a missing file"
  echo "gates.c: $n inputs and a missing file, $failures checks failed"
  [ "$failures" -eq 0 ]
}

# ---------------------------------------------------------------------------
# Manual page markup.

lint() {
  local tool=$1 page=$2 messages status=0
  require_tools "$tool"
  case $tool in
    groff) messages=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || status=$? ;;
    mandoc) messages=$(mandoc -Tlint -W warning "$page" 2>&1) || status=$? ;;
    *) echo "unknown tool $tool" >&2; exit 2 ;;
  esac
  if [ -n "$messages" ] || [ "$status" -ne 0 ]; then
    echo "$tool on $page (exit status $status):"
    echo "$messages"
    exit 1
  fi
  echo "$tool: no message on $page"
}

case "${1:-}:$#" in
  examples:4) run_examples "$2" "$3" "$4" ;;
  lint:3) lint "$2" "$3" ;;
  code:*) [ $# -ge 3 ] && check_code "${@:2}" ;;
  output:3) check_output "$2" "$3" ;;
  gates:4) run_gates "$2" "$3" "$4" ;;
  *) sed -n '3,38s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
esac
