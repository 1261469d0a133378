"""The stub package shipped beside the module says what the module takes: the same names in the
same order, the same parameters and defaults, and for each kind of parameter the type of what
the conversion rules accept (tests/typing/calls.py probes those types with two checkers).

stubtest cannot compare signatures here (pybind11 functions carry no __text_signature__), so
each stub is compared with the signature that pyquorvant_ufunc._registry reads from the
function's docstring (arrays/test_module.py holds that reading to the pinned surface). The stubs' docstrings are the reference text (test_reference.py keeps them current).
"""

import ast
import pathlib

import pytest
from catalog import FLOAT, FUNCTIONS, IDS, INT, SEQUENCE, SUBMODULES

import pyquorvant
from pyquorvant_ufunc import _registry

BY_QUALNAME = {f.qualname: f for f in _registry.FUNCTIONS}
STUBS = pathlib.Path(__file__).resolve().parents[3] / "stubs" / "pyquorvant-stubs"
# A runtime annotation -> the type that stands for it in the stubs: plain types where they are
# exact; an int is admitted through __index__ only, so that a float, refused at run time, is
# flagged.
ALIASES = {FLOAT: "SupportsFloat | SupportsIndex", INT: "SupportsIndex", SEQUENCE: "_Floats"}
# What each alias must be: what the double and sequence rules accept.
DEFINITIONS = {
    "_Float": "SupportsFloat | SupportsIndex",
    "_Floats": "Sequence[_Float] | _ArrayLike | AbstractSet[_Float] | ValuesView[_Float] | "
    "Generator[_Float, None, object] | map[_Float] | zip[_Float]",
}


def stub(name):
    return ast.parse((STUBS / f"{name}.pyi").read_text(), filename=f"{name}.pyi")


def public(module):
    return [name for name in vars(module) if not name.startswith("__")]


def functions_of(tree):
    return {node.name: node for node in tree.body if isinstance(node, ast.FunctionDef)}


def aliases_of(tree):
    return {
        node.target.id: ast.unparse(node.value)
        for node in tree.body
        if isinstance(node, ast.AnnAssign)
    }


def rendered(node):
    """A stub's parameters as (name, kind, default) and its result: each alias back to the kind
    it stands for. A NaN default, which a stub cannot spell, is `...` there."""
    kinds = {alias: kind for kind, alias in ALIASES.items()}
    args = node.args
    defaults = [None] * (len(args.args) - len(args.defaults)) + args.defaults
    params = [
        (
            arg.arg,
            kinds[ast.unparse(arg.annotation)],
            None if default is None else ast.unparse(default),
        )
        for arg, default in zip(args.args, defaults, strict=True)
    ]
    return params, ast.unparse(node.returns)


def test_package_stub_has_the_docstring_and_reexports_the_submodules():
    tree = stub("__init__")
    assert ast.get_docstring(tree) == pyquorvant.__doc__
    exported = [
        alias.asname
        for node in tree.body
        if isinstance(node, ast.ImportFrom)
        for alias in node.names
    ]
    assert sorted(exported) == sorted(public(pyquorvant))
    assert sorted(path.stem for path in STUBS.glob("*.pyi")) == sorted(["__init__", *SUBMODULES])


@pytest.mark.parametrize("name", SUBMODULES)
def test_submodule_stub_lists_the_functions_in_registration_order(name):
    tree = stub(name)
    assert ast.get_docstring(tree) == getattr(pyquorvant, name).__doc__
    assert list(functions_of(tree)) == public(getattr(pyquorvant, name))
    # Beside the functions only private helpers, which stubtest does not look for at run time.
    helpers = [
        node
        for node in tree.body[1:]
        if not isinstance(node, ast.FunctionDef | ast.Import | ast.ImportFrom)
    ]
    names = [node.target.id if isinstance(node, ast.AnnAssign) else node.name for node in helpers]
    assert all(isinstance(node, ast.AnnAssign | ast.ClassDef) for node in helpers)
    assert all(name.startswith("_") for name in names)


@pytest.mark.parametrize("name", SUBMODULES)
def test_stub_aliases_are_what_the_conversion_rules_accept(name):
    aliases = aliases_of(stub(name))
    assert aliases == {alias: DEFINITIONS[alias] for alias in aliases}
    used = {
        ALIASES[kind]
        for function in FUNCTIONS
        if function.qualname.startswith(f"{name}.")
        for kind in function.kinds()
    }
    assert set(aliases) == ({"_Float", "_Floats"} if "_Floats" in used else set())


@pytest.mark.parametrize("function", FUNCTIONS, ids=IDS)
def test_stub_signature_is_the_functions(function):
    sub, name = function.qualname.split(".")
    node = functions_of(stub(sub))[name]
    args = node.args
    assert (args.posonlyargs, args.vararg, args.kwonlyargs, args.kwarg) == ([], None, [], None)
    registered = BY_QUALNAME[function.qualname]
    want = [
        (p.name, p.kind, "..." if p.default_text == "nan" else p.default_text)
        for p in registered.params
    ]
    assert rendered(node) == (want, registered.result)
    assert [type(statement) for statement in node.body] == [ast.Expr]
