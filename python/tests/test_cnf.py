"""cnf() agrees with the QDIMACS text: the same prefix, clauses (in order),
names and counts, negated or not."""

import os
import subprocess
import sys

import pytest

import qcirfmt
from conftest import SOURCE

QUANTIFIER = {"a": "forall", "e": "exists", "f": "free"}


def read_qdimacs(text):
    """The QDIMACS text as cnf() gives it, and the counts of its problem line."""
    prefix, clauses, names, problem = [], [], {}, None
    for line in text.splitlines():
        words = line.split()
        if line.startswith("c m "):
            names[int(words[2])] = words[3]
        elif line.startswith("p cnf "):
            problem = int(words[2]), int(words[3])
        elif words[0] in QUANTIFIER:
            assert words[-1] == "0"
            prefix.append((QUANTIFIER[words[0]], [int(w) for w in words[1:-1]]))
        else:
            assert words[-1] == "0"
            clauses.append([int(w) for w in words[:-1]])
    return qcirfmt.CNF(prefix, clauses, names, problem[0]), problem[1]


def flattened(cnf):
    """The list form's clauses as the flat form holds them."""
    offsets = [0]
    for clause in cnf.clauses:
        offsets.append(offsets[-1] + len(clause))
    return [literal for clause in cnf.clauses for literal in clause], offsets


def agrees(formula):
    for negated in (False, True):
        for free_as_exists in (False, True):
            cnf = formula.cnf(negated=negated, free_as_exists=free_as_exists)
            expected, clause_count = read_qdimacs(formula.to_qdimacs(negated=negated, free_as_exists=free_as_exists))
            assert cnf == expected
            assert len(cnf.clauses) == clause_count
            assert isinstance(cnf, qcirfmt.CNF) and cnf.num_variables == formula.max_id
            flat = formula.cnf(negated, free_as_exists, flat=True)
            assert isinstance(flat, qcirfmt.FlatCNF)
            assert (flat.prefix, flat.names, flat.num_variables) == (cnf.prefix, cnf.names, cnf.num_variables)
            assert (flat.literals.typecode, flat.offsets.typecode) == ("i", "q")
            assert (flat.literals.tolist(), flat.offsets.tolist()) == flattened(cnf)


def test_small():
    f = qcirfmt.parse("#QCIR-G14\nfree(z)\nforall(x)\nexists()\nexists(y)\noutput(g)\ng = or(z, h)\nh = xor(x, y)\n")
    cnf = f.cnf()
    assert cnf.prefix == [("free", [1]), ("forall", [2]), ("exists", []), ("exists", [3]), ("exists", [4, 5])]
    assert cnf.clauses == [[4, -1], [-2, -3, -5], [2, 3, -5], [2, -3, 5], [-2, 3, 5], [4, -5], [-4, 1, 5], [4]]
    assert cnf.names == {1: "z", 2: "x", 3: "y"}
    assert f.cnf(negated=True).prefix[1] == ("exists", [2])
    assert f.cnf(negated=True).clauses[-1] == [-4]
    flat = f.cnf(flat=True)
    assert flat.literals.tolist() == [4, -1, -2, -3, -5, 2, 3, -5, 2, -3, 5, -2, 3, 5, 4, -5, -4, 1, 5, 4]
    assert flat.offsets.tolist() == [0, 2, 5, 8, 11, 14, 16, 19, 20]
    assert flat.literals[flat.offsets[6]:flat.offsets[7]].tolist() == [-4, 1, 5]
    view = memoryview(flat.literals)
    assert (view.format, view.itemsize, view.nbytes) == ("i", 4, 80)
    assert (memoryview(flat.offsets).format, memoryview(flat.offsets).itemsize) == ("q", 8)
    agrees(f)


def test_free_as_exists():
    """The free block becomes the outermost exists block, negated or not;
    nothing else changes."""
    f = qcirfmt.parse("#QCIR-G14\nfree(z)\nexists(x)\noutput(g)\ng = or(z, x)\n")
    for negated in (False, True):
        plain = f.to_qdimacs(negated=negated)
        assert "\nf 1 0\n" in plain
        assert f.to_qdimacs(negated=negated, free_as_exists=True) == plain.replace("\nf 1 0\n", "\ne 1 0\n")
        assert f.cnf(negated=negated, free_as_exists=True).prefix[0] == ("exists", [1])
        assert f.cnf(negated, True).prefix[1:] == f.cnf(negated).prefix[1:]
    # The option is the call's own: the next call without it writes "f".
    assert f.cnf().prefix[0] == ("free", [1]) and "\nf 1 0\n" in f.to_qdimacs()


@pytest.mark.parametrize("shape,count", [("random", 20000), ("deep", 20000), ("wide", 5000), ("chain", 3000)])
def test_generated(shape, count, tmp_path, generate):
    agrees(qcirfmt.read(generate(str(tmp_path / "in.qcir"), shape, count)))


def test_mutated_inputs(tmp_path):
    subprocess.run([sys.executable, os.path.join(SOURCE, "scripts", "mutate_qcir.py"), "--seed", "7",
                    "--count", "200", "--out", str(tmp_path)], check=True, capture_output=True)
    converted = 0
    for name in sorted(os.listdir(tmp_path)):
        formula = None
        try:
            formula = qcirfmt.read(str(tmp_path / name))
            formula.to_qdimacs()
        except (qcirfmt.Error, qcirfmt.FileError) as error:
            if formula is not None:
                # a writer's error: cnf() raises the same
                with pytest.raises(qcirfmt.Error) as caught:
                    formula.cnf()
                assert caught.value.message == error.message
            continue
        agrees(formula)
        converted += 1
    assert converted > 20


def test_unit_output_on_a_variable():
    f = qcirfmt.parse("#QCIR-G14\nexists(x)\noutput(-x)\n")
    assert f.cnf() == ([("exists", [1]), ("exists", [])], [[-1]], {1: "x"}, 1)
    assert f.cnf(True).clauses == [[1]]
    flat = f.cnf(True, flat=True)
    assert (flat.literals.tolist(), flat.offsets.tolist()) == ([1], [0, 1])


def test_empty_gates_and_keyword_only_flat():
    f = qcirfmt.parse("#QCIR-G14\nexists(x)\noutput(g)\ng = and(x, o, a)\no = or()\na = and()\n")
    flat = f.cnf(flat=True)
    assert (flat.literals.tolist(), flat.offsets.tolist()) == flattened(f.cnf())
    with pytest.raises(TypeError):
        f.cnf(False, False, True)


def test_flat_errors_as_the_lists():
    for text, message in (("#QCIR-G14\nexists(x)\noutput(g)\ng = and(x, v)\n", "gate undefined: v"),
                          ("#QCIR-G14\nexists(x)\noutput(g)\ng = exists(z; x)\n", "non-prenex not supportedg")):
        with pytest.raises(qcirfmt.Error) as caught:
            qcirfmt.parse(text).cnf(flat=True)
        assert caught.value.message == message
    with pytest.raises(qcirfmt.Error, match="^E: no output$"):
        qcirfmt.Formula().cnf(flat=True)


def test_flat_of_a_large_formula(tmp_path, generate):
    """10^5 gates: the flat arrays hold what the lists hold."""
    f = qcirfmt.read(generate(str(tmp_path / "in.qcir"), "deep", 100000))
    flat = f.cnf(flat=True)
    cnf = f.cnf()
    assert len(flat.offsets) == len(cnf.clauses) + 1 > 100000
    assert (flat.literals.tolist(), flat.offsets.tolist()) == flattened(cnf)
