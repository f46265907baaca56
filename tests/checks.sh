# Shared by the shell tests: sourced, not run.

# Exits with 77, which CTest reports as skipped, unless every tool named is
# installed.
require_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" > /dev/null; then
      echo "$tool is not installed: skipped"
      exit 77
    fi
  done
}

# check DESCRIPTION COMMAND...: runs the command and counts it in failures
# when it fails; the test ends with [ "$failures" -eq 0 ].
failures=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}
