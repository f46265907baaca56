"""read() and parse() with repair=True: every faulty fixture of
tests/repair_cases.txt reads as "qcirfmt-repair FILE | qcirfmt" converts
it, messages naming the source, and Formula.repairs holds the filter's
notes; a text that needs no repair reads as without the option."""

import gzip
import io
import os

import pytest

import qcirfmt
from conftest import SOURCE, run_program

ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\"}


def unescaped(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append(ESCAPES.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out).encode("latin-1")


def fixtures(kind):
    with open(os.path.join(SOURCE, "tests", "repair_cases.txt"), encoding="latin-1") as cases:
        for line in cases:
            fields = line.rstrip("\n").split("|")
            if fields[0] == kind:
                yield pytest.param(unescaped(fields[2]), id=fields[1])


def through_filter(repair_program, qcirfmt_program, data, name):
    """The notes, QCIR and QDIMACS text, or the message, of the filter's
    pipeline on data as standard input, with "-" renamed to name."""
    repaired = run_program(repair_program, [], stdin=data)
    assert repaired.status == 0
    notes = tuple(name + line[1:] for line in repaired.err.decode().splitlines())
    outcome = []
    for flags in ([], ["-c"]):
        run = run_program(qcirfmt_program, flags, stdin=repaired.out)
        message = run.err.decode().rstrip("\n")
        outcome.append((run.status, run.out.decode() if run.status == 0 else "",
                        name + message[1:] if message.startswith("-:") else message))
    return notes, outcome


def through_module(read):
    try:
        formula = read()
    except qcirfmt.Error as error:
        return None, [(error.status, "", error.message)] * 2
    return formula.repairs, [(0, formula.to_qcir(), ""), (0, formula.to_qdimacs(), "")]


@pytest.mark.parametrize("data", fixtures("rejected"))
def test_faulty_texts_read_as_through_the_filter(tmp_path, data, repair_program, qcirfmt_program):
    path = tmp_path / "faulty.qcir"
    path.write_bytes(data)
    packed = tmp_path / "faulty.qcir.gz"
    packed.write_bytes(gzip.compress(data))
    reads = [
        (str(path), lambda: qcirfmt.read(path, repair=True)),
        (str(packed), lambda: qcirfmt.read(str(packed), repair=True)),
        ("mine", lambda: qcirfmt.parse(data, name="mine", repair=True)),
        ("-", lambda: qcirfmt.read(io.BytesIO(data), repair=True)),
    ]
    for name, read in reads:
        notes, outcome = through_filter(repair_program, qcirfmt_program, data, name)
        got_notes, got = through_module(read)
        assert got == outcome, name
        assert got_notes in (None, notes), name
        assert notes, name


@pytest.mark.parametrize("data", list(fixtures("unchanged")) + list(fixtures("accepted")))
def test_clean_texts_read_as_without_the_option(data, repair_program):
    repaired = run_program(repair_program, [], stdin=data)
    strict, lenient = through_module(lambda: qcirfmt.parse(data)), through_module(
        lambda: qcirfmt.parse(data, repair=True))
    assert strict[1] == lenient[1]
    if repaired.out == data:
        assert lenient[0] in (None, ())
    elif lenient[0] is not None:
        assert lenient[0] == tuple("<string>" + line[1:] for line in repaired.err.decode().splitlines())


def test_a_message_names_the_source_and_points_into_it(tmp_path):
    path = tmp_path / "positions.qcir"
    path.write_bytes(b"# r UNSAT\n#QCIR-G14\nexists(x)\noutput(g)\ng = and(x) # first\ng = and(x, z)\n")
    with pytest.raises(qcirfmt.Error) as caught:
        qcirfmt.read(path, repair=True)
    assert (caught.value.filename, caught.value.line, caught.value.column) == (str(path), 6, 13)
    with pytest.raises(qcirfmt.Error) as caught:
        qcirfmt.read(path)
    assert caught.value.message == "Unrecognized token #"


def test_repairs_of_formulas_not_repaired():
    assert qcirfmt.Formula().repairs == ()
    formula = qcirfmt.parse("#QCIR-14\nexists(x)\noutput(x)\n", repair=True)
    assert formula.repairs == ("<string>: replaced the header #QCIR-14 by #QCIR-G14",)
    formula.add_gate("g", "and", ["x"])
    assert formula.repairs == ("<string>: replaced the header #QCIR-14 by #QCIR-G14",)
    assert qcirfmt.parse("#QCIR-G14\nexists(x)\noutput(x)\n", repair=True).repairs == ()
    with pytest.raises(qcirfmt.Error):
        qcirfmt.parse("#QCIR-14\nexists(x)\noutput(x)\n")
