"""Every function as the module describes it, for suites that call every one of them.

Each function's parameters are those pyquorvant_ufunc._registry gives (the formulas' tables, which
scalar/test_module.py pins), so these suites follow the module as it is. `falling` gives
arguments that every function accepts; `identical` compares two results to the bit and by exact
type.
"""

import dataclasses
from collections.abc import Callable

from ieee import same

from pyquorvant_ufunc import _registry

SUBMODULES = _registry.SUBMODULES
# The kinds of parameter, as the registry names them.
FLOAT, INT, SEQUENCE = "float", "int", "sequence"


@dataclasses.dataclass(frozen=True)
class Function:
    qualname: str  # "rates.compound_discrete"
    fn: Callable[..., object]
    params: tuple[tuple[str, str], ...]  # (name, kind), defaults left out
    result: str  # "float", "bool" or "tuple[float, float]"

    def kinds(self) -> list[str]:
        return [kind for _, kind in self.params]


FUNCTIONS = [
    Function(f.qualname, f.scalar, tuple((p.name, p.kind) for p in f.params), f.result)
    for f in _registry.FUNCTIONS
]
IDS = [function.qualname for function in FUNCTIONS]
WITH_SEQUENCES = [function for function in FUNCTIONS if SEQUENCE in function.kinds()]

SEQUENCE_VALUES = (9.375, 4.5, 2.25, 1.125)


def falling(function: Function, offset: float = 0.375, m: int = 12) -> list:
    """Arguments that every function accepts, all exact in float16: the i-th double is
    9 - i + offset (distinct and falling, so that a swapped pair shows, g stays below r and no
    divisor is zero), the int is m, and the j-th sequence is SEQUENCE_VALUES rotated by j, each
    plus j / 2, so that paired sequences differ."""
    args, rotation = [], 0
    for i, kind in enumerate(function.kinds()):
        if kind == SEQUENCE:
            rotated = SEQUENCE_VALUES[rotation:] + SEQUENCE_VALUES[:rotation]
            args.append([x + 0.5 * rotation for x in rotated])
            rotation += 1
        else:
            args.append(m if kind == INT else 9.0 - i + offset)
    return args


def identical(want: object, got: object) -> bool:
    """Equal to the bit (NaN equal to NaN) and of the same type: a float, a bool or a tuple of
    floats, never a numpy scalar."""
    if type(want) is not type(got):
        return False
    if isinstance(want, tuple):
        return len(want) == len(got) and all(map(identical, want, got))
    if isinstance(want, bool):
        return want is got
    return same(want, got)


def outcome(fn, row):
    """The result of fn(*row), or the ValueError it raised."""
    try:
        return fn(*row)
    except ValueError as err:
        return err


def same_outcome(want, got):
    """Two outcomes: identical results, or ValueErrors with the same message."""
    if isinstance(want, ValueError):
        return type(got) is ValueError and got.args == want.args
    return identical(want, got)
