"""The exceptions: qcirfmt.Error (a ValueError) for a malformed formula,
with the program's status and message and the position taken from it, and
qcirfmt.FileError (an OSError) for a file that cannot be read or written,
with the program's message kept; exceptions of callbacks come out as they
were raised."""

import errno
import gzip
import io
import os
import pickle
import select
import subprocess
import sys
import zlib

import pytest

import qcirfmt
from conftest import run_python

AND = "#QCIR-G14\nexists(x, y)\noutput(g)\ng = and(x, -y)\n"


def test_exception_types():
    assert issubclass(qcirfmt.Error, ValueError)
    assert issubclass(qcirfmt.FileError, OSError)
    assert not issubclass(qcirfmt.FileError, qcirfmt.Error)
    assert not issubclass(qcirfmt.Error, OSError)


def test_position_from_the_message(tmp_path):
    path = tmp_path / "in.qcir"
    path.write_text("#QCIR-G14\nexists(x, y)\nforall(x)\n")
    with pytest.raises(qcirfmt.Error) as caught:
        qcirfmt.read(path)
    e = caught.value
    assert (e.message, e.status, e.filename, e.line, e.column) == (
        str(path) + ":3:8: var redefinition 'x'", 100, str(path), 3, 8)
    assert str(e) == e.message and e.args == (e.message,)


def test_position_of_parsed_text():
    with pytest.raises(qcirfmt.Error) as caught:
        qcirfmt.parse("#QCIR-G14\nexists(x\noutput(x)\n")
    e = caught.value
    assert (e.message, e.filename, e.line, e.column) == ("<string>:3:0: syntax error", "<string>", 3, 0)
    with pytest.raises(qcirfmt.Error) as caught:
        qcirfmt.parse(b"#QCIR-G14\noutput(g)\ng = nand(x, x)\n", name="mine.qcir")
    assert (caught.value.filename, caught.value.line, caught.value.column) == ("mine.qcir", 3, 8)


K = qcirfmt.ErrorKind

# Failures with their kind, line, column and name: read from text, built, or
# found by a writer.
ERROR_DATA = [
    ("syntax", lambda: qcirfmt.parse("#QCIR-G14\nexists(x\noutput(x)\n"), K.SYNTAX, 3, 0, None),
    ("scanner", lambda: qcirfmt.parse(b"#QCIR-G14\nexists(\xc3\xa9)\n"), K.SCANNER, None, None, None),
    ("variable_declared_twice", lambda: qcirfmt.parse("#QCIR-G14\nexists(x, y)\nforall(x)\n"), K.NAME, 3, 8, "x"),
    ("gate_defined_twice", lambda: qcirfmt.parse("#QCIR-G14\noutput(g)\ng = and()\ng = and()\n"), K.NAME, 4, 9,
     "g"),
    ("numbered_gate_named_like_a_variable",
     lambda: qcirfmt.parse("#QCIR-G14\nexists(3)\noutput(4)\n4 = and(3)\n3 = or(4)\n"), K.NAME, 5, 9, "3"),
    ("held_gate_error_first", lambda: qcirfmt.parse("#QCIR-G14\nexists(x)\noutput(g)\ng = and(x)\ng = or(x)\n."),
     K.NAME, 5, 9, "g"),
    ("undefined_gate", lambda: qcirfmt.parse("#QCIR-G14\nexists(x)\noutput(g)\ng = and(x, v)\n").to_qcir(),
     K.STRUCTURE, None, None, "v"),
    ("cycle", lambda: qcirfmt.parse("#QCIR-G14\noutput(g)\ng = and(g)\n").cnf(), K.STRUCTURE, None, None, "g"),
    ("quantified_gate_in_qdimacs",
     lambda: qcirfmt.parse("#QCIR-G14\nexists(x)\noutput(n)\nn = forall(z; x)\n").to_qdimacs(), K.STRUCTURE, None,
     None, "n"),
    ("no_output", lambda: qcirfmt.Formula().to_qcir(), K.STRUCTURE, None, None, None),
    ("built_variable_twice", lambda: qcirfmt.Formula().add_block("exists", ["x", "x"]), K.NAME, None, None, "x"),
    ("built_gate_as_variable", lambda: _built_gate_named("x"), K.NAME, None, None, "x"),
    ("not_a_name", lambda: qcirfmt.Formula().add_block("exists", ["a b"]), K.ARGUMENT, None, None, None),
    ("block_after_output", lambda: _built_gate_named("g").add_block("forall", ["y"]), K.ARGUMENT, None, None, None),
]


def _built_gate_named(name):
    f = qcirfmt.Formula()
    f.add_block("exists", ["x"])
    f.set_output("g")
    f.add_gate(name, "and", ["x"])
    return f


@pytest.mark.parametrize("fail, kind, line, column, name", [case[1:] for case in ERROR_DATA],
                         ids=[case[0] for case in ERROR_DATA])
def test_kind_position_and_name(fail, kind, line, column, name):
    with pytest.raises(qcirfmt.Error) as caught:
        fail()
    e = caught.value
    assert (e.kind, e.line, e.column, e.name) == (kind, line, column, name), e.message
    assert type(e.kind) is qcirfmt.ErrorKind
    # The position is the one the message shows.
    if line is not None:
        assert ":%d:%d: " % (line, column) in e.message


def test_error_kinds_mirror_the_library():
    assert [(k.name, int(k)) for k in qcirfmt.ErrorKind] == [
        ("MEMORY", 1), ("READ", 2), ("WRITE", 3), ("STOPPED", 4), ("BUSY", 5), ("ARGUMENT", 6), ("SCANNER", 7),
        ("SYNTAX", 8), ("NAME", 9), ("STRUCTURE", 10)]
    assert qcirfmt.ErrorKind.__module__ == "qcirfmt"


def test_file_name_with_colons(tmp_path):
    path = tmp_path / "a:1:2: b.qcir"
    path.write_bytes(b"#QCIR-G14\noutput(x)")
    with pytest.raises(qcirfmt.Error) as caught:
        qcirfmt.read(str(path))
    e = caught.value
    assert (e.filename, e.line, e.column, e.message) == (str(path), 2, 9, str(path) + ":2:9: syntax error")


def test_scanner_errors_have_their_status():
    for text, message, status in ((b"#QCIR-G14\r\n", "Unrecognized token \r", 1),
                                  (b"#QCIR-G14\nexists(\xc3\xa9)\n", "Unrecognized token \\xc3", 1),
                                  (b"#QCIR-G14\nexists(x\0)\n", "Unrecognized token ", 1)):
        with pytest.raises(qcirfmt.Error) as caught:
            qcirfmt.parse(text, name="in.qcir")
        e = caught.value
        assert (e.message, e.status, e.filename, e.line, e.column) == (message, status, "in.qcir", None, None)


def test_errors_of_writing_the_formula():
    """Errors found by the writers name no file and no position."""
    cases = [("#QCIR-G14\nexists(x)\noutput(g)\ng = and(x, v)\n", "gate undefined: v"),
             ("#QCIR-G14\nexists(x)\noutput(g1)\ng1 = and(x, g2)\ng2 = or(-g1)\n", "gate in a cycle: g1")]
    for text, message in cases:
        f = qcirfmt.parse(text)
        for write in (f.to_qcir, f.to_qdimacs, f.cnf, lambda: f.cnf(flat=True), lambda: len(f.cone),
                      lambda: list(f.cone), lambda: list(reversed(f.cone))):
            with pytest.raises(qcirfmt.Error) as caught:
                write()
            e = caught.value
            assert (e.message, e.status, e.filename, e.line, e.column) == (message, 100, None, None, None)
    f = qcirfmt.parse("#QCIR-G14\nexists(x)\noutput(g)\ng = and(x, n)\nn = forall(z; x)\n")
    assert f.to_qcir().endswith("n = forall( z; x)\ng = and(  x, n)\n")
    for write in (f.to_qdimacs, f.cnf):
        with pytest.raises(qcirfmt.Error, match="^non-prenex not supportedn$"):
            write()


def test_no_output():
    for f in (qcirfmt.Formula(), qcirfmt.Formula()):
        f.add_block("exists", ["x"])
        for write in (f.to_qcir, f.to_qdimacs, f.cnf, lambda: f.write_qcir(io.StringIO()), lambda: list(f.cone)):
            with pytest.raises(qcirfmt.Error, match="^E: no output$"):
                write()


def test_unreadable_files(tmp_path):
    os.chdir(tmp_path)
    for name, code in (("missing.qcir", errno.ENOENT), (".", errno.EISDIR)):
        with pytest.raises(qcirfmt.FileError) as caught:
            qcirfmt.read(name)
        e = caught.value
        assert isinstance(e, OSError) and not isinstance(e, qcirfmt.Error)
        assert (str(e), e.message, e.status, e.filename, e.errno, e.kind) == (
            "E: Can't read file " + name, "E: Can't read file " + name, 100, name, code, qcirfmt.ErrorKind.READ)
        assert e.strerror == os.strerror(code)
    damaged = bytearray(gzip.compress(AND.encode() * 50))
    (tmp_path / "cut.qcir.gz").write_bytes(damaged[: len(damaged) // 2])
    with pytest.raises(qcirfmt.FileError) as caught:
        qcirfmt.read("cut.qcir.gz")
    assert (caught.value.message, caught.value.filename, caught.value.errno) == (
        "E: Can't read file cut.qcir.gz", "cut.qcir.gz", None)


def test_unreadable_standard_input():
    """A standard input that cannot be read (a folder here) is reported, and
    the next read of it tries again."""
    code = ("import os, qcirfmt\n"
            "os.dup2(os.open('/', os.O_RDONLY), 0)\n"
            "for _ in range(2):\n"
            "    try:\n"
            "        qcirfmt.read('-')\n"
            "    except qcirfmt.FileError as e:\n"
            "        print(e.message, e.filename, e.status)\n")
    run = run_python(code)
    assert run.out.decode() == "E: Can't read file - - 100\n" * 2, run.err.decode()


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="no /dev/full")
def test_unwritable_output():
    f = qcirfmt.parse(AND)
    for write in (f.write_qcir, f.write_qdimacs):
        with pytest.raises(qcirfmt.FileError) as caught:
            write("/dev/full")
        e = caught.value
        assert (e.message, e.status, e.filename, e.errno, e.strerror, e.kind) == (
            "E: Can't write the output: No space left on device", 100, "/dev/full", errno.ENOSPC,
            "No space left on device", qcirfmt.ErrorKind.WRITE)


def test_output_that_cannot_be_opened(tmp_path):
    f = qcirfmt.parse(AND)
    for write, path, code in ((f.write_qcir, tmp_path, errno.EISDIR),
                              (f.write_qdimacs, tmp_path / "no" / "such", errno.ENOENT)):
        with pytest.raises(qcirfmt.FileError) as caught:
            write(path)
        e = caught.value
        assert (e.message, e.status, e.filename, e.errno, e.strerror) == (
            "E: Can't write the output: " + os.strerror(code), 100, str(path), code, os.strerror(code))


def _failures(tmp_path):
    """One exception of each kind that the module raises for the library."""
    caught = []
    for fail in (lambda: qcirfmt.read(tmp_path / "missing.qcir"), lambda: qcirfmt.parse(AND + "x = or(\n"),
                 lambda: qcirfmt.parse(AND + "g = or()\n"),
                 lambda: qcirfmt.Formula().add_block("exists", ["x", "x"]), lambda: qcirfmt.Formula().to_qcir(),
                 lambda: qcirfmt.parse(AND).write_qcir(tmp_path)):
        with pytest.raises((qcirfmt.Error, qcirfmt.FileError)) as error:
            fail()
        caught.append(error.value)
    return caught


def test_exceptions_survive_pickling(tmp_path):
    """Through pickle, as a process pool sends them, every attribute stays."""
    attributes = ("args", "message", "status", "filename", "line", "column", "errno", "strerror", "kind", "name")
    for error in _failures(tmp_path):
        shown = {name: getattr(error, name, "absent") for name in attributes}
        assert shown["filename"] is not None or isinstance(error, qcirfmt.Error)
        for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
            copy = pickle.loads(pickle.dumps(error, protocol))
            assert type(copy) is type(error) and str(copy) == str(error)
            assert {name: getattr(copy, name, "absent") for name in attributes} == shown


def _damaged_gzip(size=131072):
    """size bytes of gzip data (a multiple of 64 KiB) whose damage, a block
    of no valid type, lies in their last 8 KiB: a reader that loads its
    input in blocks of up to 64 KiB has read all of it when it fails. The
    text before it is the format line and blanks, which parse."""
    deflate = zlib.compressobj(0, zlib.DEFLATED, -15)
    body = deflate.compress(b"#QCIR-G14" + b" " * (size - 4096)) + deflate.flush(zlib.Z_SYNC_FLUSH)
    data = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03" + body
    assert size - 8192 < len(data) < size
    return data + b"\xff" * (size - len(data))


def _environment():
    return dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))


FIFO_READER = """
import sys, threading, qcirfmt
fifo, data = sys.argv[1], sys.stdin.buffer.read()

def feed():
    with open(fifo, "wb") as out:
        out.write(data)

threading.Thread(target=feed, daemon=True).start()
try:
    qcirfmt.read(fifo)
except qcirfmt.FileError as e:
    print(e.message, e.filename == fifo, e.errno)
"""


def test_damaged_fifo_fails_at_once(tmp_path):
    """The failure comes from the read itself: nothing opens the FIFO again
    (which would wait for a writer that never comes)."""
    fifo = str(tmp_path / "in.qcir.gz")
    os.mkfifo(fifo)
    try:
        done = subprocess.run([sys.executable, "-c", FIFO_READER, fifo], input=_damaged_gzip(),
                              capture_output=True, env=_environment(), timeout=60)
    except subprocess.TimeoutExpired:
        pytest.fail("the failed read of a FIFO hangs")
    assert (done.stdout.decode(), done.returncode) == ("E: Can't read file %s True None\n" % fifo, 0), done.stderr


STDIN_READER = """
import sys, qcirfmt
try:
    qcirfmt.read("/dev/stdin")
except qcirfmt.FileError as e:
    print(e.message, e.errno, flush=True)
print(sys.stdin.buffer.read())
"""


def test_failed_read_of_dev_stdin_takes_no_more_bytes():
    """After a failed read of /dev/stdin, a pipe whose writer goes on, the
    bytes that follow are all there for the next reader."""
    child = subprocess.Popen([sys.executable, "-c", STDIN_READER], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=_environment())
    try:
        child.stdin.write(_damaged_gzip())
        child.stdin.flush()
        ready, _, _ = select.select([child.stdout], [], [], 60)
        assert ready, "the failed read waits for more input"
        assert child.stdout.readline() == b"E: Can't read file /dev/stdin None\n"
        out, err = child.communicate(b"the rest\n", timeout=60)
        assert (out, child.returncode) == (b"b'the rest\\n'\n", 0), err
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()


def test_partial_output_stays_written(tmp_path):
    """As the program does: the QCIR lines before a traversal error are
    written; in QDIMACS the error comes before the first line."""
    f = qcirfmt.parse("#QCIR-G14\nexists(x)\noutput(g1)\ng1 = and(g2, g3)\ng2 = and(x)\ng3 = or(missing)\n")
    with pytest.raises(qcirfmt.Error):
        f.write_qcir(tmp_path / "out")
    assert (tmp_path / "out").read_text() == "#QCIR-G14\nexists( x)\noutput( g1)\ng2 = and(  x)\n"
    with pytest.raises(qcirfmt.Error):
        f.write_qdimacs(tmp_path / "out")
    assert (tmp_path / "out").read_text() == ""


def test_callback_exceptions_come_out():
    f = qcirfmt.parse(AND)

    class Closed:
        def write(self, data):
            raise ValueError("closed")

    with pytest.raises(ValueError, match="^closed$"):
        f.write_qcir(Closed())
    closed = io.BytesIO()
    closed.close()
    with pytest.raises(ValueError):
        f.write_qdimacs(closed)

    class Failing(io.RawIOBase):
        def read(self, size=-1):
            raise OSError(errno.EIO, "device gone")

    with pytest.raises(OSError, match="device gone"):
        qcirfmt.read(Failing())

    def progress(done, total):
        raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="^enough$"):
        qcirfmt.parse(AND.encode() * 1, progress=progress)


def test_callbacks_may_not_use_the_formula_they_serve():
    f = qcirfmt.parse(AND)

    class Peeking:
        def write(self, data):
            return f.output

    with pytest.raises(ValueError, match="busy"):
        f.write_qcir(Peeking())
    assert f.output == "g"  # and the formula is usable again


def test_wrong_arguments():
    with pytest.raises(TypeError):
        qcirfmt.read(42)
    with pytest.raises(TypeError):
        qcirfmt.read(io.StringIO(AND))
    with pytest.raises(TypeError):
        qcirfmt.parse(AND, progress=3)
    with pytest.raises(TypeError):
        qcirfmt.parse(12)
    f = qcirfmt.parse(AND)
    with pytest.raises(TypeError):
        f.write_qcir(3.5)
    with pytest.raises(KeyError):
        f.id_of("nothing")
    with pytest.raises(IndexError):
        f.name_of(99)


def test_progress_reports(tmp_path, generate):
    """progress(bytes, total): the total is the file's size (compressed, for
    gzip) or None where unknown; the last call, and only it, has bytes ==
    total."""
    path = generate(str(tmp_path / "in.qcir"), "random", 100000)
    with open(path, "rb") as plain, gzip.open(path + ".gz", "wb") as packed:
        packed.write(plain.read())
    for source in (path, path + ".gz"):
        calls = []
        qcirfmt.read(source, progress=lambda done, total: calls.append((done, total)))
        size = os.path.getsize(source)
        assert len(calls) >= size // (1 << 20) and calls[-1] == (size, size)
        assert all(total == size != done for done, total in calls[:-1])
        assert [done for done, _ in calls] == sorted(done for done, _ in calls)
    calls = []
    with open(path, "rb") as file:
        qcirfmt.read(file, progress=lambda done, total: calls.append((done, total)))
    assert calls[-1] == (os.path.getsize(path), os.path.getsize(path))
    assert len(calls) > 1 and all(total is None for _, total in calls[:-1])
    calls = []
    with open(path, "rb") as file:
        qcirfmt.parse(file.read(), progress=lambda done, total: calls.append((done, total)))
    assert calls[-1] == (os.path.getsize(path), os.path.getsize(path))
