"""A Formula as a value: pickled and copied into an equal, independent
Formula with the same ids, and compared by what it holds."""

import copy
import pickle
import random

import pytest

import qcirfmt
from test_building import _as_text, _build, _random_statements

CHAIN = "#QCIR-G14\nexists(x, y)\noutput(g)\ng = and(x, -y)\n"

# Formulas that hold what a text rarely shows in order: gates outside the
# output's cone, gates used before their definition, undefined gates, free
# variables, quantified gates, empty blocks and gates.
TEXTS = {
    "chain": CHAIN,
    "outside the cone": "#QCIR-G14\nforall(x)\nexists(y)\noutput(a)\nb = or(x, y)\na = and(x)\nc = xor(b, a)\n",
    "used before defined": "#QCIR-G14\nexists(x)\noutput(-g0)\ng0 = and(g2, g1)\ng1 = or(g3, x)\ng3 = and(x)\n"
                           "g2 = ite(g3, g4, x)\ng4 = or(g1)\n",
    "undefined": "#QCIR-G14\nexists(x)\noutput(g)\ng = and(x, v, -w)\nh = or(w, u)\n",
    "output undefined": "#QCIR-G14\nexists(x)\noutput(-nothing)\ng = and(x)\n",
    "output a variable": "#QCIR-G14\nexists(x)\noutput(-x)\ng = and(x, n)\n",
    "free and quantified": "#QCIR-G14\nfree(a)\nforall(x1)\nexists(y1, y2)\nexists()\noutput(-g2)\n"
                           "g1 = and(x1, -y1)\ng2 = or(g1, y2, -g1, h)\ng3 = xor(y1, y2)\n"
                           "h = exists(z; -i)\ni = ite(a, z, -x1)\nk = forall(; -g3)\n",
    "cycle": "#QCIR-G14\nexists(x)\noutput(g1)\ng1 = and(x, g2)\ng2 = or(-g1)\n",
    "numbered": "#QCIR-G14\nexists(1, 2)\noutput(5)\n4 = and(1, -2)\n5 = or(-4, 3)\n3 = and()\n",
}


def names(f):
    return [f.name_of(i) for i in range(1, f.max_id + 1)]


def holdings(f):
    """All that a Formula shows, ids included, without its writers."""
    return (f.blocks, f.free_variables, f.output, f.max_id, f.num_variables, f.num_gates, names(f),
            sorted((g.id, g.name, g.kind, g.literals, g.literal_ids, g.variables) for g in f.gates),
            [f.is_variable(n) for n in names(f)])


def written(f):
    """What the writers make of it, or their error."""
    result = []
    for write in (f.to_qcir, f.to_qdimacs, lambda: f.to_qdimacs(negated=True)):
        try:
            result.append(write())
        except qcirfmt.Error as error:
            result.append(error.message)
    return result


def built_without_output():
    f = qcirfmt.Formula()
    f.add_block("free", ["a"])
    f.add_block("exists", ["x"])
    f.add_gate("g", "and", ["x", "-h"])
    return f


FORMULAS = [pytest.param(lambda text=text: qcirfmt.parse(text), id=name) for name, text in TEXTS.items()] + [
    pytest.param(qcirfmt.Formula, id="empty"),
    pytest.param(built_without_output, id="no output"),
]
COPIES = {"pickle": lambda f: pickle.loads(pickle.dumps(f)), "pickle 0": lambda f: pickle.loads(pickle.dumps(f, 0)),
          "copy": copy.copy, "deepcopy": copy.deepcopy}


@pytest.mark.parametrize("how", COPIES)
@pytest.mark.parametrize("make", FORMULAS)
def test_copies_hold_the_same_formula(make, how):
    f = make()
    g = COPIES[how](f)
    assert type(g) is qcirfmt.Formula and g is not f
    assert g == f and holdings(g) == holdings(f) and written(g) == written(f)


@pytest.mark.parametrize("seed", range(40))
def test_random_formulas_keep_their_ids(seed):
    """Random formulas whose gates come in any order, often used before their
    definition, read from a file or built with the output among the gates:
    a copy gives every name the id it had."""
    rng = random.Random(seed)
    statements = _random_statements(rng, rng.randrange(0, 4), rng.randrange(1, 80))
    statements.append(("gate", "extra", "or", ["undefined", "-extra2"]))
    read = qcirfmt.parse(_as_text(statements))
    output = statements.pop(next(i for i, s in enumerate(statements) if s[0] == "output"))
    blocks = sum(1 for s in statements if s[0] == "block")
    statements.insert(rng.randrange(blocks, len(statements) + 1), output)
    for f in (read, _build(statements)):
        for how in COPIES.values():
            g = how(f)
            assert names(g) == names(f) and holdings(g) == holdings(f) and written(g) == written(f)


def test_copies_are_independent():
    f = qcirfmt.parse(TEXTS["outside the cone"])
    g = copy.copy(f)
    g.add_gate("d", "and", ["a", 7])
    assert "d" not in f.gates and f.max_id == 5 and g.max_id == 7
    assert f != g
    f.add_gate("d", "and", ["a", "7"])
    assert f == g


def test_building_goes_on_from_a_copy():
    """A copy keeps the order the building calls must follow."""
    f = qcirfmt.Formula()
    f.add_block("exists", ["x"])
    g = pickle.loads(pickle.dumps(f))
    g.add_block("forall", ["y"])
    g.set_output("x")
    with pytest.raises(qcirfmt.Error, match="^output already set$"):
        pickle.loads(pickle.dumps(g)).set_output("y")
    with pytest.raises(qcirfmt.Error, match="^block after the output or a gate$"):
        copy.copy(g).add_block("exists", ["z"])


def test_a_large_formula(tmp_path, generate):
    f = qcirfmt.read(generate(str(tmp_path / "in.qcir"), "random", 100000))
    g = pickle.loads(pickle.dumps(f, pickle.HIGHEST_PROTOCOL))
    assert g == f and names(g) == names(f) and g.to_qdimacs() == f.to_qdimacs()


def test_an_unknown_state_is_refused():
    with pytest.raises(ValueError):
        pickle.loads(pickle.dumps(qcirfmt.Formula()).replace(b"qcirfmt-formula 1", b"qcirfmt-formula 9"))


def built_chain():
    f = qcirfmt.Formula()
    f.add_block("exists", ["x", "y"])
    f.set_output("g")
    f.add_gate("g", "and", ["x", "-y"])
    return f


# (first, second, equal): content counts, not ids, layout or order.
EQUALITY = [
    (CHAIN, CHAIN, True),
    (CHAIN, CHAIN.replace("\n", "  \n").replace("and(x, -y)", "and(x,-y)"), True),
    (CHAIN, built_chain, True),
    (CHAIN, CHAIN.replace("-y", "y"), False),
    (CHAIN, CHAIN.replace("and", "or"), False),
    (CHAIN, CHAIN.replace("output(g)", "output(-g)"), False),
    (CHAIN, CHAIN.replace("exists(x, y)", "exists(y, x)"), False),
    (CHAIN, CHAIN.replace("exists(x, y)", "exists(x)\nexists(y)"), False),
    (CHAIN, CHAIN.replace("exists", "forall"), False),
    (CHAIN, CHAIN + "h = or(x)\n", False),
    ("#QCIR-G14\nexists(x)\noutput(g)\ng = and(h)\nh = or(x)\n",
     "#QCIR-G14\nexists(x)\noutput(g)\nh = or(x)\ng = and(h)\n", True),  # other ids, same gates
    (TEXTS["undefined"], TEXTS["undefined"], True),
    (TEXTS["undefined"], TEXTS["undefined"].replace("v, -w", "v, -u"), False),
    (TEXTS["free and quantified"], TEXTS["free and quantified"].replace("exists(z;", "forall(z;"), False),
    (TEXTS["free and quantified"], TEXTS["free and quantified"].replace("(z;", "(z2;"), False),
    (TEXTS["free and quantified"], TEXTS["free and quantified"].replace("forall(; -g3)", "forall(; g3)"), False),
    (TEXTS["free and quantified"], TEXTS["free and quantified"].replace("free(a)\nforall(x1)", "forall(a, x1)"),
     False),
]


def as_formula(value):
    return value() if callable(value) else qcirfmt.parse(value)


@pytest.mark.parametrize("first,second,equal", EQUALITY)
def test_equality_by_content(first, second, equal):
    f, g = as_formula(first), as_formula(second)
    assert (f == g) is equal and (g == f) is equal and (f != g) is not equal
    assert f == f and as_formula(first) == f


def test_not_a_formula_and_no_hash():
    f = qcirfmt.parse(CHAIN)
    assert f != CHAIN and f != None and not (f == 1)  # noqa: E711
    assert qcirfmt.Formula() == qcirfmt.Formula()
    with pytest.raises(TypeError):
        hash(f)
    with pytest.raises(TypeError):
        {f}
