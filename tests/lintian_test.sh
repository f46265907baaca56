#!/usr/bin/env bash
# Makes the Debian packages of a build and has lintian check every one:
#
#   lintian_test.sh BUILD_DIR
#
# Fails on any error (a line starting with "E:"); prints the warnings and
# notes. Exits with 77, which CTest reports as skipped, without lintian or
# dpkg-deb.
set -euo pipefail
build=$(realpath "$1")

source "$(dirname "$0")/checks.sh"
require_tools cpack dpkg-deb lintian

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! (cd "$build" && cpack -G DEB -B "$work") > "$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAILED: cpack -G DEB"
  exit 1
fi
debs=("$work"/*.deb)
if [ ! -f "${debs[0]}" ]; then
  echo "FAILED: cpack made no package"
  exit 1
fi
echo "packages:" "${debs[@]##*/}"

# lintian's own status is not used: it also fails on warnings of some kinds,
# and its note about running as root comes on standard error. All packages
# in one run, as lintian checks a package group (a library package and the
# files of its development package together).
report=$(lintian --display-info "${debs[@]}" 2> "$work/lintian.err") || true
echo "$report"
if [ -s "$work/lintian.err" ] && grep -v 'running with root privileges' "$work/lintian.err"; then
  echo "FAILED: lintian wrote the messages above on standard error"
  exit 1
fi
if grep -q '^E:' <<< "$report"; then
  echo "FAILED: lintian reports errors"
  exit 1
fi
echo "ok: lintian reports no error"
