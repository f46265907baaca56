"""What a Formula shows: its prefix, output and gates (every defined gate,
and the output's cone in the writers' order), looked up by name, and the
ids that the QDIMACS text uses."""

import gc

import pytest

import qcirfmt

TEXT = ("#QCIR-G14\nfree(a)\nforall(x1)\nexists(y1, y2)\nexists()\noutput(-g2)\n"
        "g1 = and(x1, -y1)\ng2 = or(g1, y2, -g1, h)\ng3 = xor(y1, y2)\nh = exists(z; -i)\ni = ite(a, z, -x1)\n")


@pytest.fixture
def f():
    return qcirfmt.parse(TEXT)


def test_prefix_and_output(f):
    assert f.free_variables == ["a"]
    assert f.blocks == [("forall", ["x1"]), ("exists", ["y1", "y2"]), ("exists", [])]
    assert f.output == "-g2"
    assert qcirfmt.parse("#QCIR-G14\nexists(x)\noutput(x)\n").free_variables == []


def test_cone_in_the_writers_order(f):
    names = [g.name for g in f.cone]
    assert names == ["g1", "i", "h", "g2"]
    assert len(f.cone) == 4
    written = [line.split(" = ")[0] for line in f.to_qcir().splitlines() if " = " in line]
    assert names == written
    assert [g.name for g in reversed(f.cone)] == ["g2", "h", "i", "g1"]


def test_gates_are_every_defined_gate(f):
    """g3 is defined, but the output does not depend on it; gates has it,
    in definition order, which differs from the order of the ids."""
    names = [g.name for g in f.gates]
    assert names == ["g1", "g2", "g3", "h", "i"]
    assert [g.id for g in f.gates] == [6, 5, 8, 7, 10]
    assert len(f.gates) == f.num_gates == 5
    assert [g.name for g in reversed(f.gates)] == names[::-1]
    assert set(names) == {g.name for g in f.cone} | {"g3"}


def test_gates_without_a_cone():
    """gates lists what the formula defines where the cone cannot be made:
    no output, an undefined gate, a cycle."""
    cases = [("#QCIR-G14\nexists(x)\noutput(g)\ng = and(x, v)\n", ["g"], "gate undefined: v"),
             ("#QCIR-G14\nexists(x)\noutput(g1)\ng1 = and(x, g2)\ng2 = or(-g1)\n", ["g1", "g2"],
              "gate in a cycle: g1")]
    for text, names, message in cases:
        f = qcirfmt.parse(text)
        assert [g.name for g in f.gates] == names and len(f.gates) == len(names)
        with pytest.raises(qcirfmt.Error, match=f"^{message}$"):
            list(f.cone)
    f = qcirfmt.Formula()
    f.add_block("exists", ["x"])
    f.add_gate("g", "and", ["x"])
    assert [g.name for g in f.gates] == ["g"]
    with pytest.raises(qcirfmt.Error, match="^E: no output$"):
        len(f.cone)
    assert list(qcirfmt.Formula().gates) == [] and len(qcirfmt.Formula().gates) == 0


def test_gate_fields(f):
    g2, h, i, g3 = f.gates["g2"], f.gates["h"], f.gates["i"], f.gates["g3"]
    assert (g2.name, g2.kind, g2.literals, g2.variables) == ("g2", "or", ("g1", "y2", "-g1", "h"), ())
    assert (h.kind, h.literals, h.variables) == ("exists", ("-i",), ("z",))
    assert (i.kind, i.literals) == ("ite", ("a", "z", "-x1"))
    assert g3.kind == "xor"
    assert g2.literal_ids == tuple(-f.id_of(n[1:]) if n.startswith("-") else f.id_of(n) for n in g2.literals)
    assert str(g2) == "g2 = or(g1, y2, -g1, h)" and str(h) == "h = exists(z; -i)"
    assert repr(i) == "<qcirfmt.Gate i = ite(a, z, -x1)>"


def test_lookup(f):
    assert "g3" in f.gates and "x1" not in f.gates and "nothing" not in f.gates and 3 not in f.gates
    assert True not in f.gates and None not in f.gates
    assert f.gates.get("nothing") is None and f.gates.get("nothing", 7) == 7
    assert f.gates.get("g1").name == "g1"
    with pytest.raises(KeyError):
        f.gates["x1"]
    assert f.gates["g1"] == f.gates["g1"] and f.gates["g1"] != f.gates["g2"]
    assert len({f.gates["g1"], f.gates["g1"], f.gates["h"]}) == 2


def test_ids(f):
    # Ids in order of first appearance: a x1 y1 y2 g2 g1 h g3 z i
    expected = ["a", "x1", "y1", "y2", "g2", "g1", "h", "g3", "z", "i"]
    assert f.max_id == len(expected)
    assert [f.name_of(i) for i in range(1, f.max_id + 1)] == expected
    assert [f.id_of(n) for n in expected] == list(range(1, f.max_id + 1))
    assert [g.id for g in f.gates] == [f.id_of(g.name) for g in f.gates]
    assert [g.id for g in f.cone] == [f.id_of(g.name) for g in f.cone]
    assert f.num_variables == 5 and f.is_variable("z") and not f.is_variable("g1") and not f.is_variable("nothing")


def test_a_gate_keeps_its_formula():
    g = qcirfmt.parse(TEXT).gates["g2"]
    gc.collect()
    assert g.literals == ("g1", "y2", "-g1", "h")


def test_iteration_is_a_snapshot():
    """Gates added during an iteration do not disturb it."""
    for gates, expected in ((lambda f: f.cone, ["g1", "g0"]), (lambda f: f.gates, ["g0", "g1"])):
        f = qcirfmt.Formula()
        f.add_block("exists", ["x"])
        f.set_output("g0")
        f.add_gate("g0", "and", ["g1"])
        f.add_gate("g1", "and", ["x"])
        seen = []
        for n, gate in enumerate(gates(f)):
            seen.append(gate.name)
            f.add_gate(f"extra{n}", "or", ["x"])
        assert seen == expected and f.num_gates == 4


def test_lookup_by_number():
    f = qcirfmt.parse("#QCIR-G14\nexists(1)\noutput(2)\n2 = and(1)\n")
    assert f.gates[2].name == "2" and f.gates["2"] == f.gates[2] and 2 in f.gates
    assert 1 not in f.gates and f.gates.get(3) is None and -2 not in f.gates


def test_repr():
    assert repr(qcirfmt.Formula()) == "<qcirfmt.Formula: 0 variables, 0 gates, output none>"
    assert repr(qcirfmt.parse(TEXT)) == "<qcirfmt.Formula: 5 variables, 5 gates, output -g2>"
