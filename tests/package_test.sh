#!/usr/bin/env bash
# Installs and packages a build the way README.md tells users to, and runs
# and builds against what comes out:
#
#   package_test.sh BUILD_DIR SOURCE_DIR VERSION LIBDIR
#
# VERSION is the packages', with their Debian revision; LIBDIR the build's
# CMAKE_INSTALL_LIBDIR. "cmake --install" into a fresh prefix must give
# bin/qcirfmt, bin/qcirfmt-folder, bin/qcirfmt-repair and their manual pages,
# and the library: the header, libqcirfmt.so.1 with its links, libqcirfmt.a,
# qcirfmt.pc, the CMake package and qcirfmt(3). "cpack -G DEB" must give
# three packages, qcirfmt, libqcirfmt1 and libqcirfmt-dev, with the right
# names, versions, sections and dependencies, each holding exactly its files,
# the pages compressed, and the copyright file and changelog that Debian wants;
# libqcirfmt1 also its shlibs, symbols and ldconfig trigger. The installed
# and the packaged program must convert the examples as the build does, and
# the packaged qcirfmt-folder must convert them too, plain and with -r,
# whatever qcirfmt and qcirfmt-repair come first on PATH (it runs neither:
# it converts through the library). The example client examples/gates.c is built
# against the installed prefix and against the packages unpacked into a
# staging root (dpkg-deb -x; nothing is installed on the system), with
# pkg-config and with a CMake project's find_package(qcirfmt), linked to the
# shared and to the static library, and must agree with the program on
# gzip-compressed examples; examples/solver.c is built with pkg-config and
# must pass tests/solver_example_test.sh. Exits with 77, which CTest reports as skipped,
# without dpkg-deb, a C compiler or pkg-config.
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
version=$3
libdir=$4
upstream=${version%-*}

source "$(dirname "$0")/checks.sh"
require_tools cpack cmake dpkg-deb dpkg dpkg-parsechangelog cc pkg-config readelf gzip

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

# The shared library's file (libqcirfmt.so.1 and libqcirfmt.so link to it),
# and the build type, which names a file of the CMake package.
shared=libqcirfmt.so.$upstream
config=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" | tr '[:upper:]' '[:lower:]')
# A build with the sanitizers has them in the library too: the clients are
# built with them (the sanitizer runtime must come first), and not fully
# static, which the sanitizers do not support.
sanitize=()
if grep -qx 'QCIRFMT_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  sanitize=(-fsanitize=address,undefined)
fi

# ---------------------------------------------------------------------------
# The example client, built against the library under a prefix and run.

# gzip-compressed copies of the examples, good and failing.
mkdir "$work/gz"
for input in "$source"/examples/*.qcir "$source"/examples/bench/*.qcir; do
  gzip -9nc "$input" > "$work/gz/$(basename "$(dirname "$input")")-$(basename "$input").gz"
done

# agrees_with_program CLIENT: CLIENT (run as it is, with LD_LIBRARY_PATH as
# set) and the build's qcirfmt -c on each compressed example: the same
# status; on success the same standard output, and on standard error the
# count of each kind of gate that the output depends on, as the program's
# QCIR output has them; on failure the program's message.
agrees_with_program() {
  local client=$1 input status expected_status kind
  for input in "$work"/gz/*.gz; do
    expected_status=0
    "$build/qcirfmt" -c "$input" > "$work/expected.out" 2> "$work/expected.err" || expected_status=$?
    status=0
    "$client" "$input" > "$work/client.out" 2> "$work/client.err" || status=$?
    if [ "$status" -ne "$expected_status" ]; then
      echo "$client $input: status $status, the program's $expected_status"
      return 1
    fi
    if [ "$status" -eq 0 ]; then
      if ! cmp -s "$work/expected.out" "$work/client.out"; then
        echo "$client $input writes something else than qcirfmt -c"
        return 1
      fi
      "$build/qcirfmt" "$input" > "$work/expected.qcir"
      for kind in and or xor ite forall exists; do
        echo "$kind $(grep -Ec "^[^ ]+ = $kind\(" "$work/expected.qcir" || true)"
      done > "$work/expected.err"
    fi
    if ! cmp -s "$work/expected.err" "$work/client.err"; then
      echo "$client $input: standard error differs from the expected:"
      diff "$work/expected.err" "$work/client.err" || true
      return 1
    fi
  done
}

# (Never "COMMAND | grep -q": grep leaves at the first match, and COMMAND,
# killed by SIGPIPE, fails the pipeline under pipefail.)
needs() {  # needs FILE LIBRARY: FILE is linked to the shared library LIBRARY
  grep -q "(NEEDED).*\[$2\]" <<< "$(readelf -dW "$1")"
}
needs_not() { ! needs "$@"; }
with_library_path() {  # with_library_path FOLDER COMMAND...
  local LD_LIBRARY_PATH=$1
  export LD_LIBRARY_PATH
  shift
  "$@"
}
links_from() {  # links_from FILE FOLDER: FILE loads libqcirfmt.so.1 from FOLDER
  grep -q "libqcirfmt\.so\.1 => $2/libqcirfmt\.so\.1 " <<< "$(ldd "$1")"
}
is_static() {  # is_static FILE: a fully static program
  ! grep -q 'INTERP' <<< "$(readelf -lW "$1")" && ! grep -q '(NEEDED)' <<< "$(readelf -dW "$1")"
}

# build_clients WHAT PREFIX [PKG-CONFIG ENVIRONMENT...]: builds the client
# against the library under PREFIX (the prefix of its paths, as /usr, beneath
# a staging root for the packages) with pkg-config, shared and fully static,
# and with a C project's find_package(qcirfmt), shared and static, and runs
# each. The C project enables C only, as a C client's would.
build_clients() {
  local what=$1 prefix=$2
  shift 2
  local pc_env=("$@" PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig")
  local out=$work/clients-$what
  local strict=(-std=c99 -Wall -Wextra -pedantic -Werror "${sanitize[@]}")
  mkdir "$out"
  pc() { env "${pc_env[@]}" pkg-config "$@"; }

  check "$what: pkg-config finds qcirfmt $upstream" test "$(pc --modversion qcirfmt)" = "$upstream"
  check "$what: pkg-config's include folder holds qcirfmt.h" \
    test -f "$(pc --cflags-only-I qcirfmt | sed 's/^-I//; s/ *$//')/qcirfmt.h"
  check "$what: pkg-config --static adds the C++ runtime, zlib and threads" \
    grep -Eq -- '-lqcirfmt .*-lstdc\+\+.* -lz -pthread' <<< "$(pc --static --libs qcirfmt)"
  # shellcheck disable=SC2046
  check "$what: the client builds with pkg-config, linked to the shared library" \
    cc "${strict[@]}" -o "$out/gates-pc" "$source/examples/gates.c" $(pc --cflags --libs qcirfmt)
  check "$what: ... needs libqcirfmt.so.1" needs "$out/gates-pc" libqcirfmt.so.1
  check "$what: ... loads it from $prefix/$libdir" \
    with_library_path "$prefix/$libdir" links_from "$out/gates-pc" "$prefix/$libdir"
  check "$what: ... agrees with the program" \
    with_library_path "$prefix/$libdir" agrees_with_program "$out/gates-pc"
  # shellcheck disable=SC2046
  check "$what: examples/solver.c builds with pkg-config" \
    cc "${strict[@]}" -o "$out/solver-pc" "$source/examples/solver.c" $(pc --cflags --libs qcirfmt)
  check "$what: ... walks the bulk views as in the build" \
    with_library_path "$prefix/$libdir" bash "$source/tests/solver_example_test.sh" "$out/solver-pc" \
    "$build/qcirfmt" "$build/qcirfmt-repair" "$source/examples" > "$out/solver.log"
  if ((${#sanitize[@]} == 0)); then
    # shellcheck disable=SC2046
    check "$what: the client builds with pkg-config --static, fully static" \
      cc "${strict[@]}" -static -o "$out/gates-pc-static" "$source/examples/gates.c" $(pc --static --cflags --libs qcirfmt)
    check "$what: ... is fully static" is_static "$out/gates-pc-static"
    check "$what: ... agrees with the program" agrees_with_program "$out/gates-pc-static"
  fi

  mkdir "$out/cmake"
  cat > "$out/cmake/CMakeLists.txt" << CMAKE
cmake_minimum_required(VERSION 3.16)
project(gates C)
set(CMAKE_C_STANDARD 99)
set(CMAKE_C_STANDARD_REQUIRED ON)
set(CMAKE_C_EXTENSIONS OFF)
add_compile_options(-Wall -Wextra -pedantic -Werror ${sanitize[*]})
add_link_options(${sanitize[*]})
find_package(qcirfmt $upstream REQUIRED)
message(STATUS "qcirfmt_DIR=\${qcirfmt_DIR}")
add_executable(gates_shared "$source/examples/gates.c")
target_link_libraries(gates_shared PRIVATE qcirfmt::qcirfmt)
add_executable(gates_static "$source/examples/gates.c")
target_link_libraries(gates_static PRIVATE qcirfmt::qcirfmt_static)
CMAKE
  if ! cmake -S "$out/cmake" -B "$out/cmake/build" -DCMAKE_PREFIX_PATH="$prefix" > "$out/cmake.log" 2>&1 ||
     ! cmake --build "$out/cmake/build" >> "$out/cmake.log" 2>&1; then
    cat "$out/cmake.log"
    check "$what: the client builds with find_package(qcirfmt)" false
    return
  fi
  check "$what: the client builds with find_package(qcirfmt)" true
  check "$what: find_package took the CMake package under $prefix" \
    grep -qx -- "-- qcirfmt_DIR=$prefix/$libdir/cmake/qcirfmt" "$out/cmake.log"
  check "$what: qcirfmt::qcirfmt is the shared library" needs "$out/cmake/build/gates_shared" libqcirfmt.so.1
  check "$what: ... loaded from $prefix/$libdir" links_from "$out/cmake/build/gates_shared" "$prefix/$libdir"
  check "$what: ... agrees with the program" agrees_with_program "$out/cmake/build/gates_shared"
  check "$what: qcirfmt::qcirfmt_static is the static library" \
    needs_not "$out/cmake/build/gates_static" libqcirfmt.so.1
  check "$what: ... agrees with the program" agrees_with_program "$out/cmake/build/gates_static"
}

# ---------------------------------------------------------------------------
# cmake --install

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" > "$work/install.log"
check "installed program is executable" test -x "$prefix/bin/qcirfmt"
check "installed qcirfmt-folder is executable" test -x "$prefix/bin/qcirfmt-folder"
check "installed qcirfmt-repair is executable" test -x "$prefix/bin/qcirfmt-repair"
for page in qcirfmt qcirfmt-folder qcirfmt-repair; do
  check "installed manual page $page.1 is the configured one" \
    cmp "$build/man/$page.1" "$prefix/share/man/man1/$page.1"
done
check "installed manual page qcirfmt.3 is the configured one" cmp "$build/man/qcirfmt.3" "$prefix/share/man/man3/qcirfmt.3"
check "installed program converts as the build does" same_as_build "$prefix/bin/qcirfmt"
check "installed header is src/qcirfmt.h" cmp "$source/src/qcirfmt.h" "$prefix/include/qcirfmt.h"
check "installed shared library is the build's" cmp "$build/$shared" "$prefix/$libdir/$shared"
check "installed libqcirfmt.so.1 links to $shared" test "$(readlink "$prefix/$libdir/libqcirfmt.so.1")" = "$shared"
check "installed libqcirfmt.so links to libqcirfmt.so.1" test "$(readlink "$prefix/$libdir/libqcirfmt.so")" = libqcirfmt.so.1
check "installed static library is the build's" cmp "$build/libqcirfmt.a" "$prefix/$libdir/libqcirfmt.a"
check "installed qcirfmt.pc has the install prefix" grep -qx "prefix=$prefix" "$prefix/$libdir/pkgconfig/qcirfmt.pc"
for file in qcirfmtConfig qcirfmtConfigVersion qcirfmtTargets "qcirfmtTargets-${config:-noconfig}"; do
  check "installed CMake package has $file.cmake" test -f "$prefix/$libdir/cmake/qcirfmt/$file.cmake"
done
build_clients install "$prefix"

# ---------------------------------------------------------------------------
# cpack -G DEB

if ! (cd "$build" && cpack -G DEB -B "$work/package") > "$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAILED: cpack -G DEB"
  exit 1
fi
arch=$(dpkg --print-architecture)
packages=(qcirfmt libqcirfmt1 libqcirfmt-dev)
deb() { echo "$work/package/${1}_${version}_$arch.deb"; }
made=$(cd "$work/package" && ls -- *.deb | sort)
check "cpack makes the three packages" \
  test "$made" = "$(for package in "${packages[@]}"; do basename "$(deb "$package")"; done | sort)"
for package in "${packages[@]}"; do
  if [ ! -f "$(deb "$package")" ]; then
    echo "FAILED: no $(basename "$(deb "$package")") among:" "$work"/package/*.deb
    exit 1
  fi
done

field() { dpkg-deb -f "$(deb "$1")" "$2"; }
depends_on() {  # depends_on PACKAGE DEPENDENCY: a dependency on that package
  grep -Eq "(^|, )$2( |,|$)" <<< "$(field "$1" Depends)"
}
# The regular files and links of a package (folders follow from them), a
# link with its target.
contents() {
  dpkg-deb -c "$(deb "$1")" | awk '$1 !~ /^d/ { print $6 ($1 ~ /^l/ ? " -> " $8 : "") }' | LC_ALL=C sort
}
docs() { printf './usr/share/doc/%s/changelog.Debian.gz\n./usr/share/doc/%s/copyright\n' "$1" "$1"; }

for package in "${packages[@]}"; do
  check "$package: package name" test "$(field "$package" Package)" = "$package"
  check "$package: package version $version" test "$(field "$package" Version)" = "$version"
  check "$package: built from the source qcirfmt" test "$(field "$package" Source)" = qcirfmt
  check "$package: has a maintainer with an address" grep -q '<.*@.*>' <<< "$(field "$package" Maintainer)"
  check "$package: has a description beyond its summary" test "$(field "$package" Description | wc -l)" -gt 1
done
check "qcirfmt: section science" test "$(field qcirfmt Section)" = science
check "libqcirfmt1: section libs" test "$(field libqcirfmt1 Section)" = libs
check "libqcirfmt-dev: section libdevel" test "$(field libqcirfmt-dev Section)" = libdevel
check "qcirfmt: depends on the zlib runtime" depends_on qcirfmt zlib1g
check "qcirfmt: links the library statically, depends on no library package" \
  test "$(field qcirfmt Depends)" = "$(field qcirfmt Depends | sed 's/libqcirfmt//')"
check "libqcirfmt1: depends on the zlib runtime" depends_on libqcirfmt1 zlib1g
check "libqcirfmt1: depends on the C++ runtime" depends_on libqcirfmt1 'libstdc\+\+6'
check "libqcirfmt-dev: depends on libqcirfmt1 $version exactly, and on zlib's development files" \
  test "$(field libqcirfmt-dev Depends)" = "libqcirfmt1 (= $version), zlib1g-dev"

check "qcirfmt: holds the programs, the compressed manual pages, copyright and changelog" \
  test "$(contents qcirfmt)" = "$({ printf '%s\n' ./usr/bin/qcirfmt ./usr/bin/qcirfmt-folder ./usr/bin/qcirfmt-repair \
    ./usr/share/man/man1/qcirfmt-folder.1.gz ./usr/share/man/man1/qcirfmt-repair.1.gz ./usr/share/man/man1/qcirfmt.1.gz
    docs qcirfmt; } | LC_ALL=C sort)"
check "libqcirfmt1: holds the shared library and its soname link, copyright and changelog" \
  test "$(contents libqcirfmt1)" = "$({ printf '%s\n' "./usr/$libdir/$shared" "./usr/$libdir/libqcirfmt.so.1 -> $shared"
    docs libqcirfmt1; } | LC_ALL=C sort)"
check "libqcirfmt-dev: holds the header, the link, the static library, qcirfmt.pc, the CMake package, the compressed manual page, copyright and changelog" \
  test "$(contents libqcirfmt-dev)" = "$({ printf '%s\n' ./usr/include/qcirfmt.h "./usr/$libdir/libqcirfmt.a" \
    "./usr/$libdir/libqcirfmt.so -> libqcirfmt.so.1" "./usr/$libdir/pkgconfig/qcirfmt.pc"
    for file in qcirfmtConfig qcirfmtConfigVersion qcirfmtTargets "qcirfmtTargets-${config:-noconfig}"; do
      echo "./usr/$libdir/cmake/qcirfmt/$file.cmake"
    done
    echo ./usr/share/man/man3/qcirfmt.3.gz
    docs libqcirfmt-dev; } | LC_ALL=C sort)"

# The control files of the library package: shlibs and symbols for the
# dependencies of the programs linked to it, and ldconfig's trigger.
mkdir "$work/control"
dpkg-deb -e "$(deb libqcirfmt1)" "$work/control"
check "libqcirfmt1: shlibs asks for this version or a later one" \
  test "$(cat "$work/control/shlibs")" = "libqcirfmt 1 libqcirfmt1 (>= $version)"
check "libqcirfmt1: symbols file is packaging/libqcirfmt1/symbols" \
  cmp "$source/packaging/libqcirfmt1/symbols" "$work/control/symbols"
check "libqcirfmt1: activates ldconfig's trigger" grep -qx 'activate-noawait ldconfig' "$work/control/triggers"

root=$work/root
for package in "${packages[@]}"; do
  dpkg-deb -x "$(deb "$package")" "$root"
done
check "packaged shared library has the soname libqcirfmt.so.1" \
  grep -q '(SONAME).*\[libqcirfmt\.so\.1\]' <<< "$(readelf -dW "$root/usr/$libdir/$shared")"
check "packaged program is not linked to the shared library" needs_not "$root/usr/bin/qcirfmt" libqcirfmt.so.1
for page in qcirfmt qcirfmt-folder qcirfmt-repair; do
  packed=$root/usr/share/man/man1/$page.1.gz
  check "packaged manual page $page.1 is the configured one, compressed" cmp <(gzip -dc "$packed") "$build/man/$page.1"
  check "packaged manual page $page.1 shows version $upstream" \
    grep -q "^\.TH .*\"qcirfmt $upstream\"" <(gzip -dc "$packed")
done
check "packaged manual page qcirfmt.3 is the configured one, compressed" \
  cmp <(gzip -dc "$root/usr/share/man/man3/qcirfmt.3.gz") "$build/man/qcirfmt.3"
check "packaged manual page qcirfmt.3 shows version $upstream" \
  grep -q "^\.TH .*\"qcirfmt $upstream\"" <(gzip -dc "$root/usr/share/man/man3/qcirfmt.3.gz")

# In each package, the copyright file in the machine-readable format, with
# the holders and the licence text of LICENSE; the changelog's latest entry
# is this version.
license_text() { sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE"; }
copyright_text() { sed -n '/^License: Expat$/,$p' "$1/copyright" | tail -n +2 | sed 's/^ //; s/^\.$//'; }
check "LICENSE names the qcirfmt authors" grep -q '^Copyright (c) [0-9]* the qcirfmt authors$' "$source/LICENSE"
for package in "${packages[@]}"; do
  doc=$root/usr/share/doc/$package
  check "$package: copyright file is in the machine-readable format" \
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright"
  check "$package: copyright file names the qcirfmt authors as in LICENSE" \
    grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' "$source/LICENSE")" "$doc/copyright"
  check "$package: copyright file holds the licence text of LICENSE" cmp <(license_text) <(copyright_text "$doc")
  # A gzip header without a name (flags 00) and without a time stamp (0).
  check "$package: changelog.Debian.gz is compressed without name or time stamp" \
    test "$(od -An -tx1 -N8 "$doc/changelog.Debian.gz" | tr -d ' \n')" = 1f8b080000000000
  check "$package: changelog's latest entry is version $version" \
    test "$(gzip -dc "$doc/changelog.Debian.gz" | dpkg-parsechangelog -l - -S Version)" = "$version"
done

check "packaged program writes the QDIMACS example" \
  test "$("$root/usr/bin/qcirfmt" -c "$source/examples/and.qcir")" = "$and_qdimacs"
check "packaged program converts as the build does" same_as_build "$root/usr/bin/qcirfmt"

# The packaged qcirfmt-folder converts as the program does even when another
# qcirfmt comes first on PATH, which it never runs.
mkdir "$work/folder" "$work/decoy"
cp "$source/examples/and.qcir" "$work/folder/"
printf '#!/bin/sh\nexit 9\n' > "$work/decoy/qcirfmt"
chmod +x "$work/decoy/qcirfmt"
check "packaged qcirfmt-folder converts, whatever qcirfmt is on PATH" \
  env PATH="$work/decoy:$PATH" "$root/usr/bin/qcirfmt-folder" -c "$work/folder" "$work/folder-out"
check "packaged qcirfmt-folder writes the QDIMACS example" test "$(cat "$work/folder-out/and.qdimacs")" = "$and_qdimacs"
# -r mends the input by the library's rules, whatever qcirfmt-repair is on PATH.
printf '#!/bin/sh\nexit 9\n' > "$work/decoy/qcirfmt-repair"
chmod +x "$work/decoy/qcirfmt-repair"
mkdir "$work/crlf"
sed 's/$/\r/' "$source/examples/and.qcir" > "$work/crlf/and.qcir"
check "packaged qcirfmt-folder -r mends, whatever qcirfmt-repair is on PATH" \
  env PATH="$work/decoy:$PATH" "$root/usr/bin/qcirfmt-folder" -r -c "$work/crlf" "$work/crlf-out"
check "packaged qcirfmt-folder -r writes the QDIMACS example" test "$(cat "$work/crlf-out/and.qdimacs")" = "$and_qdimacs"

# The client against the unpacked packages: pkg-config reads qcirfmt.pc
# (prefix /usr) beneath the staging root, as for a cross build.
build_clients packages "$root/usr" PKG_CONFIG_SYSROOT_DIR="$root" \
  PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 PKG_CONFIG_ALLOW_SYSTEM_LIBS=1

[ "$failures" -eq 0 ]
