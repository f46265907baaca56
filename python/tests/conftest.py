"""What the tests of the Python module share: the programs of the build
they compare against, and running them.

CTest passes the build's programs in the environment:
  QCIRFMT            the qcirfmt program
  QCIRFMT_GENERATE   benchmarks/generate.cpp's generator (qcir_generate)
  QCIRFMT_CLI_CASES  tests/cli_cases_dump, which prints the command-line table
  QCIRFMT_REPAIR     the qcirfmt-repair program
Without them the tests look in SOURCE/build, and skip what they cannot find.
QCIRFMT_SANITIZE=1 says that the build runs under AddressSanitizer, whose
memory figures mean nothing.
"""

import os
import subprocess
import sys

import pytest

SOURCE = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))


def _program(variable, *relative):
    path = os.environ.get(variable) or os.path.join(SOURCE, "build", *relative)
    return path if os.access(path, os.X_OK) else None


QCIRFMT = _program("QCIRFMT", "qcirfmt")
GENERATE = _program("QCIRFMT_GENERATE", "benchmarks", "qcir_generate")
CLI_CASES = _program("QCIRFMT_CLI_CASES", "tests", "cli_cases_dump")
REPAIR = _program("QCIRFMT_REPAIR", "qcirfmt-repair")
SANITIZED = os.environ.get("QCIRFMT_SANITIZE") == "1"


@pytest.fixture(scope="session")
def qcirfmt_program():
    if QCIRFMT is None:
        pytest.skip("no qcirfmt program (set QCIRFMT)")
    return QCIRFMT


@pytest.fixture(scope="session")
def repair_program():
    if REPAIR is None:
        pytest.skip("no qcirfmt-repair program (set QCIRFMT_REPAIR)")
    return REPAIR


@pytest.fixture(scope="session")
def generate():
    """generate(path, shape, count, numbered=False): writes a generated formula."""
    if GENERATE is None:
        pytest.skip("no formula generator (set QCIRFMT_GENERATE)")

    def write(path, shape, count, numbered=False):
        with open(path, "wb") as out:
            subprocess.run([GENERATE, shape, str(count)] + (["numbered"] if numbered else []), stdout=out, check=True)
        return path

    return write


class Run:
    def __init__(self, out, err, status):
        self.out, self.err, self.status = out, err, status


def run_program(program, args, cwd=None, stdin=b""):
    """Runs the program; its standard output, standard error (bytes) and status."""
    done = subprocess.run([program] + list(args), cwd=cwd, input=stdin, capture_output=True)
    return Run(done.stdout, done.stderr, done.returncode)


def run_python(code, *args, cwd=None, stdin=b"", env=None):
    """Runs code in a new interpreter, the one running the tests, with this
    module importable as the tests import it. stdin is bytes or a file
    descriptor."""
    environment = dict(os.environ)
    environment["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    environment.update(env or {})
    feed = {"input": stdin} if isinstance(stdin, bytes) else {"stdin": stdin}
    done = subprocess.run([sys.executable, "-c", code] + list(args), cwd=cwd, capture_output=True, env=environment,
                          **feed)
    return Run(done.stdout, done.stderr, done.returncode)
