#!/usr/bin/env bash
# Installs and packages a build the way README.md tells users to, and runs
# what comes out:
#
#   package_test.sh BUILD_DIR SOURCE_DIR VERSION
#
# "cmake --install" into a fresh prefix must give bin/qcirfmt and the manual
# page; "cpack -G DEB" must give a package with the right name, version and
# dependencies that holds exactly the program and the compressed page. The
# installed and the packaged program must convert the examples as the build
# does. Exits with 77, which CTest reports as skipped, without dpkg-deb.
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
version=$3

for tool in cpack dpkg-deb dpkg; do
  if ! command -v "$tool" > /dev/null; then
    echo "$tool is not installed: skipped"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

# The build's own program converts each example in each mode; the installed
# and the packaged one must print the same, byte for byte.
same_as_build() {  # same_as_build PROGRAM
  local program=$1 input flags
  for input in "$source"/examples/*.qcir; do
    for flags in "" -c -cn; do
      if ! cmp -s <("$build/qcirfmt" $flags "$input" 2>&1) <("$program" $flags "$input" 2>&1); then
        echo "$program $flags $input prints something else than $build/qcirfmt"
        return 1
      fi
    done
  done
}

# The example of README.md, as the packaged program must write it.
and_qdimacs='c m 1 x
c m 2 y
p cnf 3 4
e 1 2 0
e 3 0
-3 1 0
-3 -2 0
3 -1 2 0
3 0'

# ---------------------------------------------------------------------------
# cmake --install

cmake --install "$build" --prefix "$work/prefix" > "$work/install.log"
check "installed program is executable" test -x "$work/prefix/bin/qcirfmt"
check "installed manual page is the configured one" \
  cmp "$build/man/qcirfmt.1" "$work/prefix/share/man/man1/qcirfmt.1"
check "installed program converts as the build does" same_as_build "$work/prefix/bin/qcirfmt"

# ---------------------------------------------------------------------------
# cpack -G DEB

if ! (cd "$build" && cpack -G DEB -B "$work/package") > "$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAILED: cpack -G DEB"
  exit 1
fi
deb=$work/package/qcirfmt_${version}_$(dpkg --print-architecture).deb
if [ ! -f "$deb" ]; then
  echo "FAILED: no $(basename "$deb") among:" "$work"/package/*.deb
  exit 1
fi

field() { dpkg-deb -f "$deb" "$1"; }
check "package name" test "$(field Package)" = qcirfmt
check "package version $version" test "$(field Version)" = "$version"
check "package depends on the zlib runtime" grep -Eq '(^|, )zlib1g( |,|$)' <<< "$(field Depends)"
check "package has a maintainer with an address" grep -q '<.*@.*>' <<< "$(field Maintainer)"
check "package has a description beyond its summary" test "$(field Description | wc -l)" -gt 1

# Only regular files are listed; the folders holding them follow from them.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
expected=$'./usr/bin/qcirfmt\n./usr/share/man/man1/qcirfmt.1.gz'
check "package holds the program and the compressed manual page" test "$files" = "$expected"

dpkg-deb -x "$deb" "$work/root"
page=$work/root/usr/share/man/man1/qcirfmt.1.gz
check "packaged manual page is the configured one, compressed" cmp <(gzip -dc "$page") "$build/man/qcirfmt.1"
check "packaged manual page shows version $version" grep -q "^\.TH .*\"qcirfmt $version\"" <(gzip -dc "$page")
check "packaged program writes the QDIMACS example" \
  test "$("$work/root/usr/bin/qcirfmt" -c "$source/examples/and.qcir")" = "$and_qdimacs"
check "packaged program converts as the build does" same_as_build "$work/root/usr/bin/qcirfmt"

[ "$failures" -eq 0 ]
