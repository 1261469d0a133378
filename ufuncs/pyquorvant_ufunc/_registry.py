"""What each function of pyquorvant is, read once from pyquorvant and _ufuncs themselves.

The one reader of pyquorvant's signatures: the array module publishes its functions from it, and
the docs tools, the tests and the benchmarks enumerate the functions through it, so that none of
them restates a name, a parameter, a default or which loops can fail. Names, parameters, defaults
and results are those of the signature line that pybind11 writes first in each __doc__, the
one-line docstring follows it; whether a function's loops can fail comes from _ufuncs' tables.
"""

from __future__ import annotations

import ast
import dataclasses
import math
from collections.abc import Callable

import pyquorvant
from pyquorvant_ufunc import _ufuncs

SUBMODULES = ("equity", "options", "forwards", "rates")

# A parameter's kind by its annotation, the text that bindings/casters.hpp (double, int) and
# sequence_caster.hpp (std::vector<double>) make pybind11 write: pyquorvant's signatures promise it.
_KINDS = {
    "typing.SupportsFloat": "float",
    "typing.SupportsInt": "int",
    "collections.abc.Sequence[typing.SupportsFloat]": "sequence",
}


@dataclasses.dataclass(frozen=True)
class Param:
    name: str
    kind: str  # "float", "int" or "sequence"
    default: float | None  # None where there is none
    default_text: str | None  # as the signature writes it: "0.0", "1.0", "nan"


@dataclasses.dataclass(frozen=True)
class Function:
    submodule: str
    name: str
    scalar: Callable[..., object]  # the pyquorvant function
    params: tuple[Param, ...]
    result: str  # "float", "bool" or "tuple[float, float]"
    summary: str  # the one-line docstring
    can_fail: bool  # whether its array loops can stop with an error

    @property
    def qualname(self) -> str:
        return f"{self.submodule}.{self.name}"

    @property
    def ufunc(self) -> object:
        """The raw ufunc of _ufuncs behind it."""
        return getattr(_ufuncs, self.name)

    @property
    def grad_ufunc(self) -> object | None:
        """The ufunc of its value and partials, or None where it has none."""
        return getattr(_ufuncs, f"{self.name}_grad", None)


def _default(node: ast.expr | None) -> tuple[float | None, str | None]:
    if node is None:
        return None, None
    text = ast.unparse(node)
    return (math.nan if text == "nan" else float(ast.literal_eval(node))), text


def _function(submodule: str, name: str, can_fail: bool) -> Function:
    scalar = getattr(getattr(pyquorvant, submodule), name)
    line, _, rest = (scalar.__doc__ or "").partition("\n")
    definition = ast.parse(f"def {line}: pass").body[0]
    assert isinstance(definition, ast.FunctionDef), line
    assert definition.returns is not None, line
    args = definition.args.args
    defaults = [None] * (len(args) - len(definition.args.defaults)) + definition.args.defaults
    params = []
    for arg, node in zip(args, defaults, strict=True):
        assert arg.annotation is not None, line
        params.append(Param(arg.arg, _KINDS[ast.unparse(arg.annotation)], *_default(node)))
    return Function(
        submodule,
        name,
        scalar,
        tuple(params),
        ast.unparse(definition.returns),
        rest.strip(),
        can_fail,
    )


def _functions(submodule: str) -> list[Function]:
    names = [name for name in vars(getattr(pyquorvant, submodule)) if not name.startswith("__")]
    rows = dict(_ufuncs.tables[submodule])
    if list(rows) != names:
        raise ImportError(
            f"pyquorvant_ufunc._ufuncs has {list(rows)} for {submodule}, "
            f"pyquorvant has {names}: the two modules come from different builds"
        )
    return [_function(submodule, name, rows[name]) for name in names]


FUNCTIONS: tuple[Function, ...] = tuple(f for s in SUBMODULES for f in _functions(s))


def of(submodule: str) -> tuple[Function, ...]:
    """The functions of one submodule, in pyquorvant's registration order."""
    return tuple(f for f in FUNCTIONS if f.submodule == submodule)
