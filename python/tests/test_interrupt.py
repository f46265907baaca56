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


def test_interrupted_wait_for_a_fifo(tmp_path):
    """A read of a FIFO whose writer has stalled with the FIFO open is
    stopped by the signal, through the progress calls made while it waits."""
    fifo, start = str(tmp_path / "fifo"), tmp_path / "start"
    os.mkfifo(fifo)
    start.write_bytes(b"#QCIR-G14\nexists(x)\noutput(g0)\n" + b"".join(b"g%d = and(x)\n" % i for i in range(300000)))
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
