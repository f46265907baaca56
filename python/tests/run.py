"""Runs test files of the Python module under pytest, for CTest:

    python3 run.py TEST_FILE...

Exits with 77, which CTest reports as skipped, when pytest is not installed,
and fails when pytest collects no test at all (its status 5)."""

import sys

try:
    import pytest
except ImportError:
    print("pytest is not installed (Debian: python3-pytest): skipped")
    sys.exit(77)

status = int(pytest.main(["-q", "-rs", "-p", "no:cacheprovider"] + sys.argv[1:]))
sys.exit(1 if status == 5 else status)
