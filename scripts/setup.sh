#!/usr/bin/env bash
# Installs what qcirfmt, its tests and the commands of README.md need on
# Debian, checks that every command they run is there, builds qcirfmt, and
# converts the shipped example to QDIMACS.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# clang builds the tests' third run; groff-base and mandoc check the manual
# pages; dpkg-dev gives the hardening flags (dpkg-buildflags) and finds the
# Debian packages' dependencies (dpkg-shlibdeps), and file(1) is what CPack's
# Debian generator inspects the staged files with; lintian checks the
# packages; pkg-config and binutils (nm, readelf) build the library's example
# client against them and check what the library exports and how the
# binaries are hardened; man-db reads the installed page;
# parallel runs qcirfmt-folder's conversions with a progress display, and
# through ssh logins, which a test tries on an sshd of openssh-server;
# xz-utils and bzip2 make the compressed inputs of the manual page's
# examples.
packages=(g++ clang cmake make zlib1g-dev libgtest-dev depqbf groff-base mandoc dpkg-dev file lintian
  pkg-config binutils man-db parallel openssh-client openssh-server gzip xz-utils bzip2)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # Try the package lists at hand first; refresh them only if that fails.
  $sudo apt-get install -y "${missing[@]}" < /dev/null ||
    { $sudo apt-get update < /dev/null && $sudo apt-get install -y "${missing[@]}" < /dev/null; }
fi

# Every command that the build, the tests and README.md run, beyond those of
# every Debian system. A package can be installed and still lack one (a
# changed package split, a diverted binary), and a test that does not find
# its tool is skipped rather than failed, so name what is missing here.
commands=(g++ cc clang++ cmake ctest cpack make depqbf groff mandoc dpkg-deb dpkg-shlibdeps dpkg-buildflags file
  lintian pkg-config nm readelf man parallel ssh ssh-keygen gzip xz bzip2 script)
absent=()
for c in "${commands[@]}"; do
  command -v "$c" > /dev/null || absent+=("$c")
done
if ((${#absent[@]})); then
  echo "setup.sh: commands still missing after the installation: ${absent[*]}" >&2
  exit 1
fi

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$root/build" -j "$(nproc)" --target qcirfmt
"$root/build/qcirfmt" -c "$root/examples/and.qcir"
