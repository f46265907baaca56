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
        f.add_block("exists", [1.0])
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


def test_gates_come_back():
    """add_gate() and add_quantified_gate() return the gate they define,
    which later calls take as a literal."""
    f = qcirfmt.Formula()
    f.add_block("exists", ["x", "y"])
    a = f.add_gate("a", "and", ["x", "-y"])
    q = f.add_quantified_gate("q", "forall", ["z"], a)
    top = f.add_gate("top", "or", [a, q, "y"])
    f.set_output(top)
    assert [(g.name, g.id, g.kind) for g in (a, q, top)] == [("a", 3, "and"), ("q", 5, "forall"), ("top", 6, "or")]
    assert (a, q, top) == (f.gates["a"], f.gates["q"], f.gates["top"])
    assert str(q) == "q = forall(z; a)" and top.literals == ("a", "q", "y") and f.output == "top"
    # A Gate of another formula stands for its name.
    g = qcirfmt.Formula()
    g.add_block("exists", ["x", "y"])
    g.add_gate("b", "and", [a, "x"])
    assert g.gates["b"].literals == ("a", "x") and g.name_of(3) == "a"


# (literals as given, as the file would have them): ints are numbered names.
NUMBERED = [
    ([1, -2], ("1", "-2")),
    (["1", "-2"], ("1", "-2")),
    ([3, "x"], ("3", "x")),
    ([10**20, -(10**20)], (str(10**20), "-" + str(10**20))),
]


@pytest.mark.parametrize("literals,expected", NUMBERED)
def test_ints_are_numbered_names(literals, expected):
    f = qcirfmt.Formula()
    f.add_block("exists", [1, 2])
    gate = f.add_gate(7, "and", literals)
    assert gate.name == "7" and gate.literals == expected and f.gates[7] == gate and 7 in f.gates
    assert f.blocks == [("exists", ["1", "2"])]


def test_built_by_ints_as_read():
    """The README's generator with ints: the text that the reader reads
    to the same formula, ids included."""
    f = qcirfmt.Formula()
    f.add_block("forall", [1])
    f.add_block("exists", [2])
    f.set_output(-4)
    f.add_gate(4, "or", [f.add_gate(3, "xor", [1, -2]), 2])
    f.add_quantified_gate(5, "exists", [6], -3)
    text = "#QCIR-G14\nforall(1)\nexists(2)\noutput(-4)\n3 = xor(1, -2)\n4 = or(3, 2)\n5 = exists(6; -3)\n"
    read = qcirfmt.parse(text)
    assert f == read and f.to_qdimacs() == read.to_qdimacs()
    assert [f.name_of(i) for i in range(1, 7)] == [read.name_of(i) for i in range(1, 7)]


class Number(int):
    def __str__(self):
        return "not a number"

    def __int__(self):
        return 0


# (call, exception, message): Python's errors for what is no name or literal.
BAD_ARGUMENTS = [
    (lambda f: f.add_gate("g", "and", [0]), ValueError, "0"),
    (lambda f: f.add_gate("g", "and", [True]), TypeError, "bool"),
    (lambda f: f.add_gate("g", "and", [1.5]), TypeError, "float"),
    (lambda f: f.add_gate("g", "and", [None]), TypeError, "NoneType"),
    (lambda f: f.add_gate(0, "and", []), ValueError, "0"),
    (lambda f: f.add_gate(-3, "and", []), ValueError, "negative"),
    (lambda f: f.add_gate(False, "and", []), TypeError, "bool"),
    (lambda f: f.add_block("exists", [-1]), ValueError, "negative"),
    (lambda f: f.add_block("exists", [False]), TypeError, "bool"),
    (lambda f: f.set_output(0), ValueError, "0"),
    (lambda f: f.set_output(False), TypeError, "bool"),
    (lambda f: f.add_quantified_gate("g", "exists", [0], 1), ValueError, "0"),
    (lambda f: f.add_quantified_gate("g", "exists", [2], 0), ValueError, "0"),
]


@pytest.mark.parametrize("call,exception,message", BAD_ARGUMENTS)
def test_no_name_or_literal(call, exception, message):
    f = qcirfmt.Formula()
    with pytest.raises(exception, match=message):
        call(f)
    assert f.max_id == 0 and f.blocks == [] and f.output is None


def test_int_subclasses_are_their_number():
    f = qcirfmt.Formula()
    f.add_block("exists", [Number(4)])
    assert f.add_gate(Number(5), "and", [Number(-4)]).literals == ("-4",)
    assert f.blocks == [("exists", ["4"])]


def test_errors_of_int_names_as_of_text():
    """The reader's checks and messages, whatever spells the name."""
    f = qcirfmt.Formula()
    f.add_block("exists", [1])
    for call in (lambda: f.add_gate(1, "and", []), lambda: f.add_gate("1", "and", [])):
        with pytest.raises(qcirfmt.Error, match="^trying to define a variable '1'$"):
            call()
    f.add_gate(2, "and", [1])
    with pytest.raises(qcirfmt.Error, match="^gate redefinition '2'$"):
        f.add_gate(2, "or", [])

