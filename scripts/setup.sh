#!/usr/bin/env bash
# Installs what qcirfmt and its tests need on Debian, builds qcirfmt, and
# converts the shipped example to QDIMACS.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# clang builds the tests' third run; groff-base and mandoc check the manual
# page; dpkg-dev (dpkg-shlibdeps) finds the Debian package's dependencies,
# and CPack's Debian generator looks at the staged files with file(1).
packages=(g++ clang cmake make zlib1g-dev libgtest-dev depqbf groff-base mandoc dpkg-dev file)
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

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$root/build" -j "$(nproc)" --target qcirfmt
"$root/build/qcirfmt" -c "$root/examples/and.qcir"
