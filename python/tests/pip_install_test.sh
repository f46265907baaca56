#!/usr/bin/env bash
# Installs the Python module the way README.md tells pip users to, offline,
# and runs the module's tests against the installed copy:
#
#   pip_install_test.sh SOURCE_DIR PYTHON
#
# Copies what setup.py needs out of SOURCE_DIR, makes a virtual environment
# of PYTHON with --system-site-packages (so that the system's setuptools,
# pybind11 and pytest are seen), runs "pip install --no-build-isolation
# --no-index" there, and runs every test file but the memory test (whose
# figures are for the CMake build) with that environment's interpreter.
# The programs the tests compare with come from the environment, as under
# CTest. Exits with 77, which CTest reports as skipped, where the
# interpreter lacks venv, pip, setuptools, pybind11 or pytest.
set -euo pipefail
source=$(realpath "$1")
python=$2

for module in venv ensurepip setuptools pybind11 pytest; do
  if ! "$python" -c "import $module" 2> /dev/null; then
    echo "$python cannot import $module: skipped"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/source"
(cd "$source" && cp -r pyproject.toml setup.py MANIFEST.in CMakeLists.txt README.md LICENSE src "$work/source/")
mkdir "$work/source/python"
(cd "$source/python" && cp -r _qcirfmt.cpp qcirfmt "$work/source/python/")

"$python" -m venv --system-site-packages "$work/venv"
(cd "$work/source" && "$work/venv/bin/python" -m pip install --no-build-isolation --no-index --quiet .)

cd "$work"
installed=$(env -u PYTHONPATH "$work/venv/bin/python" -c 'import qcirfmt; print(qcirfmt.__file__)')
case $installed in
  "$work/venv/"*) echo "ok: the module imports from the environment: $installed" ;;
  *) echo "FAILED: the module imports from $installed, not from the environment"; exit 1 ;;
esac
tests=()
for file in "$source"/python/tests/test_*.py; do
  [ "$(basename "$file")" = test_memory.py ] || tests+=("$file")
done
env -u PYTHONPATH PYTHONDONTWRITEBYTECODE=1 "$work/venv/bin/python" "$source/python/tests/run.py" "${tests[@]}"
