"""The shape of pyquorvant_ufunc: the mirror of pyquorvant (submodules, names, order,
parameters, defaults), its ufuncs, pickling by reference, and what importing either module
imports."""

import ast
import importlib
import inspect
import math
import os
import pickle
import subprocess
import sys
import textwrap
from pathlib import Path

import cloudpickle
import numpy as np
import pytest
from catalog import SEQUENCE, SUBMODULES, falling
from ieee import same
from oracle import IDS, PAIRS, same_array

import pyquorvant
import pyquorvant_ufunc
from pyquorvant_ufunc import _registry, _ufuncs

BY_QUALNAME = {f.qualname: f for f in _registry.FUNCTIONS}


def test_the_four_submodules_importable_by_their_qualified_names():
    assert sorted(pyquorvant_ufunc.__all__) == sorted(
        [*SUBMODULES, "get_num_threads", "kernels", "set_num_threads"]
    )
    for name in SUBMODULES:
        sub = getattr(pyquorvant_ufunc, name)
        assert importlib.import_module(f"pyquorvant_ufunc.{name}") is sub
        assert sys.modules[f"pyquorvant_ufunc.{name}"] is sub
        assert sub.__name__ == f"pyquorvant_ufunc.{name}"


@pytest.mark.parametrize("name", SUBMODULES)
def test_each_submodule_lists_pyquorvants_functions_in_its_order(name):
    scalar = [n for n in vars(getattr(pyquorvant, name)) if not n.startswith("__")]
    assert getattr(pyquorvant_ufunc, name).__all__ == scalar
    assert [row[0] for row in _ufuncs.tables[name]] == scalar


def test_the_registry_reads_each_signature_as_pinned():
    """The one reader of pyquorvant's signatures against the surface scalar/test_module pins."""
    from scalar.test_module import FUNCTIONS, SEQ, I

    kinds = {I: "int", SEQ: "sequence"}
    got = [
        (
            f.submodule,
            f.name,
            [(p.name, p.kind, p.default_text) for p in f.params],
            f.result,
            f.summary,
        )
        for f in _registry.FUNCTIONS
    ]
    want = [
        (
            sub,
            name,
            [(n, kinds.get(kind, "float"), default) for n, kind, default in params],
            result,
            doc,
        )
        for sub, name, params, result, doc in FUNCTIONS
    ]
    assert got == want
    for f in _registry.FUNCTIONS:
        for p in f.params:
            assert (p.default is None) == (p.default_text is None)
            if p.default is not None:
                assert same(p.default, float(p.default_text))
    assert [f.can_fail for f in _registry.FUNCTIONS] == [
        row[-1] for sub in SUBMODULES for row in _ufuncs.tables[sub]
    ]


# A parameter's kind by its annotation, the text that bindings/casters.hpp (double, int) and
# sequence_caster.hpp (std::vector<double>) make pybind11 write in the signature.
ANNOTATION_KINDS = {
    "typing.SupportsFloat": "float",
    "typing.SupportsInt": "int",
    "collections.abc.Sequence[typing.SupportsFloat]": "sequence",
}


def read_signature(scalar):
    """(params as (name, kind, default text), result, summary) of pyquorvant's rendered __doc__:
    its signature line, then the one-line docstring."""
    line, _, rest = scalar.__doc__.partition("\n")
    definition = ast.parse(f"def {line}: pass").body[0]
    args = definition.args.args
    defaults = [None] * (len(args) - len(definition.args.defaults)) + definition.args.defaults
    params = [
        (
            arg.arg,
            ANNOTATION_KINDS[ast.unparse(arg.annotation)],
            None if node is None else ast.unparse(node),
        )
        for arg, node in zip(args, defaults, strict=True)
    ]
    return params, ast.unparse(definition.returns), rest.strip()


@pytest.mark.parametrize("function", _registry.FUNCTIONS, ids=lambda f: f.qualname)
def test_the_tables_exported_are_what_pyquorvant_signatures_say(function):
    """The tables as _ufuncs exports them against the text pybind11 renders from the same rows:
    kinds from the casters' annotations, defaults as pybind11 writes them, the result and the
    docstring."""
    want = read_signature(function.scalar)
    got = (
        [(p.name, p.kind, p.default_text) for p in function.params],
        function.result,
        function.summary,
    )
    assert got == want


def test_modules_of_different_builds_refuse_to_import_together():
    done = run("""
        import importlib
        from pyquorvant_ufunc import _registry, _ufuncs
        rows = list(_ufuncs.tables["rates"])
        name, params, *rest = rows[0]
        rows[0] = (name, params[:-1], *rest)  # a parameter fewer than pyquorvant's
        _ufuncs.tables["rates"] = tuple(rows)
        try:
            importlib.reload(_registry)
        except ImportError as err:
            print(err)
    """)
    assert done.returncode == 0, done.stderr
    assert "pyquorvant_ufunc._ufuncs has ['compound_discrete'," in done.stdout
    assert "the two modules come from different builds" in done.stdout


def parameters(fn):
    return [
        (p.name, p.default)
        for p in inspect.signature(fn).parameters.values()
        if p.kind is not inspect.Parameter.VAR_KEYWORD
    ]


@pytest.mark.parametrize("pair", PAIRS, ids=IDS)
def test_names_parameters_and_defaults_are_pyquorvants(pair):
    fn, sub = pair.fn, pair.qualname.split(".")[0]
    name = pair.qualname.split(".")[1]
    assert (fn.__name__, fn.__qualname__, fn.__module__) == (name, name, f"pyquorvant_ufunc.{sub}")
    want = [
        (p.name, inspect.Parameter.empty if p.default is None else p.default)
        for p in BY_QUALNAME[pair.qualname].params
    ]
    got = parameters(fn)
    assert [n for n, _ in got] == [n for n, _ in want]
    for (_, g), (_, w) in zip(got, want, strict=True):
        assert g is w or g == w or (math.isnan(g) and math.isnan(w))
    kinds = [p.kind for p in inspect.signature(fn).parameters.values()]
    assert kinds == [inspect.Parameter.POSITIONAL_OR_KEYWORD] * len(want) + [
        inspect.Parameter.VAR_KEYWORD
    ]
    # The docstring opens with pyquorvant's description of the function.
    assert fn.__doc__.startswith(BY_QUALNAME[pair.qualname].summary)


@pytest.mark.parametrize("pair", PAIRS, ids=IDS)
def test_each_function_wraps_the_ufunc_of_its_name(pair):
    name = pair.qualname.split(".")[1]
    ufunc = pair.fn.ufunc
    assert isinstance(ufunc, np.ufunc)
    assert ufunc is getattr(_ufuncs, name)
    assert ufunc.__name__ == name
    assert ufunc.nin == len(pair.kinds())
    assert ufunc.nout == (2 if pair.result.startswith("tuple") else 1)
    # Sequence parameters are core dimensions of the last axis, each of its own length.
    if pair.has(SEQUENCE):
        cores = ["(n)", "(k)"]
        inputs = ",".join(cores.pop(0) if kind == SEQUENCE else "()" for kind in pair.kinds())
        assert ufunc.signature == inputs + "->()"
    else:
        assert ufunc.signature is None


@pytest.mark.parametrize("pair", PAIRS, ids=IDS)
def test_keywords_defaults_and_positions_give_one_result(pair):
    args = falling(pair.scalar)
    names = pair.names()
    positional = pair.fn(*args)
    by_keyword = pair.fn(**dict(reversed(list(zip(names, args, strict=True)))))
    assert same_array(positional, by_keyword)
    assert same_array(positional, pair.ufunc(*args))
    defaults = [
        p.default
        for p in inspect.signature(pair.fn).parameters.values()
        if p.default is not inspect.Parameter.empty
    ]
    if defaults:
        required = args[: len(args) - len(defaults)]
        assert same_array(pair.fn(*required), pair.fn(*required, *defaults))


@pytest.mark.parametrize("pair", PAIRS, ids=IDS)
def test_functions_and_ufuncs_pickle_by_reference(pair):
    for obj in (pair.fn, pair.ufunc):
        assert pickle.loads(pickle.dumps(obj)) is obj
        assert cloudpickle.loads(cloudpickle.dumps(obj)) is obj
        assert len(pickle.dumps(obj)) < 200  # a module and a name, never code


def run(code, env=None):
    """Run code in a fresh interpreter with this process's import path."""
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    environment.update(env or {})
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        env=environment,
        capture_output=True,
        text=True,
        timeout=120,
        check=False,
    )


def test_a_pickle_loads_in_a_fresh_interpreter():
    data = pickle.dumps([p.fn for p in PAIRS] + [p.ufunc for p in PAIRS])
    done = run(f"""
        import pickle
        objects = pickle.loads({data!r})
        f = objects[[o.__name__ for o in objects].index("compound_continuous")]
        print(f(1.0, 0.5, 2.0), len(objects))
    """)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == [
        repr(pyquorvant.rates.compound_continuous(1.0, 0.5, 2.0)),
        str(2 * len(PAIRS)),
    ]


def test_importing_pyquorvant_never_imports_numpy():
    done = run("""
        import sys
        import pyquorvant
        from pyquorvant import equity, options, forwards, rates
        rates.compound_discrete(1000.0, 0.05, 12, 2.0)
        equity.index_price_weighted([1.0, 2.0], 3.0)
        print(sorted(m for m in sys.modules if m.split(".")[0] == "numpy"))
    """)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "[]"


def test_importing_pyquorvant_ufunc_imports_neither_pandas_nor_dask():
    done = run("""
        import sys
        import pyquorvant_ufunc
        print(sorted({m.split(".")[0] for m in sys.modules} & {"pandas", "dask", "xarray"}))
    """)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "[]"


# The package's modules, each layer importing only from the layers below it: the submodules
# publish through _mirror, which hands a data library's column to _adapters, which picks the
# path of that library's module, which computes through _columns; the extension _ufuncs and
# pyquorvant lie below them all. duckdb, which imports none of them, is published beside the
# submodules.
LAYERS = [
    {"_columns", "_registry", "_kernels", "_threads"},
    {"_pandas", "_polars", "_dask", "_arrow"},
    {"_adapters"},
    {"_mirror"},
    {"equity", "options", "forwards", "rates", "duckdb"},
    {"__init__"},
]
PACKAGE = Path(__file__).resolve().parents[3] / "ufuncs" / "pyquorvant_ufunc"


def imported_modules(tree: ast.Module) -> set[str]:
    """The package's modules that a module imports, at its top or within a function."""
    found = set()
    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            names = [alias.name for alias in node.names]
        elif isinstance(node, ast.ImportFrom) and node.module == "pyquorvant_ufunc":
            names = [f"pyquorvant_ufunc.{alias.name}" for alias in node.names]
        elif isinstance(node, ast.ImportFrom):
            names = [node.module or ""]
        else:
            continue
        found |= {name.split(".")[1] for name in names if name.startswith("pyquorvant_ufunc.")}
    return found


def test_no_module_of_the_package_imports_one_of_its_own_layer_or_above():
    layer = {name: k for k, names in enumerate(LAYERS) for name in names}
    modules = sorted(path.stem for path in PACKAGE.glob("*.py"))
    assert sorted(layer) == modules, "a module of the package is in no layer, or gone"
    climbing = [
        f"{module} imports {name}"
        for module in modules
        for name in sorted(imported_modules(ast.parse((PACKAGE / f"{module}.py").read_text())))
        if name in layer and layer[name] >= layer[module]
    ]
    assert climbing == []


BLOCK_NUMPY = """
    import importlib.abc, sys

    class NoNumpy(importlib.abc.MetaPathFinder):
        def find_spec(self, name, path=None, target=None):
            if name == "numpy" or name.startswith("numpy."):
                raise ModuleNotFoundError(f"No module named {name!r}", name=name)
            return None

    sys.meta_path.insert(0, NoNumpy())
"""


def test_pyquorvant_ufunc_without_numpy_says_how_to_install_it():
    done = run(
        textwrap.dedent(BLOCK_NUMPY)
        + textwrap.dedent("""
        import pyquorvant
        print(pyquorvant.rates.compound_continuous(1.0, 0.5, 2.0))  # unaffected
        try:
            import pyquorvant_ufunc
        except ImportError as err:
            print(type(err).__name__, "|", err, "|", type(err.__cause__).__name__)
    """)
    )
    assert done.returncode == 0, done.stderr
    value, refusal = done.stdout.strip().split("\n")
    assert value == repr(pyquorvant.rates.compound_continuous(1.0, 0.5, 2.0))
    kind, message, cause = refusal.split(" | ")
    assert kind == "ImportError"
    assert "pip install 'pyquorvant[numpy]'" in message
    assert cause == "ModuleNotFoundError"


def test_pyquorvant_ufunc_with_numpy_1_says_how_to_install_numpy_2(tmp_path):
    (tmp_path / "numpy").mkdir()
    (tmp_path / "numpy" / "__init__.py").write_text('__version__ = "1.26.4"\n')
    done = run(f"""
        import sys
        sys.path.insert(0, {str(tmp_path)!r})
        try:
            import pyquorvant_ufunc
        except ImportError as err:
            print(err)
    """)
    assert done.returncode == 0, done.stderr
    assert "numpy 1.26.4" in done.stdout
    assert "pip install 'pyquorvant[numpy]'" in done.stdout
