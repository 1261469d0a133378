"""What each function of pyquorvant is, as the formulas' tables of the C++ core give it.

The one catalog of the functions: the array module publishes its functions from it, and the docs
tools, the tests and the benchmarks enumerate the functions through it, so that none of them
restates a name, a parameter, a default or which loops can fail. _ufuncs exports the tables of
src/formulas/ as data (names, parameters with their kinds and defaults, the kind of result, the
one-line docstring, whether the loops can fail); pyquorvant, built from the same tables, must
list the same functions with the same parameters, or the two modules come from different builds.
"""

from __future__ import annotations

import dataclasses
import re
from collections.abc import Callable

import pyquorvant
from pyquorvant_ufunc import _ufuncs

SUBMODULES = ("equity", "options", "forwards", "rates")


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

    @property
    def grad_fields(self) -> tuple[str, ...]:
        """The fields of its .grad's named tuple: the value, then one partial per floating-point
        parameter (none for the integer m)."""
        return ("value", *(p.name for p in self.params if p.kind != "int"))


def _param(name: str, kind: str, default: float | None) -> Param:
    # The default as pybind11 writes it in the signature: the repr of the float.
    return Param(name, kind, default, None if default is None else repr(default))


def _signature_names(scalar: Callable[..., object]) -> list[str]:
    """The parameter names of the signature line that pybind11 writes first in the __doc__."""
    line = (getattr(scalar, "__doc__", None) or "").partition("\n")[0]
    return re.findall(r"(\w+): ", line.partition(") -> ")[0])


def _functions(submodule: str) -> list[Function]:
    names = [name for name in vars(getattr(pyquorvant, submodule)) if not name.startswith("__")]
    rows = _ufuncs.tables[submodule]
    functions = [
        Function(
            submodule,
            name,
            getattr(getattr(pyquorvant, submodule), name),
            tuple(_param(*p) for p in params),
            result,
            summary,
            can_fail,
        )
        for name, params, result, summary, can_fail in rows
        if name in names
    ]
    if (
        [f.name for f in functions] != names
        or len(functions) != len(rows)
        or any(_signature_names(f.scalar) != [p.name for p in f.params] for f in functions)
    ):
        raise ImportError(
            f"pyquorvant_ufunc._ufuncs has {[row[0] for row in rows]} for {submodule}, "
            f"pyquorvant has {names}, or their parameters differ: the two modules come from "
            "different builds"
        )
    return functions


FUNCTIONS: tuple[Function, ...] = tuple(f for s in SUBMODULES for f in _functions(s))


def of(submodule: str) -> tuple[Function, ...]:
    """The functions of one submodule, in pyquorvant's registration order."""
    return tuple(f for f in FUNCTIONS if f.submodule == submodule)
