"""The functions of pyquorvant_ufunc beside those of pyquorvant, for the array suites.

`PAIRS` holds each array function with its scalar counterpart (catalog.FUNCTIONS). `draw` makes
random arguments of each kind of parameter: doubles weighted toward special values, valid ints
for m, rows along a last axis for the sequences; `mend` replaces the elements for which a check
would fail, so that a differential test compares values instead of stopping at the first error.
The oracle is the scalar function itself, called on every element of the broadcast arguments
after numpy's widening to a double: `outcomes` lists those calls in C order, and `agree` checks a
call of the array function against them, to the bit, errors and their positions included.
"""

import dataclasses
import math
import re
from collections.abc import Callable, Iterator

import numpy as np
import pytest
from catalog import FLOAT, FUNCTIONS, INT, SEQUENCE, Function, falling, outcome
from ieee import same

import pyquorvant_ufunc
from pyquorvant_ufunc import _ufuncs

NAN, INF = math.nan, math.inf
TINY = 2.2250738585072014e-308  # the smallest normal double
HUGE = 1.7976931348623157e308

SPECIAL = (
    NAN,
    -NAN,
    INF,
    -INF,
    0.0,
    -0.0,
    5e-324,
    -5e-324,
    1e-310,
    -TINY,
    TINY,
    HUGE,
    -HUGE,
    1e300,
    1e-300,
    709.79,
    -745.2,
    1.0,
    -1.0,
    0.5,
    2.0,
)

# Valid values of m, the 32-bit edges included.
M_VALUES = (0, 1, 2, 4, 12, 52, 365, -1, -12, 2**31 - 1, -(2**31))

# Whole numbers for the doubles of integer arrays; those beyond 2**53 are rounded on the way to a
# double, by numpy as by the scalar call.
WHOLE = (
    0,
    1,
    -1,
    2,
    3,
    7,
    100,
    -5,
    12345678901,
    2**53 + 1,
    -(2**53) - 3,
    2**62 + 3,
    2**63 + 1,
    2**64 - 1,
)


@dataclasses.dataclass(frozen=True)
class Pair:
    scalar: Function  # catalog's entry: the pyquorvant function and its parameters
    fn: Callable[..., object]  # the pyquorvant_ufunc function
    fails: bool  # whether the ufunc can raise (a check of the core, or the range of m)
    result: str  # "float", "bool" or "tuple[float, float]", as pyquorvant documents it

    @property
    def qualname(self) -> str:
        return self.scalar.qualname

    @property
    def ufunc(self) -> np.ufunc:
        return self.fn.ufunc

    def kinds(self) -> list[str]:
        return self.scalar.kinds()

    def names(self) -> list[str]:
        return [name for name, _ in self.scalar.params]

    def has(self, kind: str) -> bool:
        return kind in self.kinds()


def _pair(function: Function) -> Pair:
    sub, name = function.qualname.split(".")
    fails = {row[0]: row[-1] for row in _ufuncs.tables[sub]}[name]
    return Pair(function, getattr(getattr(pyquorvant_ufunc, sub), name), fails, function.result)


PAIRS = [_pair(function) for function in FUNCTIONS]
IDS = [pair.qualname for pair in PAIRS]
BY_NAME = {pair.qualname: pair for pair in PAIRS}
WITH_SEQUENCES = [pair for pair in PAIRS if pair.has(SEQUENCE)]
FALLIBLE = [pair for pair in PAIRS if pair.fails]


# Drawing arguments.


def doubles(rng: np.random.Generator, shape, special: float = 0.25) -> np.ndarray:
    """Doubles of every magnitude, a share `special` of them from SPECIAL."""
    shape = tuple(shape)
    ordinary = rng.uniform(-3.0, 12.0, shape)
    magnitude = np.copysign(10.0 ** rng.uniform(-40.0, 40.0, shape), rng.random(shape) - 0.3)
    values = np.where(rng.random(shape) < 0.5, ordinary, magnitude)
    pick = rng.random(shape) < special
    values[pick] = rng.choice(np.array(SPECIAL), int(pick.sum()))
    return values


def wholes(rng: np.random.Generator, shape, dtype) -> np.ndarray:
    """Integers of dtype for a double parameter: half of WHOLE (those that fit), half small."""
    info, shape = np.iinfo(dtype), tuple(shape)
    big = np.array([v for v in WHOLE if info.min <= v <= info.max], dtype=dtype)
    small = rng.integers(max(info.min, -50), min(info.max, 50) + 1, shape).astype(dtype)
    return np.where(rng.random(shape) < 0.5, small, rng.choice(big, shape)).astype(dtype)


def values_of(rng, shape, dtype, special=0.25) -> np.ndarray:
    dtype = np.dtype(dtype)
    if dtype.kind == "f":
        with np.errstate(over="ignore"):  # doubles beyond float32 or float16 become infinities
            return doubles(rng, shape, special).astype(dtype)
    if dtype.kind == "b":
        return rng.random(tuple(shape)) < 0.5
    return wholes(rng, shape, dtype)


def draw(
    pair: Pair,
    rng: np.random.Generator,
    shapes=(),
    lengths=4,
    dtype=np.float64,
    m_dtype=np.int64,
    special=0.25,
) -> list[np.ndarray]:
    """Arguments for pair: shapes gives each argument's loop shape (one shape for all, or one
    per parameter), lengths each sequence's row length (one for all, or one per sequence). The
    doubles and the rows are of dtype, m of m_dtype. The elements that fail a check are then
    replaced (mend), so that the call succeeds."""
    kinds = pair.kinds()
    if not shapes or not isinstance(shapes[0], tuple | list):
        shapes = [tuple(shapes)] * len(kinds)
    sequences = kinds.count(SEQUENCE)
    if isinstance(lengths, int):
        lengths = [lengths] * sequences
    args, j = [], 0
    for kind, shape in zip(kinds, shapes, strict=True):
        if kind == SEQUENCE:
            args.append(values_of(rng, (*shape, lengths[j]), dtype, special))
            j += 1
        elif kind == INT:
            info = np.iinfo(m_dtype)
            valid = np.array([m for m in M_VALUES if info.min <= m <= info.max])
            args.append(rng.choice(valid, tuple(shape)).astype(m_dtype))
        else:
            args.append(values_of(rng, shape, dtype, special))
    mend(pair, args)
    return args


def mend(pair: Pair, args: list[np.ndarray]) -> None:
    """Replace, in place, every element that makes the scalar call raise with falling()'s
    values, which pass every check, in each element-wise argument; rows are left alone (a row
    fails only by its length). Elements shared through broadcasting are replaced in the one
    place they are stored, and the search repeats while it changes something: where falling()'s
    values do not fit the dtype (bool), some elements may still fail, which agree() expects."""
    if not pair.fails:
        return
    whole = any(
        a.dtype.kind in "iub" for a, k in zip(args, pair.kinds(), strict=True) if k == FLOAT
    )
    safe = falling(pair.scalar, offset=0.0 if whole else 0.375)
    shape = loop_shape(pair, args)
    while True:
        before = [a.copy() for a in args]
        for index, got in outcomes(pair, args):
            if isinstance(got, ValueError):
                for i, (a, kind) in enumerate(zip(args, pair.kinds(), strict=True)):
                    if kind != SEQUENCE and a.ndim:
                        a[stored_at(a.shape, shape, index)] = safe[i]
        if all(np.array_equal(a, b, equal_nan=True) for a, b in zip(args, before, strict=True)):
            return


def stored_at(own_shape, shape, index) -> tuple[int, ...]:
    """Where an argument of own_shape, broadcast to shape, stores the element at index."""
    lead = len(shape) - len(own_shape)
    return tuple(0 if n == 1 else index[lead + j] for j, n in enumerate(own_shape))


# The oracle.


def loop_shape(pair: Pair, args) -> tuple[int, ...]:
    arrays = [np.asarray(a) for a in args]
    return np.broadcast_shapes(
        *(
            a.shape[:-1] if k == SEQUENCE else a.shape
            for a, k in zip(arrays, pair.kinds(), strict=True)
        )
    )


def scalar_rows(pair: Pair, args) -> Iterator[tuple[tuple[int, ...], list]]:
    """(index, arguments of the scalar call) for every element, in C order over the loop
    dimensions: Python floats (an exact widening of float32 and float16), Python ints (which
    the scalar call rounds to a double itself) and lists for the rows."""
    arrays = [np.asarray(a) for a in args]
    shape = loop_shape(pair, arrays)
    spread = [
        np.broadcast_to(a, shape + a.shape[-1:]) if k == SEQUENCE else np.broadcast_to(a, shape)
        for a, k in zip(arrays, pair.kinds(), strict=True)
    ]
    for index in np.ndindex(shape):
        row = []
        for a, kind in zip(spread, pair.kinds(), strict=True):
            value = a[index]
            if kind == SEQUENCE:
                row.append(value.tolist())
            elif kind == INT:
                row.append(int(value))
            else:
                row.append(value.item())
        yield index, row


def outcomes(pair: Pair, args) -> list[tuple[tuple[int, ...], object]]:
    """The scalar call's result or ValueError for every element, in C order."""
    return [(index, outcome(pair.scalar.fn, row)) for index, row in scalar_rows(pair, args)]


def first_error(pair: Pair, args, positions: bool = True) -> str | None:
    """The message the array call must raise: the first failing element's, in C order, with
    its index unless the loop is 0-d or positions is False (pandas and dask inputs)."""
    for index, got in outcomes(pair, args):
        if isinstance(got, ValueError):
            message = got.args[0]
            if positions and loop_shape(pair, args) != ():
                message += f" (first at index {index})"
            return message
    return None


def element(result, index):
    """The element at index of an array result, a tuple of two arrays for the pair."""
    if isinstance(result, tuple):
        return tuple(float(part[index]) for part in result)
    value = np.asarray(result)[index]
    return bool(value) if value.dtype == np.bool_ else float(value)


def matches(want, got) -> bool:
    if isinstance(want, tuple):
        return len(got) == 2 and all(map(same, want, got))
    if isinstance(want, bool):
        return got is want
    return same(want, got)


RESULT_DTYPE = {"float": np.float64, "bool": np.bool_, "tuple[float, float]": np.float64}


def check_result(pair: Pair, args, got) -> None:
    """got is what the array call gave for args: the right types and shape, and every element
    the scalar call's result, to the bit."""
    shape = loop_shape(pair, args)
    parts = got if pair.result.startswith("tuple") else (got,)
    assert len(parts) == (2 if pair.result.startswith("tuple") else 1)
    for part in parts:
        # numpy's convention: a 0-d loop gives a numpy scalar, never an array or a Python float.
        assert isinstance(part, np.generic if shape == () else np.ndarray), type(part)
        assert part.dtype == RESULT_DTYPE[pair.result]
        assert part.shape == shape
    differing = [
        (index, want, element(got, index))
        for index, want in outcomes(pair, args)
        if not matches(want, element(got, index))
    ]
    assert differing == [], differing[:5]


def agree(pair: Pair, args, **kwargs):
    """Call the array function on args and check the outcome against the scalar calls: the
    result to the bit, or the ValueError of the first failing element."""
    message = first_error(pair, args)
    if message is not None:
        with pytest.raises(ValueError, match=f"^{re.escape(message)}$") as caught:
            pair.fn(*args, **kwargs)
        return caught.value
    with np.errstate(all="ignore"):
        got = pair.fn(*args, **kwargs)
    check_result(pair, args, got)
    return got


# The checks of the element-wise functions, (function, parameter, value that fails, the core's
# message), one or more cases each; the first case of a function is the element that makes it
# fail wherever a suite needs one.
CHECKS = [
    ("equity.ownership_fraction", 1, 0.0, "shares_outstanding must be > 0"),
    ("equity.ownership_fraction", 1, -3.5, "shares_outstanding must be > 0"),
    ("equity.return_simple", 1, -0.0, "Previous price must be nonzero"),
    ("equity.cost_of_equity", 2, 0.0, "S0 must be nonzero"),
    ("equity.ddm_gordon_growth", 2, math.inf, "g must be less than r"),
]


def _first_of_each(cases):
    first = {}
    for name, at, value, _ in cases:
        first.setdefault(name, (at, value))
    return first


# The element that makes each element-wise checked function fail, at (parameter, value).
CHECKED = _first_of_each(CHECKS)
# The element that makes each element-wise function fail in its loop, at (parameter, value): a
# check's, or an m beyond 32 bits.
FAILING = {**CHECKED, "rates.compound_discrete": (2, 2**40)}


def call_outcome(pair: Pair, args, **kwargs):
    """What pair.fn(*args, **kwargs) gives: its result, or its error's type and args."""
    try:
        with np.errstate(all="ignore"):
            return pair.fn(*args, **kwargs)
    except (ValueError, OverflowError) as err:
        return type(err), err.args


def is_error(outcome) -> bool:
    """Whether an outcome of call_outcome is an error (its type and args), not a result."""
    return isinstance(outcome, tuple) and len(outcome) == 2 and isinstance(outcome[0], type)


def same_outcome(want, got, *, any_nan=False) -> bool:
    """Two outcomes of call_outcome, the same error or results of the same bytes; with any_nan,
    a NaN matching any NaN (same_bits), for calls whose elements fall into other groups of lanes
    or other slices than the serial call's."""
    if is_error(want):
        return want == got
    if not any_nan:
        return same_array(want, got)
    if isinstance(want, tuple) and not (isinstance(got, tuple) and len(got) == len(want)):
        return False
    pairs = list(zip(want, got, strict=True)) if isinstance(want, tuple) else [(want, got)]
    return all(
        np.asarray(w).dtype == np.asarray(g).dtype
        and np.shape(w) == np.shape(g)
        and same_bits(g, w)
        for w, g in pairs
    )


def tiled(args, times):
    """Each argument repeated times along its first axis."""
    return [np.tile(a, (times,) + (1,) * (a.ndim - 1)) if a.ndim else a for a in args]


def same_bits(got, want) -> bool:
    """got has want's bits, a NaN matching any NaN: the sign and payload of a NaN made from two
    NaNs are not promised, and a lane of four may meet two in another order than a run of one."""
    got, want = np.asarray(got), np.asarray(want)
    if want.dtype.kind != "f":
        return got.tobytes() == want.tobytes()
    nan = np.isnan(want)
    return bool((np.isnan(got) == nan).all()) and got[~nan].tobytes() == want[~nan].tobytes()


def same_array(want, got) -> bool:
    """Two results of the array functions, equal in type, dtype, shape and bytes."""
    if isinstance(want, tuple):
        return isinstance(got, tuple) and len(want) == len(got) and all(map(same_array, want, got))
    want, got = np.asarray(want), np.asarray(got)
    return want.dtype == got.dtype and want.shape == got.shape and want.tobytes() == got.tobytes()
