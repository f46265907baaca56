"""The module writes what the program writes: on the command-line table of
tests/cli_cases_test.cpp, on generated formulas of every shape, and on
random and mutated inputs, in all three modes, the output (with the part
written before an error), the message and the status are the program's."""

import errno
import gzip
import io
import json
import os
import subprocess
import sys

import pytest

import qcirfmt
from conftest import CLI_CASES, SOURCE, run_program, run_python


def _cli_cases():
    if CLI_CASES is None:
        return []
    lines = subprocess.run([CLI_CASES], capture_output=True, check=True, text=True).stdout.splitlines()
    cases = []
    for line in lines:
        case = json.loads(line)
        for key in ("input", "out", "err"):
            case[key] = case[key].encode("latin-1")
        cases.append(case)
    return cases


def _command_line(args):
    """The mode and the input of a command line as the program's getopt takes
    them: (qdimacs, negated, name), or None for a case with nothing to
    convert (-h, an unknown option)."""
    flags, names, options_end = set(), [], False
    for arg in args:
        if options_end or arg == "-" or not arg.startswith("-"):
            names.append(arg)
        elif arg == "--":
            options_end = True
        elif all(c in "cnvh" for c in arg[1:]):
            flags.update(arg[1:])
        else:
            return None
    if "h" in flags:
        return None
    return "c" in flags, "n" in flags, names[0] if names else "-"


def _expected_message(err):
    """The program's message, as qcirfmt's exceptions carry it: without the
    warning about extra names, which the module has no cause for."""
    lines = [line for line in err.split(b"\n") if line and not line.startswith(b"WARNING: ")]
    return lines[0].decode("utf-8", "backslashreplace") if lines else None


def _convert(formula, qdimacs, negated):
    """What a conversion writes, with the part written before an error, and
    the error."""
    out = io.BytesIO()
    try:
        if qdimacs:
            formula.write_qdimacs(out, negated=negated)
        else:
            formula.write_qcir(out)
    except qcirfmt.Error as error:
        return out.getvalue(), error
    text = formula.to_qdimacs(negated) if qdimacs else formula.to_qcir()
    assert text.encode() == out.getvalue()
    return out.getvalue(), None


def _module_run(name, qdimacs, negated, cwd):
    """Reads and converts as the program would, in the directory cwd:
    (output, message, status)."""
    old = os.getcwd()
    os.chdir(cwd)
    try:
        formula = qcirfmt.read(name)
    except (qcirfmt.Error, qcirfmt.FileError) as error:
        return b"", error.message, error.status
    finally:
        os.chdir(old)
    out, error = _convert(formula, qdimacs, negated)
    return (out, error.message, error.status) if error else (out, None, 0)


# A reader of standard input in a new interpreter, as the program reads it.
STDIN_READER = """
import sys, qcirfmt
qdimacs, negated = sys.argv[1] == "1", sys.argv[2] == "1"
try:
    f = qcirfmt.read("-")
    if qdimacs:
        f.write_qdimacs(sys.stdout.buffer, negated=negated)
    else:
        f.write_qcir(sys.stdout.buffer)
except (qcirfmt.Error, qcirfmt.FileError) as e:
    sys.stdout.flush()
    sys.stderr.write(e.message + "\\n")
    sys.exit(e.status)
"""


# The cases with something to convert: not -h, nor an unknown option.
CONVERSIONS = [case for case in _cli_cases() if _command_line(case["args"]) is not None]


@pytest.mark.parametrize("case", CONVERSIONS, ids=lambda case: case["name"])
def test_command_line_table(case, tmp_path, qcirfmt_program):
    qdimacs, negated, name = _command_line(case["args"])
    message = _expected_message(case["err"])
    if name == "-":
        run = run_python(STDIN_READER, str(int(qdimacs)), str(int(negated)), stdin=case["input"])
        assert (run.out, _expected_message(run.err), run.status) == (case["out"], message, case["status"])
        return
    for packed in (False, True):
        (tmp_path / "in.qcir").write_bytes(gzip.compress(case["input"]) if packed else case["input"])
        got = _module_run(name, qdimacs, negated, tmp_path)
        assert got == (case["out"], message, case["status"]), "gzip input" if packed else "plain input"
        program = run_program(qcirfmt_program, case["args"], cwd=tmp_path, stdin=case["input"])
        assert got == (program.out, _expected_message(program.err), program.status)


def test_command_line_table_is_there():
    if CLI_CASES is None:
        pytest.skip("no cli_cases_dump (set QCIRFMT_CLI_CASES)")
    assert len(CONVERSIONS) > 50 and len(_cli_cases()) - len(CONVERSIONS) == 5


def _same_as_program(path, program, cwd=None):
    formula = None
    for flags, qdimacs, negated in (([], False, False), (["-c"], True, False), (["-c", "-n"], True, True)):
        expected = run_program(program, flags + [path], cwd=cwd)
        if formula is None:
            try:
                formula = qcirfmt.read(path)
            except (qcirfmt.Error, qcirfmt.FileError) as error:
                assert (b"", error.message, error.status) == (
                    expected.out, _expected_message(expected.err), expected.status), path
                return
        out, error = _convert(formula, qdimacs, negated)
        got = (out, error.message, error.status) if error else (out, None, 0)
        assert got == (expected.out, _expected_message(expected.err), expected.status), (path, flags)


# The generator's shapes, with the numbered style where it has one.
SHAPES = [("random", 20000, False), ("random", 20000, True), ("few", 20000, False), ("few", 20000, True),
          ("deep", 20000, False), ("deep", 20000, True), ("chain", 20000, False), ("chain", 20000, True),
          ("wide", 20000, False), ("crafted", 10, False), ("plain", 10, False), ("spread", 5000, False),
          ("dense", 5000, False)]


@pytest.mark.parametrize("shape,count,numbered", SHAPES,
                         ids=[shape + ("-num" if numbered else "") for shape, _, numbered in SHAPES])
def test_generated_formulas(shape, count, numbered, tmp_path, generate, qcirfmt_program):
    path = generate(str(tmp_path / "in.qcir"), shape, count, numbered)
    _same_as_program(path, qcirfmt_program)
    with open(path, "rb") as plain, gzip.open(path + ".gz", "wb") as packed:
        packed.write(plain.read())
    _same_as_program(path + ".gz", qcirfmt_program)


def test_mutated_inputs(tmp_path, qcirfmt_program):
    """Random valid inputs and mutations of them (scripts/mutate_qcir.py, as
    the differential run makes them): the program's output, message and
    status, from a good conversion to every kind of error."""
    subprocess.run([sys.executable, os.path.join(SOURCE, "scripts", "mutate_qcir.py"), "--seed", "18",
                    "--count", "400", "--out", str(tmp_path)], check=True, capture_output=True)
    inputs = sorted(os.listdir(tmp_path))
    assert len(inputs) == 400
    for name in inputs:
        _same_as_program(str(tmp_path / name), qcirfmt_program)


def test_parse_reads_as_a_file(tmp_path, qcirfmt_program):
    """parse() of the bytes, of a str and of gzip bytes, and read() of a
    binary file object, give the formula that read() of the file gives."""
    text = b"#QCIR-G14\nforall(x1)\nexists(y1, y2)\noutput(-g2)\ng1 = and(x1, -y1)\ng2 = or(g1, y2, -g1)\n"
    (tmp_path / "in.qcir").write_bytes(text)
    expected = run_program(qcirfmt_program, ["-c", "in.qcir"], cwd=tmp_path).out.decode()
    for formula in (qcirfmt.parse(text), qcirfmt.parse(text.decode()), qcirfmt.parse(gzip.compress(text)),
                    qcirfmt.parse(bytearray(text)), qcirfmt.parse(memoryview(text)),
                    qcirfmt.read(io.BytesIO(text)), qcirfmt.read(tmp_path / "in.qcir"),
                    qcirfmt.read(os.fsencode(tmp_path / "in.qcir"))):
        assert formula.to_qdimacs() == expected


def test_file_object_read_is_raw(tmp_path):
    """A file object is read raw, as standard input: gzip bytes are not
    unpacked; its name, if any, goes into messages."""
    packed = gzip.compress(b"#QCIR-G14\nexists(x)\noutput(x)\n")
    with pytest.raises(qcirfmt.Error) as caught:
        qcirfmt.read(io.BytesIO(packed))
    assert caught.value.message == "Unrecognized token \x1f" and caught.value.status == 1
    (tmp_path / "in.qcir").write_bytes(b"#QCIR-G14\noutput(x")
    with open(tmp_path / "in.qcir", "rb") as file, pytest.raises(qcirfmt.Error) as caught:
        qcirfmt.read(file)
    assert caught.value.message == str(tmp_path / "in.qcir") + ":2:8: syntax error"


def test_write_targets(tmp_path):
    """A path (str, bytes, os.PathLike), a binary and a text file object all
    get the same text; a path is replaced."""
    f = qcirfmt.parse("#QCIR-G14\nexists(x, y)\noutput(g)\ng = and(x, -y)\n")
    expected = f.to_qdimacs(negated=True)
    (tmp_path / "old").write_text("longer text that the write replaces " * 100)
    for target in (str(tmp_path / "old"), os.fsencode(tmp_path / "b"), tmp_path / "p"):
        f.write_qdimacs(target, negated=True)
        with open(target, "r") as written:
            assert written.read() == expected
    binary, text = io.BytesIO(), io.StringIO()
    f.write_qdimacs(binary, negated=True)
    f.write_qdimacs(text, True)
    assert binary.getvalue().decode() == text.getvalue() == expected


def test_gzip_paths(tmp_path):
    """A path ending in ".gz" gets gzip data of the same text; write errors
    stay those of a path."""
    f = qcirfmt.parse("#QCIR-G14\nfree(z)\nexists(x, y)\noutput(g)\ng = and(x, -y, z)\n")
    for write, text in ((f.write_qcir, f.to_qcir()), (lambda p: f.write_qdimacs(p, negated=True),
                                                      f.to_qdimacs(negated=True)),
                        (lambda p: f.write_qdimacs(p, free_as_exists=True), f.to_qdimacs(free_as_exists=True))):
        for path in (tmp_path / "out.qcir.gz", str(tmp_path / "out.gz")):
            write(path)
            with open(path, "rb") as written:
                assert gzip.decompress(written.read()).decode() == text
        write(tmp_path / "out.gzip")
        assert (tmp_path / "out.gzip").read_text() == text
    with pytest.raises(qcirfmt.FileError) as caught:
        f.write_qcir(tmp_path / "no" / "such.gz")
    assert (caught.value.errno, caught.value.filename) == (errno.ENOENT, str(tmp_path / "no" / "such.gz"))
    if os.path.exists("/dev/full"):
        os.symlink("/dev/full", tmp_path / "full.gz")
        with pytest.raises(qcirfmt.FileError) as caught:
            f.write_qdimacs(tmp_path / "full.gz")
        assert (caught.value.message, caught.value.errno) == (
            "E: Can't write the output: " + os.strerror(errno.ENOSPC), errno.ENOSPC)
    # A formula's error comes first, as for any path.
    with pytest.raises(qcirfmt.Error, match="^gate undefined: v$"):
        qcirfmt.parse("#QCIR-G14\noutput(v)\n").write_qcir(tmp_path / "bad.gz")


def test_standard_input_keeps_what_python_buffered():
    """read('-') reads what sys.stdin.buffer holds already, then the rest."""
    code = ("import sys, qcirfmt\n"
            "assert sys.stdin.buffer.peek(1)\n"
            "f = qcirfmt.read('-')\n"
            "sys.stdout.write(f.to_qcir())\n")
    text = b"#QCIR-G14\nexists(x)\noutput(g)\n" + b"".join(b"g%d = and(x)\n" % i for i in range(20000))
    text = text.replace(b"output(g)", b"output(g0)")
    run = run_python(code, stdin=text)
    assert run.status == 0, run.err.decode()
    assert run.out == run_python("import sys, qcirfmt; sys.stdout.write(qcirfmt.parse(sys.stdin.buffer.read())"
                                 ".to_qcir())", stdin=text).out
    run = run_python("import sys, qcirfmt\nsys.stdin.buffer.peek(1)\ntry:\n    qcirfmt.read('-')\n"
                     "except qcirfmt.Error as e:\n    print(e.message, e.line, e.column)\n",
                     stdin=b"#QCIR-G14\noutput(x")
    assert run.out.decode() == "-:2:8: syntax error 2 8\n", run.err.decode()
    # Without sys.stdin, file descriptor 0 is read.
    run = run_python("import sys, qcirfmt\nsys.stdin = None\nprint(qcirfmt.read('-').output)\n",
                     stdin=b"#QCIR-G14\nexists(x)\noutput(-x)\n")
    assert run.out == b"-x\n", run.err.decode()


def test_large_write_to_a_file_object(generate, tmp_path):
    """A text of many pieces arrives whole and in order."""
    f = qcirfmt.read(generate(str(tmp_path / "in.qcir"), "deep", 100000))
    pieces = []

    class Sink:
        def write(self, data):
            pieces.append(bytes(data))

    f.write_qdimacs(Sink())
    assert len(pieces) > 10
    assert b"".join(pieces).decode() == f.to_qdimacs()


class ShortWriter(io.RawIOBase):
    """A raw file whose write() takes at most `most` bytes at a time."""

    def __init__(self, most):
        super().__init__()
        self.most, self.data = most, bytearray()

    def writable(self):
        return True

    def write(self, data):
        taken = bytes(data[:self.most])
        self.data += taken
        return len(taken)


class ShortTextWriter(io.TextIOBase):
    """A text file whose write() takes at most `most` characters at a time."""

    def __init__(self, most):
        super().__init__()
        self.most, self.data = most, bytearray()

    def write(self, text):
        self.data += text[:self.most].encode()
        return len(text[:self.most])


def test_short_writes_are_offered_again(generate, tmp_path):
    """What a write() did not take is offered to it again, until all is."""
    f = qcirfmt.read(generate(str(tmp_path / "in.qcir"), "deep", 5000))
    for write, expected in ((f.write_qcir, f.to_qcir().encode()), (f.write_qdimacs, f.to_qdimacs().encode())):
        assert len(expected) > 70000
        for most in (7, 4096, 65535):
            for writer in (ShortWriter(most), ShortTextWriter(most)):
                write(writer)
                assert writer.data == expected


def test_a_write_that_takes_nothing_raises(generate, tmp_path):
    """A raw write() that gives None would block (BlockingIOError, with the
    bytes taken before it); one that takes 0 bytes fails (FileError)."""
    f = qcirfmt.read(generate(str(tmp_path / "in.qcir"), "deep", 20000))
    expected = f.to_qdimacs().encode()

    class Stalling(ShortWriter):
        def write(self, data):
            return None if self.data else super().write(data)

    class Taking0(ShortWriter):
        def write(self, data):
            return 0 if self.data else super().write(data)

    stalling = Stalling(1000)
    with pytest.raises(BlockingIOError) as caught:
        f.write_qdimacs(stalling)
    assert caught.value.characters_written == 1000 and stalling.data == expected[:1000]
    with pytest.raises(qcirfmt.FileError) as caught:
        f.write_qdimacs(Taking0(1000))
    assert (caught.value.message, caught.value.status) == ("E: Can't write the output: write() took no bytes", 100)
    # A non-blocking pipe that nobody reads: it takes what fits, then stalls.
    read_end, write_end = os.pipe()
    os.set_blocking(write_end, False)
    with open(read_end, "rb") as reader, open(write_end, "wb", buffering=0) as pipe:
        with pytest.raises(BlockingIOError) as caught:
            f.write_qdimacs(pipe)
        written = caught.value.characters_written
        assert 0 < written < len(expected)
        pipe.close()
        assert reader.read() == expected[:written]
