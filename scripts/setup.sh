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
# examples; Python's headers and pybind11 build the Python module, pytest
# runs its tests, and setuptools, venv and pip install it as pip users do.
packages=(g++ clang cmake make zlib1g-dev libgtest-dev depqbf groff-base mandoc dpkg-dev file lintian
  pkg-config binutils man-db parallel openssh-client openssh-server gzip xz-utils bzip2
  python3 python3-dev python3-pybind11 python3-pytest python3-setuptools python3-venv python3-pip)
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
  lintian pkg-config nm readelf man parallel ssh ssh-keygen gzip xz bzip2 script python3)
absent=()
for c in "${commands[@]}"; do
  command -v "$c" > /dev/null || absent+=("$c")
done
if ((${#absent[@]})); then
  echo "setup.sh: commands still missing after the installation: ${absent[*]}" >&2
  exit 1
fi
# The Python modules that the Python module's build and tests use, in the
# system's interpreter, which has Debian's packages (PATH may put another
# python3 first).
if ! /usr/bin/python3 -c 'import pybind11, pytest, setuptools, venv, ensurepip, pip' 2> /dev/null; then
  echo "setup.sh: /usr/bin/python3 still lacks one of pybind11, pytest, setuptools, venv, ensurepip, pip" >&2
  exit 1
fi

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$root/build" -j "$(nproc)" --target qcirfmt qcirfmt_python
"$root/build/qcirfmt" -c "$root/examples/and.qcir"

# The build's Python module, importable by the interpreter it was built for
# (and others of its version) for this user: a path file in the user's
# site-packages names build/python.
python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$root/build/CMakeCache.txt")
site=$("$python" -m site --user-site)
mkdir -p "$site"
echo "$root/build/python" > "$site/qcirfmt-build.pth"
(cd / && "$python" -c 'import qcirfmt; print("Python module qcirfmt", qcirfmt.__version__, "in", qcirfmt.__file__)')
