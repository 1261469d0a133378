"""numpy scalars, numpy arrays and pandas Series in place of floats, ints and lists: each gives
the bits that Python floats and lists of floats give, and a plain Python result."""

import numpy as np
import pandas as pd
import pytest
from catalog import FLOAT, FUNCTIONS, IDS, SEQUENCE, WITH_SEQUENCES, falling, identical

from pyquorvant import equity, rates

# (make one argument from a Python number, whether it needs whole values)
NUMBER_KINDS = [
    pytest.param(np.float64, False, id="float64"),
    pytest.param(np.float32, False, id="float32"),
    pytest.param(np.float16, False, id="float16"),
    pytest.param(np.longdouble, False, id="longdouble"),
    pytest.param(np.asarray, False, id="0-d-array"),
    pytest.param(np.int64, True, id="int64"),
    pytest.param(np.int32, True, id="int32"),
    pytest.param(np.uint8, True, id="uint8"),
]


def replaced(function, args, kind, make):
    return [make(arg) if k == kind else arg for k, arg in zip(function.kinds(), args, strict=True)]


@pytest.mark.parametrize(("make", "whole"), NUMBER_KINDS)
@pytest.mark.parametrize("function", FUNCTIONS, ids=IDS)
def test_numpy_scalars_for_every_double(function, make, whole):
    args = falling(function, offset=0.0 if whole else 0.375)
    want = function.fn(*args)
    assert identical(want, function.fn(*replaced(function, args, FLOAT, make)))


@pytest.mark.parametrize("make", [np.int64, np.int32, np.int16, np.uint16, np.intp])
def test_numpy_integers_for_m(make):
    assert identical(
        rates.compound_discrete(1000.0, 0.05, 12, 2.0),
        rates.compound_discrete(1000.0, 0.05, make(12), 2.0),
    )


# Each makes a sequence from a list of floats. Iteration, not indexing, must decide the order: a
# Series indexed by labels answers s[0] with the label 0, wherever it stands, or raises KeyError.
SEQUENCE_KINDS = [
    pytest.param(np.array, False, id="float64-array"),
    pytest.param(lambda v: np.array(v, dtype=np.float32), False, id="float32-array"),
    pytest.param(lambda v: np.array(v, dtype=np.int64), True, id="int64-array"),
    pytest.param(lambda v: np.array(v, dtype=object), False, id="object-array"),
    pytest.param(lambda v: np.repeat(v, 3)[::3], False, id="strided-view"),
    pytest.param(lambda v: np.array(v[::-1])[::-1], False, id="reversed-view"),
    pytest.param(
        lambda v: np.broadcast_to(np.array(v), (2, len(v)))[1], False, id="read-only-view"
    ),
    pytest.param(pd.Series, False, id="series"),
    pytest.param(lambda v: pd.Series(v, dtype="float32"), False, id="float32-series"),
    pytest.param(lambda v: pd.Series(v, dtype="Float64"), False, id="nullable-float-series"),
    pytest.param(
        lambda v: pd.Series(v, index=range(len(v) - 1, -1, -1)),
        False,
        id="series-with-labels-reversed",
    ),
    pytest.param(
        lambda v: pd.Series(v, index=[f"flow{i}" for i in range(len(v))]),
        False,
        id="series-with-string-labels",
    ),
    pytest.param(lambda v: pd.DataFrame({"price": v})["price"], False, id="dataframe-column"),
    pytest.param(lambda v: pd.Series([np.nan, *v]).iloc[1:], False, id="sliced-series"),
]


@pytest.mark.parametrize(("make", "whole"), SEQUENCE_KINDS)
@pytest.mark.parametrize("function", WITH_SEQUENCES, ids=[f.qualname for f in WITH_SEQUENCES])
def test_arrays_and_series_for_every_sequence(function, make, whole):
    args = falling(function)
    if whole:
        args = [
            [float(int(x)) for x in a] if k == SEQUENCE else a
            for k, a in zip(function.kinds(), args, strict=True)
        ]
    want = function.fn(*args)
    assert identical(want, function.fn(*replaced(function, args, SEQUENCE, make)))


@pytest.mark.parametrize(
    "make",
    [
        pytest.param(lambda: np.array([], dtype=np.float64), id="array"),
        pytest.param(lambda: pd.Series([], dtype="float64"), id="series"),
    ],
)
def test_empty_array_and_series(make):
    # Both Value Line sequences empty: n = 0, so the arithmetic index is 0.0 / 0 * 100, a NaN.
    assert identical(
        equity.index_value_line_arith(100.0, [], []),
        equity.index_value_line_arith(100.0, make(), make()),
    )


def test_a_dataframe_row_by_row():
    # The everyday pandas way: one call per row, each field a numpy scalar.
    book = pd.DataFrame(
        {"P_t": [100.0, 250.5, -3.25], "r": [0.05, 0.031, 0.0], "tau": [1.0, 0.25, 7.0]}
    )
    want = [
        rates.roll_back_cont(*row) for row in zip(*(book[c].tolist() for c in book), strict=True)
    ]
    got = [rates.roll_back_cont(*row) for row in book.itertuples(index=False)]
    assert all(map(identical, want, got))


@pytest.mark.parametrize(
    "value",
    [
        pytest.param(np.float64("nan"), id="nan"),
        pytest.param(np.float64("-inf"), id="-inf"),
        pytest.param(np.float64("-0.0"), id="negative-zero"),
        pytest.param(np.float64(5e-324), id="subnormal"),
    ],
)
def test_special_numpy_values_pass_unchanged(value):
    got = rates.roll_back_cont(value, 0.0, 1.0)
    assert identical(float(value), got)
