"""Memory: a formula of 10^6 gates read and written from Python takes at
most 1.2 times the program's peak resident memory for the same conversion,
beyond what the interpreter holds once the module is imported (some 11 MiB,
a quarter of the program's peak on these files); each runs alone in a child
process, whose peak the system reports to its parent (wait4)."""

import filecmp
import os
import subprocess
import sys

import pytest

from conftest import SANITIZED

CONVERT = """
import sys, qcirfmt
with open("/proc/self/status") as status:
    print(next(line.split()[1] for line in status if line.startswith("VmHWM:")))
f = qcirfmt.read(sys.argv[1])
if sys.argv[3] == "qcir":
    f.write_qcir(sys.argv[2])
else:
    f.write_qdimacs(sys.argv[2])
"""


def peak_kib(command, stdout=None, env=None):
    """Runs the command; its peak resident memory in KiB. The peak may
    include the memory of the process it was started from (before exec)."""
    child = subprocess.Popen(command, stdout=stdout, env=env)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    assert child.returncode == 0, command
    return usage.ru_maxrss


@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer's memory figures say nothing")
@pytest.mark.parametrize("shape,mode", [("random", "qdimacs"), ("random", "qcir"), ("deep", "qdimacs"),
                                        ("deep", "qcir")])
def test_peak_memory_of_a_million_gates(shape, mode, tmp_path, generate, qcirfmt_program):
    path = generate(str(tmp_path / "in.qcir"), shape, 1000000)
    flags = ["-c"] if mode == "qdimacs" else []
    with open(tmp_path / "program.out", "wb") as out:
        program = peak_kib([qcirfmt_program] + flags + [path], stdout=out)
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    with open(tmp_path / "interpreter", "wb") as out:
        python = peak_kib([sys.executable, "-c", CONVERT, path, str(tmp_path / "python.out"), mode], stdout=out,
                          env=environment)
    interpreter = int((tmp_path / "interpreter").read_text())  # its own peak, so far, after the import
    assert filecmp.cmp(tmp_path / "program.out", tmp_path / "python.out", shallow=False)
    formula = python - interpreter
    print(f"{shape} {mode}: program {program} KiB, Python {python} KiB less {interpreter} KiB, "
          f"ratio {formula / program:.3f}")
    assert formula <= 1.2 * program
