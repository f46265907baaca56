"""Building a Formula with the reader's checks, then reading back what it
writes: the same formula, the same ids, the program's output."""

import random

import pytest

import qcirfmt
from conftest import run_program


def chain_formula(n):
    """The README's kind of generator: an alternating prefix and a chain of
    gates, built in a loop."""
    f = qcirfmt.Formula()
    for i in range(n):
        f.add_block("forall" if i % 2 else "exists", [f"x{i}"])
    f.set_output(f"g{n - 1}")
    f.add_gate("g0", "or", ["x0", "-x1"])
    for i in range(1, n):
        f.add_gate(f"g{i}", "and" if i % 2 else "or", [f"g{i - 1}", f"x{i}" if i % 3 else f"-x{i}"])
    return f


def test_build_then_read_back():
    f = chain_formula(50)
    again = qcirfmt.parse(f.to_qcir())
    assert again.to_qcir() == f.to_qcir()
    for negated in (False, True):
        assert again.to_qdimacs(negated) == f.to_qdimacs(negated)
    assert again.blocks == f.blocks and again.output == f.output
    assert [(g.name, g.kind, g.literals) for g in again.gates] == [(g.name, g.kind, g.literals) for g in f.gates]


def test_every_kind_of_statement():
    f = qcirfmt.Formula()
    f.add_block("free", ["a"])
    f.add_block("exists", [])
    f.add_block("exists", ["b"])
    f.add_block("forall", ["c"])
    f.set_output("-top")
    f.add_gate("top", "and", ["e0", "o0", "a", "a", "-u", "q"])
    f.add_gate("e0", "and", [])
    f.add_gate("o0", "or", [])
    f.add_gate("u", "xor", ["b", "c"])
    f.add_gate("i", "ite", ["a", "-b", "c"])
    f.add_quantified_gate("q", "exists", ["z1", "z2"], "-i")
    f.add_quantified_gate("n", "forall", [], "q")
    text = f.to_qcir()
    assert text == ("#QCIR-G14\nfree( a)\nexists()\nexists( b)\nforall( c)\noutput(-top)\ne0 = and()\no0 = or()\n"
                    "u = xor(  b, c)\ni = ite(  a,-b, c)\nq = exists( z1,z2;-i)\n"
                    "top = and(  e0, o0, a, a,-u, q)\n")
    again = qcirfmt.parse(text)
    assert again.to_qcir() == text
    assert f.free_variables == ["a"] and f.blocks == [("exists", []), ("exists", ["b"]), ("forall", ["c"])]
    assert f.gates["q"].variables == ("z1", "z2") and f.gates["q"].literals == ("-i",)
    assert f.is_variable("z1") and not f.is_variable("q")
    assert f.num_variables == 5 and f.num_gates == 7


def _random_statements(rng, blocks, gates):
    """A random formula as the statements of a file: (kind, arguments), in
    file order; gates may be used before they are defined."""
    statements, variables, number = [], [], 0
    for b in range(blocks):
        names = [f"v{number + i}" for i in range(rng.randrange(0, 4))]
        number += len(names)
        variables += names
        statements.append(("block", rng.choice(["forall", "exists"]), names))
    gate_names = [f"g{i}" for i in range(gates)]
    statements.append(("output", rng.choice(["", "-"]) + gate_names[-1]))
    order = list(range(gates))
    rng.shuffle(order)
    for i in order:
        kind = rng.choice(["and", "or", "xor", "ite"])
        count = {"xor": 2, "ite": 3}.get(kind, rng.randrange(0, 5))
        pool = variables + gate_names[:i]
        literals = [rng.choice(["", "-"]) + rng.choice(pool) for _ in range(count)] if pool else []
        if kind in ("xor", "ite") and len(literals) < count:
            kind, count = "and", 0
        statements.append(("gate", gate_names[i], kind, literals))
    return statements


def _as_text(statements):
    lines = ["#QCIR-G14"]
    for statement in statements:
        if statement[0] == "block":
            lines.append(f"{statement[1]}({', '.join(statement[2])})")
        elif statement[0] == "output":
            lines.append(f"output({statement[1]})")
        else:
            lines.append(f"{statement[1]} = {statement[2]}({', '.join(statement[3])})")
    return "\n".join(lines) + "\n"


def _build(statements):
    f = qcirfmt.Formula()
    for statement in statements:
        if statement[0] == "block":
            f.add_block(statement[1], statement[2])
        elif statement[0] == "output":
            f.set_output(statement[1])
        else:
            f.add_gate(statement[1], statement[2], statement[3])
    return f


@pytest.mark.parametrize("seed", range(20))
def test_built_as_the_file_reads(seed, tmp_path, qcirfmt_program):
    """Building in the order of a file gives the formula that reading the
    file gives: ids included, so the QDIMACS texts are the same, and both
    are the program's."""
    rng = random.Random(seed)
    statements = _random_statements(rng, rng.randrange(1, 5), rng.randrange(1, 60))
    text = _as_text(statements)
    built = _build(statements)
    (tmp_path / "in.qcir").write_text(text)
    for flags, write in (([], built.to_qcir), (["-c"], built.to_qdimacs),
                         (["-c", "-n"], lambda: built.to_qdimacs(negated=True))):
        assert write() == run_program(qcirfmt_program, flags + ["in.qcir"], cwd=tmp_path).out.decode()
    assert built.to_qdimacs() == qcirfmt.parse(text).to_qdimacs()


BUILD_ERRORS = [
    (lambda f: f.add_block("exists", ["x"]), "var redefinition 'x'"),
    (lambda f: f.add_block("exists", ["y", "y"]), "var redefinition 'y'"),
    (lambda f: f.add_block("free", ["y"]), "free block after another block"),
    (lambda f: f.add_block("exists", ["a b"]), "not a name 'a b'"),
    (lambda f: f.add_block("exists", ["And"]), "not a name 'And'"),
    (lambda f: f.add_block("exists", [""]), "not a name ''"),
    (lambda f: f.add_block("exists", ["a\0b"]), "not a name 'a'"),
    (lambda f: f.add_gate("x", "and", []), "trying to define a variable 'x'"),
    (lambda f: f.add_gate("g", "and", []), "gate redefinition 'g'"),
    (lambda f: f.add_gate("h", "xor", ["x"]), "xor takes 2 literals"),
    (lambda f: f.add_gate("h", "ite", ["x", "x"]), "ite takes 3 literals"),
    (lambda f: f.add_gate("h", "and", ["--x"]), "not a name '-x'"),
    (lambda f: f.add_quantified_gate("h", "exists", ["x"], "g"), "var redefinition 'x'"),
    (lambda f: f.add_quantified_gate("h", "exists", ["h"], "g"), "trying to define a variable 'h'"),
    (lambda f: f.set_output("g"), "output already set"),
]


@pytest.mark.parametrize("call,message", BUILD_ERRORS, ids=[m for _, m in BUILD_ERRORS])
def test_building_errors(call, message):
    """Each on a formula of the block exists(x), with output(g) and
    g = and(x) unless the call adds a block."""
    f = qcirfmt.Formula()
    f.add_block("exists", ["x"])
    if "add_block" not in call.__code__.co_names:
        f.set_output("g")
        f.add_gate("g", "and", ["x"])
    before = (f.blocks, f.output, f.max_id, [str(f.gates[name]) for name in ("g",) if name in f.gates])
    with pytest.raises(qcirfmt.Error) as caught:
        call(f)
    e = caught.value
    assert (e.message, e.status, e.filename, e.line, e.column) == (message, 100, None, None, None)
    # A failed call changes nothing.
    assert (f.blocks, f.output, f.max_id, [str(f.gates[name]) for name in ("g",) if name in f.gates]) == before


def test_block_after_a_gate():
    f = qcirfmt.Formula()
    f.add_gate("g", "and", [])
    with pytest.raises(qcirfmt.Error, match="^block after the output or a gate$"):
        f.add_block("exists", ["x"])


def test_argument_types():
    f = qcirfmt.Formula()
    with pytest.raises(ValueError, match="quantifier"):
        f.add_block("some", ["x"])
    with pytest.raises(TypeError):
        f.add_block("exists", "xy")
    with pytest.raises(TypeError):
        f.add_block("exists", [1])
    with pytest.raises(ValueError, match="add_quantified_gate"):
        f.add_gate("g", "exists", ["x"])
    with pytest.raises(ValueError, match="kind"):
        f.add_gate("g", "nand", ["x"])
    with pytest.raises(TypeError):
        f.set_output(None)
    with pytest.raises(ValueError, match="quantifier"):
        f.add_quantified_gate("g", "free", [], "x")
    assert f.max_id == 0 and f.output is None


def test_generator_of_any_size_writes_without_counting(tmp_path):
    """A generator adds gates as it makes them and writes exact QDIMACS: the
    problem line's counts come from the library."""
    f = chain_formula(2000)
    f.write_qdimacs(tmp_path / "out.qdimacs")
    lines = (tmp_path / "out.qdimacs").read_text().splitlines()
    problem = next(line for line in lines if line.startswith("p cnf"))
    _, _, variables, clauses = problem.split()
    assert int(variables) == f.max_id == 4000
    assert int(clauses) == sum(1 for line in lines if line and line[0] in "-0123456789")
