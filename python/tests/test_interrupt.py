"""Ctrl-C stops a long read with KeyboardInterrupt, and the process goes on
soundly: SIGINT is sent to a new interpreter reading a large generated file,
and to one waiting for more of its standard input."""

import os
import signal
import subprocess
import sys
import time

import pytest

CHILD = r"""
import os, sys, qcirfmt
source = sys.argv[1]
size = os.path.getsize(source) if source != "-" else None
calls = {}  # the progress function is a built-in: the read runs no Python code
print("reading", flush=True)
try:
    qcirfmt.read(source, progress=calls.__setitem__)
    print("finished")
except KeyboardInterrupt:
    print("interrupted", "during the read" if calls and size not in calls else "elsewhere")
f = qcirfmt.parse("#QCIR-G14\nexists(x)\noutput(g)\ng = and(x)\n")
print("sound" if f.to_qcir() == "#QCIR-G14\nexists( x)\noutput( g)\ng = and(  x)\n" else "broken")
"""


def interrupt(args, feed=None, delay=0.3):
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    child = subprocess.Popen([sys.executable, "-c", CHILD] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=environment)
    try:
        assert child.stdout.readline() == b"reading\n"
        if feed is not None:
            child.stdin.write(feed)
            child.stdin.flush()
        time.sleep(delay)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    return out.decode(), err.decode(), child.returncode


def test_interrupted_read_of_a_large_file(tmp_path, generate):
    # About 160 MB, which takes more than a second to read.
    path = generate(str(tmp_path / "large.qcir"), "random", 4000000)
    out, err, status = interrupt([path])
    assert (out, status) == ("interrupted during the read\nsound\n", 0), err


def test_interrupted_wait_for_standard_input():
    """A read blocked on a pipe is broken by the signal, which wins over the
    failed read."""
    start = b"#QCIR-G14\nexists(x)\noutput(g0)\n" + b"".join(b"g%d = and(x)\n" % i for i in range(300000))
    out, err, status = interrupt(["-"], feed=start, delay=0.5)  # 4 MB, then nothing
    assert (out, status) == ("interrupted during the read\nsound\n", 0), err


# A write interrupted by a SIGINT that a thread sends once the write has
# released the GIL: with a switch interval that never runs out, this thread
# gives the GIL up only where a call releases it, so the signal comes while
# the call runs. The handler tells whether the call was still running (the
# formula is busy then) and how much output there was.
WRITER = r"""
import io, os, signal, sys, threading, time, qcirfmt
f = qcirfmt.read(sys.argv[1])
mode, path = sys.argv[2], sys.argv[3]
sink = io.BytesIO()
calls = {"to_qcir": f.to_qcir, "to_qdimacs": f.to_qdimacs, "write_qdimacs": lambda: f.write_qdimacs(path),
         "write_qcir": lambda: f.write_qcir(path), "file_object": lambda: f.write_qdimacs(sink),
         "flat_cnf": lambda: f.cnf(flat=True)}
sizes = {"write_qdimacs": lambda: os.path.getsize(path), "write_qcir": lambda: os.path.getsize(path),
         "file_object": lambda: sink.tell()}
full = {"to_qcir": lambda: len(f.to_qcir()), "to_qdimacs": lambda: len(f.to_qdimacs()),
        "write_qdimacs": lambda: len(f.to_qdimacs()), "write_qcir": lambda: len(f.to_qcir()),
        "file_object": lambda: len(f.to_qdimacs()), "flat_cnf": lambda: len(f.cnf(flat=True).literals)}

def handler(signum, frame):
    try:
        f.max_id
    except ValueError:
        raise KeyboardInterrupt("running", sizes.get(mode, lambda: 0)())
    raise KeyboardInterrupt("returned", 0)

started = False

def interrupt():
    while not started:
        time.sleep(0.001)
    os.kill(os.getpid(), signal.SIGINT)

signal.signal(signal.SIGINT, handler)
sys.setswitchinterval(1000)
thread = threading.Thread(target=interrupt)
thread.start()
try:
    started = True
    calls[mode]()
    print("finished")
except KeyboardInterrupt as interrupted:
    when, size = interrupted.args
    print(when, size, full[mode]())
thread.join()
"""


@pytest.fixture(scope="module")
def deep(tmp_path_factory, generate):
    """10^6 gates: some 30 MB of QCIR, 60 MB of QDIMACS."""
    return generate(str(tmp_path_factory.mktemp("interrupt") / "deep.qcir"), "deep", 1000000)


@pytest.mark.parametrize("mode", ["to_qcir", "to_qdimacs", "write_qdimacs", "write_qcir", "file_object",
                                  "flat_cnf"])
def test_interrupted_write(mode, tmp_path, deep):
    """Ctrl-C stops the write, or cnf(flat=True), while it runs, far from
    its end (the clauses' size is taken as 0: they are no output)."""
    path = deep
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    done = subprocess.run([sys.executable, "-c", WRITER, path, mode, str(tmp_path / "out")], capture_output=True,
                          env=environment, timeout=600)
    assert done.returncode == 0, done.stderr.decode()
    when, size, full = done.stdout.decode().split()
    assert when == "running" and int(size) < int(full) // 4, done.stdout.decode()


def test_interrupted_wait_for_a_fifo(tmp_path):
    """A read of a FIFO whose writer has stalled with the FIFO open is
    stopped by the signal, through the progress calls made while it waits."""
    fifo, start = str(tmp_path / "fifo"), tmp_path / "start"
    os.mkfifo(fifo)
    # Less than a pipe's buffer, so that the writer is done writing at once
    # and only waits, however slowly the read goes.
    start.write_bytes(b"#QCIR-G14\nexists(x)\noutput(g0)\n" + b"".join(b"g%d = and(x)\n" % i for i in range(2000)))
    writer = subprocess.Popen([sys.executable, "-c", "import sys, time\n"
                               "with open(sys.argv[1], 'wb') as f:\n"
                               "    f.write(open(sys.argv[2], 'rb').read()); f.flush(); time.sleep(120)",
                               fifo, str(start)])
    try:
        out, err, status = interrupt([fifo], delay=0.5)
        assert writer.poll() is None  # the writer still holds the FIFO open
    finally:
        writer.kill()
        writer.wait()
    assert (out, status) == ("interrupted during the read\nsound\n", 0), err
