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
#     examples/, with QCIRFMT on PATH as qcirfmt and this source tree's
#     qcirfmt-folder and qcirfmt-repair beside it. Where DepQBF is not installed, the examples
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
set -euo pipefail
source "$(dirname "$0")/checks.sh"

# ---------------------------------------------------------------------------
# Examples.

# Writes the examples of a document into the directory $2 as N.cmd, the
# command, and N.out, the output shown, if any; N is the example's number;
# and the Python files of a Markdown document into $2/files.
extract_examples() {
  local document=$1 into=$2 kind=markdown
  case $document in *.[1-9]) kind=roff ;; esac
  awk -v kind="$kind" -v into="$into" -v document="$document" '
    # The few escapes that an example of the manual page uses; any other is
    # an error rather than a silently different command.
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
  ln -s "$(realpath "$(dirname "$0")/../scripts/qcirfmt-folder")" "$work/bin/qcirfmt-folder"
  ln -s "$(realpath "$(dirname "$0")/../scripts/qcirfmt-repair")" "$work/bin/qcirfmt-repair"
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
  *) sed -n '3,17s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
esac
