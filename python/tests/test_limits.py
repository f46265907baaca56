"""Running out of memory: each case runs in a child process whose address
space is limited (RLIMIT_AS) to what it holds plus a margin. Every call
then raises MemoryError or succeeds, the process never aborts, and a Gate
of a formula that a building call dropped raises instead of reading freed
or foreign data. AddressSanitizer's shadow memory does not fit under such a
limit; there, the children have allocations above 1 MiB fail instead."""

import os
import subprocess
import sys

import pytest

from conftest import SANITIZED

# limit(margin): the address space limited to its size now and margin MiB
# more; unlimited(): the limit lifted.
LIMITS = r"""
import resource, sys

def limit(margin):
    with open("/proc/self/status") as status:
        size = next(int(line.split()[1]) for line in status if line.startswith("VmSize:")) << 10
    resource.setrlimit(resource.RLIMIT_AS, (size + (margin << 20), resource.RLIM_INFINITY))

def unlimited():
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
"""


def run_limited(code, *args):
    """Runs LIMITS and code in a new interpreter: its output lines, after
    checking that it ended normally."""
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    if SANITIZED:
        environment["ASAN_OPTIONS"] = (environment.get("ASAN_OPTIONS", "") +
                                       ":allocator_may_return_null=1:max_allocation_size_mb=1:detect_leaks=0")
    done = subprocess.run([sys.executable, "-c", LIMITS + code] + [str(a) for a in args], capture_output=True,
                          env=environment, timeout=600)
    assert done.returncode == 0, done.stderr.decode()
    return done.stdout.decode().splitlines()


@pytest.fixture(scope="module")
def deep(tmp_path_factory, generate):
    """10^6 gates whose QDIMACS form has 3,000,001 clauses."""
    return generate(str(tmp_path_factory.mktemp("limits") / "deep.qcir"), "deep", 1000000)


CNF = r"""
import threading, qcirfmt
f = qcirfmt.read(sys.argv[1])

def convert():
    limit(int(sys.argv[2]))
    try:
        print("clauses", len(f.cnf().clauses))
    except MemoryError:
        print("MemoryError")

if sys.argv[3] == "thread":
    thread = threading.Thread(target=convert)
    thread.start()
    thread.join()
else:
    convert()
"""


@pytest.mark.skipif(SANITIZED, reason="a limit on the address space starves AddressSanitizer")
@pytest.mark.parametrize("thread", ["main", "thread"])
@pytest.mark.parametrize("margin", [128, 192, 256, 320, 384])
def test_cnf_out_of_memory_raises(deep, margin, thread):
    """The first exception of a thread comes when memory has run out: the
    runtime's thread-local exception state must exist already."""
    assert run_limited(CNF, deep, margin, thread)[-1] in ("MemoryError", "clauses 3000001")


READS = r"""
import qcirfmt
for margin in range(2, 66, 2):
    limit(margin)
    try:
        qcirfmt.read(sys.argv[1])
        print("read")
    except MemoryError:
        print("MemoryError")
    except qcirfmt.Error as e:
        print(e.status, e.message)
    unlimited()
"""


@pytest.mark.skipif(SANITIZED, reason="a limit on the address space starves AddressSanitizer")
def test_read_out_of_memory_raises_memory_error(deep):
    """Wherever the read runs out (the scanner's names included), it is
    MemoryError, never qcirfmt.Error."""
    outcomes = run_limited(READS, deep)
    assert len(outcomes) == 32 and set(outcomes) <= {"read", "MemoryError"}, outcomes
    assert "MemoryError" in outcomes


DROPPED = r"""
import qcirfmt
f = qcirfmt.Formula()
f.add_block("exists", ["x"])
f.set_output("g0")
f.add_gate("g0", "and", ["x"])
kept = f.gates["g0"]
if sys.argv[1] == "limited":
    limit(4)
try:
    for i in range(1, 10 ** 8):
        f.add_gate("g%d" % i, "or", ["x", "-x"])
except MemoryError:
    print("out of memory")
unlimited()
for read in (lambda: kept.kind, lambda: kept.name, lambda: kept.literals, lambda: kept.literal_ids,
             lambda: kept.variables, lambda: str(kept), lambda: repr(kept)):
    try:
        print(read())
    except ValueError as error:
        print(error)
print(kept.id)
"""


def test_gate_of_a_dropped_formula_raises():
    """A building call out of memory drops the formula: its Gates say so."""
    gone = "the gate is gone: its formula was dropped when memory ran out"
    assert run_limited(DROPPED, "sanitizer" if SANITIZED else "limited") == ["out of memory"] + [gone] * 7 + ["2"]
