#!/usr/bin/env bash
# Installs and packages a build the way README.md tells users to, and runs
# what comes out:
#
#   package_test.sh BUILD_DIR SOURCE_DIR VERSION
#
# VERSION is the package's, with its Debian revision. "cmake --install" into
# a fresh prefix must give bin/qcirfmt, bin/qcirfmt-folder, bin/qcirfmt-repair
# and their manual pages; "cpack -G DEB" must give a package with the right name, version and
# dependencies that holds exactly these, the pages compressed, and the
# copyright file and changelog that Debian wants. The installed and the
# packaged program must convert the examples as the build does, and the
# packaged qcirfmt-folder must run the packaged program and, with -r, the
# packaged qcirfmt-repair. Exits with 77,
# which CTest reports as skipped, without dpkg-deb.
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
version=$3

source "$(dirname "$0")/checks.sh"
require_tools cpack dpkg-deb dpkg dpkg-parsechangelog

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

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
check "installed qcirfmt-folder is executable" test -x "$work/prefix/bin/qcirfmt-folder"
check "installed qcirfmt-repair is executable" test -x "$work/prefix/bin/qcirfmt-repair"
for page in qcirfmt qcirfmt-folder qcirfmt-repair; do
  check "installed manual page $page.1 is the configured one" \
    cmp "$build/man/$page.1" "$work/prefix/share/man/man1/$page.1"
done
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
expected='./usr/bin/qcirfmt
./usr/bin/qcirfmt-folder
./usr/bin/qcirfmt-repair
./usr/share/doc/qcirfmt/changelog.Debian.gz
./usr/share/doc/qcirfmt/copyright
./usr/share/man/man1/qcirfmt-folder.1.gz
./usr/share/man/man1/qcirfmt-repair.1.gz
./usr/share/man/man1/qcirfmt.1.gz'
check "package holds the programs, the compressed manual pages, copyright and changelog" test "$files" = "$expected"

dpkg-deb -x "$deb" "$work/root"
for page in qcirfmt qcirfmt-folder qcirfmt-repair; do
  packed=$work/root/usr/share/man/man1/$page.1.gz
  check "packaged manual page $page.1 is the configured one, compressed" cmp <(gzip -dc "$packed") "$build/man/$page.1"
  check "packaged manual page $page.1 shows version ${version%-*}" \
    grep -q "^\.TH .*\"qcirfmt ${version%-*}\"" <(gzip -dc "$packed")
done

# The copyright file in the machine-readable format, with the holders and
# the licence text of LICENSE; the changelog's latest entry is this version.
doc=$work/root/usr/share/doc/qcirfmt
license_text() { sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE"; }
copyright_text() { sed -n '/^License: Expat$/,$p' "$doc/copyright" | tail -n +2 | sed 's/^ //; s/^\.$//'; }
check "copyright file is in the machine-readable format" \
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright"
check "copyright file names the qcirfmt authors as in LICENSE" \
  grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' "$source/LICENSE")" "$doc/copyright"
check "LICENSE names the qcirfmt authors" grep -q '^Copyright (c) [0-9]* the qcirfmt authors$' "$source/LICENSE"
check "copyright file holds the licence text of LICENSE" cmp <(license_text) <(copyright_text)
# A gzip header without a name (flags 00) and without a time stamp (0).
check "changelog.Debian.gz is compressed without name or time stamp" \
  test "$(od -An -tx1 -N8 "$doc/changelog.Debian.gz" | tr -d ' \n')" = 1f8b080000000000
check "changelog's latest entry is version $version" \
  test "$(gzip -dc "$doc/changelog.Debian.gz" | dpkg-parsechangelog -l - -S Version)" = "$version"
check "packaged program writes the QDIMACS example" \
  test "$("$work/root/usr/bin/qcirfmt" -c "$source/examples/and.qcir")" = "$and_qdimacs"
check "packaged program converts as the build does" same_as_build "$work/root/usr/bin/qcirfmt"

# The packaged qcirfmt-folder takes the packaged program beside it even when
# another qcirfmt comes first on PATH.
mkdir "$work/folder" "$work/decoy"
cp "$source/examples/and.qcir" "$work/folder/"
printf '#!/bin/sh\nexit 9\n' > "$work/decoy/qcirfmt"
chmod +x "$work/decoy/qcirfmt"
check "packaged qcirfmt-folder runs the packaged program" \
  env PATH="$work/decoy:$PATH" "$work/root/usr/bin/qcirfmt-folder" -c "$work/folder" "$work/folder-out"
check "packaged qcirfmt-folder writes the QDIMACS example" test "$(cat "$work/folder-out/and.qdimacs")" = "$and_qdimacs"
# The packaged repair filter beside it, not one on PATH, mends the input.
printf '#!/bin/sh\nexit 9\n' > "$work/decoy/qcirfmt-repair"
chmod +x "$work/decoy/qcirfmt-repair"
mkdir "$work/crlf"
sed 's/$/\r/' "$source/examples/and.qcir" > "$work/crlf/and.qcir"
check "packaged qcirfmt-folder -r runs the packaged qcirfmt-repair" \
  env PATH="$work/decoy:$PATH" "$work/root/usr/bin/qcirfmt-folder" -r -c "$work/crlf" "$work/crlf-out"
check "packaged qcirfmt-folder -r writes the QDIMACS example" test "$(cat "$work/crlf-out/and.qdimacs")" = "$and_qdimacs"

[ "$failures" -eq 0 ]
