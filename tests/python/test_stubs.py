"""The stub package shipped beside the module says what the module says: the same names in the
same order, each function's signature line and docstring, and nothing else.

stubtest cannot compare signatures here (pybind11 functions carry no __text_signature__), so
each stub is rendered the way pybind11 renders the function and compared with its docstring.
"""

import ast
import pathlib

import pytest
from catalog import FUNCTIONS, IDS, SUBMODULES

import pyquorvant

STUBS = pathlib.Path(__file__).resolve().parents[2] / "stubs" / "pyquorvant-stubs"


def stub(name):
    return ast.parse((STUBS / f"{name}.pyi").read_text(), filename=f"{name}.pyi")


def public(module):
    return [name for name in vars(module) if not name.startswith("__")]


def functions_of(tree):
    return {node.name: node for node in tree.body if isinstance(node, ast.FunctionDef)}


def rendered(node):
    """The signature line pybind11 writes, rebuilt from a stub. A NaN default, which a stub
    cannot spell, is `...` there."""
    args = node.args
    defaults = [None] * (len(args.args) - len(args.defaults)) + args.defaults
    params = []
    for arg, default in zip(args.args, defaults, strict=True):
        text = f"{arg.arg}: {ast.unparse(arg.annotation)}"
        params.append(text if default is None else f"{text} = {ast.unparse(default)}")
    return f"{node.name}({', '.join(params)}) -> {ast.unparse(node.returns)}"


def test_package_stub_has_the_docstring_and_reexports_the_submodules():
    tree = stub("__init__")
    assert ast.get_docstring(tree) == pyquorvant.__doc__
    exported = [alias.asname for node in tree.body if isinstance(node, ast.ImportFrom)
                for alias in node.names]
    assert sorted(exported) == sorted(public(pyquorvant))
    assert sorted(path.stem for path in STUBS.glob("*.pyi")) == sorted(["__init__", *SUBMODULES])


@pytest.mark.parametrize("name", SUBMODULES)
def test_submodule_stub_lists_the_functions_in_registration_order(name):
    tree = stub(name)
    assert ast.get_docstring(tree) == getattr(pyquorvant, name).__doc__
    assert list(functions_of(tree)) == public(getattr(pyquorvant, name))
    others = [node for node in tree.body[1:]
              if not isinstance(node, ast.FunctionDef | ast.Import | ast.ImportFrom)]
    assert others == []


@pytest.mark.parametrize("function", FUNCTIONS, ids=IDS)
def test_stub_signature_and_docstring_are_the_functions(function):
    sub, name = function.qualname.split(".")
    node = functions_of(stub(sub))[name]
    args = node.args
    assert (args.posonlyargs, args.vararg, args.kwonlyargs, args.kwarg) == ([], None, [], None)
    first, blank, doc, end = function.fn.__doc__.split("\n")
    assert (blank, end) == ("", "")
    assert rendered(node) == first.replace(" = nan", " = ...")
    assert ast.get_docstring(node) == doc
    assert [type(statement) for statement in node.body] == [ast.Expr]
