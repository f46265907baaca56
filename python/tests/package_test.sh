#!/usr/bin/env bash
# Makes the Debian package python3-qcirfmt of a build and checks it:
#
#   package_test.sh BUILD_DIR SOURCE_DIR VERSION PYTHON
#
# VERSION is the package's, with its Debian revision. The package must have
# the right name, version, section and dependencies (the interpreter's
# version and the libraries of dpkg-shlibdeps), hold the module in
# /usr/lib/python3/dist-packages with its stubs, a copyright file and a
# changelog, be free of lintian errors (where lintian is installed) and
# installable by apt (simulated), and its module, unpacked, must convert as
# the build's program does. The interpreter runs with LD_PRELOAD set to
# QCIRFMT_PYTHON_PRELOAD, if given (a sanitized build's runtime). Exits with
# 77, which CTest reports as skipped, without cpack or dpkg-deb.
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
version=$3
python=$4

source "$source/tests/checks.sh"
require_tools cpack dpkg-deb dpkg

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! (cd "$build" && cpack --config CPackConfig-python3-qcirfmt.cmake -G DEB -B "$work/package") > "$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAILED: cpack -G DEB"
  exit 1
fi
deb=$work/package/python3-qcirfmt_${version}_$(dpkg --print-architecture).deb
if [ ! -f "$deb" ]; then
  echo "FAILED: no $(basename "$deb") among:" "$work"/package/*.deb
  exit 1
fi

field() { dpkg-deb -f "$deb" "$1"; }
python_version=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
check "package name" test "$(field Package)" = python3-qcirfmt
check "package version $version" test "$(field Version)" = "$version"
check "package section" test "$(field Section)" = python
check "package depends on python3 $python_version" grep -q "python3 (>= $python_version)" <<< "$(field Depends)"
check "package depends on the zlib runtime" grep -Eq '(^|, )zlib1g( |,|$)' <<< "$(field Depends)"
check "package recommends nothing" test -z "$(field Recommends)"
check "package summary is its own" grep -q '^Python 3 module' <<< "$(field Description)"

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's/cpython-[^.]*\.so$/SO/' | sort)
expected='./usr/lib/python3/dist-packages/qcirfmt/__init__.py
./usr/lib/python3/dist-packages/qcirfmt/__init__.pyi
./usr/lib/python3/dist-packages/qcirfmt/_qcirfmt.SO
./usr/lib/python3/dist-packages/qcirfmt/_types.py
./usr/lib/python3/dist-packages/qcirfmt/py.typed
./usr/share/doc/python3-qcirfmt/changelog.Debian.gz
./usr/share/doc/python3-qcirfmt/copyright'
check "package holds the module, its stubs, copyright and changelog" test "$files" = "$expected"

dpkg-deb -x "$deb" "$work/root"
doc=$work/root/usr/share/doc/python3-qcirfmt
check "copyright file is in the machine-readable format" \
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright"
check "changelog's latest entry is version $version" \
  test "$(gzip -dc "$doc/changelog.Debian.gz" | sed -n '1s/.*(\(.*\)).*/\1/p')" = "$version"

# The unpacked module, alone on the path, converts as the program does.
convert='import sys, qcirfmt
f = qcirfmt.read(sys.argv[1])
sys.stdout.write(f.to_qdimacs() if sys.argv[2] == "-c" else f.to_qcir())
print(qcirfmt.__file__, file=sys.stderr)'
for input in "$source"/examples/*.qcir; do
  for flags in "" -c; do
    check "packaged module converts $(basename "$input") ${flags:-as QCIR} as the program" \
      cmp -s <("$build/qcirfmt" $flags "$input") \
      <(env PYTHONPATH="$work/root/usr/lib/python3/dist-packages" LD_PRELOAD="${QCIRFMT_PYTHON_PRELOAD:-}" \
        "$python" -c "$convert" "$input" "$flags" 2> "$work/where")
    check "the packaged module was the one imported" grep -q "^$work/root/" "$work/where"
  done
done

if command -v lintian > /dev/null; then
  report=$(lintian --display-info "$deb" 2> /dev/null) || true
  echo "$report"
  check "lintian reports no error" test -z "$(grep '^E:' <<< "$report" || true)"
else
  echo "lintian is not installed: its check is skipped"
fi
if command -v apt-get > /dev/null; then
  # --reinstall: the same answer where this version is installed already.
  check "apt would install the package and what it depends on" \
    bash -c "apt-get install --simulate --reinstall '$deb' 2>&1 | grep -q '^Inst python3-qcirfmt'"
fi

[ "$failures" -eq 0 ]
