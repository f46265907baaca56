"""help(qcirfmt) is useful, and the type stubs name what the module has."""

import ast
import inspect
import os
import pydoc

import qcirfmt

STUBS = os.path.join(os.path.dirname(qcirfmt.__file__), "__init__.pyi")


def public_members(cls):
    return {name for name in vars(cls) if not name.startswith("_")}


def test_every_public_name_is_documented():
    assert qcirfmt.__doc__ and "Formula" in qcirfmt.__doc__
    for name in qcirfmt.__all__:
        value = getattr(qcirfmt, name)
        if name == "__version__":
            continue
        assert inspect.getdoc(value), name
        if inspect.isclass(value):
            for member in public_members(value):
                assert inspect.getdoc(getattr(value, member)), f"{name}.{member}"


def test_help_shows_the_calls_with_their_arguments():
    text = pydoc.render_doc(qcirfmt, renderer=pydoc.plaintext)
    for signature in ("read(source, progress=None, repair=False)",
                      "parse(text, name='<string>', progress=None, repair=False)",
                      "write_qdimacs(file, negated=False, free_as_exists=False)", "add_gate(name, kind, literals)",
                      "cnf(negated=False, free_as_exists=False, *, flat=False)", "class Error(builtins.ValueError)",
                      "class FileError(builtins.OSError)", "class ErrorKind(enum.IntEnum)"):
        assert signature in text, signature
    assert str(inspect.signature(qcirfmt.read)) == "(source, progress=None, repair=False)"
    assert str(inspect.signature(qcirfmt.Formula.to_qdimacs)) == "(negated=False, free_as_exists=False)"
    assert str(inspect.signature(qcirfmt.Formula.cnf)) == "(negated=False, free_as_exists=False, *, flat=False)"


def test_the_doctest_of_the_module():
    import doctest
    assert doctest.testmod(qcirfmt).failed == 0


def test_stubs_match_the_module():
    assert os.path.exists(os.path.join(os.path.dirname(STUBS), "py.typed"))
    tree = ast.parse(open(STUBS).read())
    stubbed = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            stubbed[node.name] = {item.name for item in node.body
                                  if isinstance(item, (ast.FunctionDef, ast.AnnAssign)) or hasattr(item, "name")
                                  if not getattr(item, "name", "_").startswith("_")} | {
                item.target.id for item in node.body
                if isinstance(item, ast.AnnAssign) and not item.target.id.startswith("_")} | {
                target.id for item in node.body if isinstance(item, ast.Assign) for target in item.targets}
        elif isinstance(node, ast.FunctionDef):
            stubbed[node.name] = None
        elif isinstance(node, ast.AnnAssign):
            stubbed[node.target.id] = None
    for name in qcirfmt.__all__:
        assert name in stubbed, name
        value = getattr(qcirfmt, name)
        if inspect.isclass(value) and not issubclass(value, BaseException) and name != "CNF":
            assert public_members(value) == stubbed[name], name
