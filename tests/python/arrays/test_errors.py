"""What pyquorvant_ufunc refuses and how: m as a float or beyond 32 bits, complex numbers, the
checks and the length of prices_prev, each with its message and the position of the first
failing element; what out= holds after such an error; and numpy's errstate over the
floating-point warnings."""

import re

import numpy as np
import pytest
from catalog import SEQUENCE, falling
from oracle import BY_NAME, CHECKS, IDS, PAIRS, agree, draw, outcomes

from pyquorvant_ufunc import equity, options, rates

COMPOUND = BY_NAME["rates.compound_discrete"]


def compound(m, p0=1000.0, years=2.0):
    return rates.compound_discrete(p0, 0.05, m, years)


# m of compound_discrete.


@pytest.mark.parametrize(
    "m",
    [
        pytest.param(12.0, id="python-float"),
        pytest.param(np.float64(12.0), id="numpy-float64"),
        pytest.param(np.array([12.0, 1.0]), id="float64-array"),
        pytest.param(np.array([12.0], np.float32), id="float32-array"),
        pytest.param(np.array([12.0], np.float16), id="float16-array"),
        pytest.param(np.array([12.0], np.longdouble), id="longdouble-array"),
        pytest.param([12.0, 1], id="list-with-a-float"),
        pytest.param(12 + 0j, id="python-complex"),
        pytest.param(np.array([12 + 0j]), id="complex-array"),
    ],
)
def test_m_as_a_float_or_complex_is_a_type_error(m):
    # As the scalar call refuses a float for m: no value is truncated to an int.
    with pytest.raises(TypeError, match="compound_discrete"):
        compound(m)


def fits_not(value):
    return f"m = {value} does not fit in a 32-bit int"


@pytest.mark.parametrize(
    ("m", "value", "index"),
    [
        pytest.param(np.array([12, 2**31]), 2**31, (1,), id="int64-2**31"),
        pytest.param(np.array([12, -(2**31) - 1]), -(2**31) - 1, (1,), id="int64-below"),
        pytest.param(np.array([[1, 2], [3, 2**40]]), 2**40, (1, 1), id="int64-2-d"),
        pytest.param(np.array([2**63 - 1]), 2**63 - 1, (0,), id="int64-max"),
        pytest.param(np.array([-(2**63)]), -(2**63), (0,), id="int64-min"),
        pytest.param(np.array([1, 2**63 + 5], np.uint64), 2**63 + 5, (1,), id="uint64-above-2**63"),
        pytest.param(np.array([2**64 - 1], np.uint64), 2**64 - 1, (0,), id="uint64-max"),
        # np.array of Python ints above 2**63 is unsigned long long, a DType apart from np.uint64:
        # cast to int64 it would wrap 2**64 - 12 to -12, a valid m.
        pytest.param(np.array([2**64 - 12]), 2**64 - 12, (0,), id="ulonglong-would-wrap"),
        pytest.param(np.array([3, 2**64 - 12], np.ulonglong), 2**64 - 12, (1,), id="ulonglong"),
        pytest.param([1, 2**40], 2**40, (1,), id="list"),
        pytest.param(np.array([1, 2**40], ">i8"), 2**40, (1,), id="byte-swapped"),
        pytest.param(np.array([2**41, 1, 2**40])[::-1], 2**40, (0,), id="reversed"),
        # Memory order meets 2**41 first; C order, which the position counts in, meets 2**40.
        pytest.param(np.array([[1, 2**40], [2**41, 1]], order="F"), 2**40, (0, 1), id="fortran"),
    ],
)
def test_m_out_of_range_in_an_array_names_it_and_its_position(m, value, index):
    with pytest.raises(OverflowError) as caught:
        compound(m)
    assert caught.value.args == (f"{fits_not(value)} (first at index {index})",)


TOO_WIDE = [
    2**31,
    -(2**31) - 1,
    2**40,
    2**63 - 1,
    2**63,
    2**64 - 1,
    2**64,
    2**70,
    -(2**63),
    -(2**63) - 1,
    -(2**70),
    10**30,
]


@pytest.mark.parametrize("value", TOO_WIDE)
def test_m_out_of_range_as_a_python_int_names_it(value):
    with pytest.raises(OverflowError) as caught:
        compound(value)
    assert caught.value.args == (fits_not(value),)


@pytest.mark.parametrize("value", [v for v in TOO_WIDE if -(2**63) <= v < 2**64])
def test_m_out_of_range_as_a_0_d_array_names_it(value):
    with pytest.raises(OverflowError) as caught:
        compound(np.array(value))
    assert caught.value.args == (fits_not(value),)


@pytest.mark.parametrize("value", TOO_WIDE)
def test_m_out_of_range_as_a_python_int_beside_arrays_names_it(value):
    with pytest.raises(OverflowError) as caught:
        compound(value, p0=np.array([1.0, 2.0]), years=np.ones((2, 2)))
    # Where numpy can hold the value, the position follows: every element fails, first (0, 0).
    assert caught.value.args[0] in (fits_not(value), f"{fits_not(value)} (first at index (0, 0))")


@pytest.mark.parametrize("value", TOO_WIDE)
def test_m_out_of_range_beside_wide_python_ints_for_doubles_names_m(value):
    # A wide int for p0 or years is a double, never the culprit, however wide.
    with pytest.raises(OverflowError) as caught:
        compound(value, p0=2**40, years=2**70)
    assert caught.value.args == (fits_not(value),)


def test_m_at_the_32_bit_edges_is_the_scalar_call():
    m = np.array([2**31 - 1, -(2**31), 0, 1, -1])
    agree(COMPOUND, [1000.0, np.array([0.05, -0.5, 0.0, 2.0, np.nan]), m, 2.0])


def test_a_list_of_python_ints_too_wide_for_numpy_is_refused():
    # numpy makes an object array of them, which the int64 loop does not take: refused, never
    # wrapped, though numpy's TypeError cannot name the value.
    with pytest.raises((TypeError, OverflowError)):
        compound([1, 2**70])


# Complex numbers.


@pytest.mark.parametrize(
    "make",
    [
        pytest.param(complex, id="python-complex"),
        pytest.param(np.complex128, id="numpy-complex128"),
        pytest.param(lambda x: np.array([x, x], np.complex64), id="complex64-array"),
    ],
)
@pytest.mark.parametrize("pair", PAIRS, ids=IDS)
def test_complex_anywhere_is_a_type_error(pair, make):
    for at, kind in enumerate(pair.kinds()):
        args = falling(pair.scalar)
        if kind == SEQUENCE:
            args[at] = np.asarray(args[at], np.complex128)
        else:
            args[at] = make(args[at])
        with pytest.raises(TypeError, match=pair.ufunc.__name__):
            pair.fn(*args)


# The checks (oracle.CHECKS) and the length of prices_prev: the core's message and the position
# of the first failing element, in C order over the broadcast loop dimensions.

CHECK_IDS = [f"{name}-{value}" for name, _, value, _ in CHECKS]


def with_failures(name, at, value, shape, places, order="C"):
    pair = BY_NAME[name]
    args = draw(pair, np.random.default_rng(len(places)), shapes=shape, special=0.0)
    for place in places:
        args[at][place] = value
    return pair, [np.asarray(a, order=order) for a in args]


@pytest.mark.parametrize(("name", "at", "value", "message"), CHECKS, ids=CHECK_IDS)
@pytest.mark.parametrize(
    ("shape", "places", "order", "index"),
    [
        pytest.param((7,), [(4,), (6,)], "C", (4,), id="1-d"),
        pytest.param((3, 4), [(2, 0), (1, 3)], "C", (1, 3), id="2-d"),
        pytest.param((3, 4), [(2, 0), (1, 3)], "F", (1, 3), id="2-d-fortran"),
        pytest.param((2, 3, 2), [(1, 0, 1), (0, 2, 0)], "C", (0, 2, 0), id="3-d"),
    ],
)
def test_a_check_raises_the_core_message_at_the_first_element(
    name, at, value, message, shape, places, order, index
):
    pair, args = with_failures(name, at, value, shape, places, order)
    before = [a.copy() for a in args]
    want = f"{message} (first at index {index})"
    with pytest.raises(ValueError, match=f"^{re.escape(want)}$"):
        pair.fn(*args)
    assert all(np.array_equal(a, b, equal_nan=True) for a, b in zip(args, before, strict=True))
    agree(pair, args)  # the same message the scalar call raises, at the same place


@pytest.mark.parametrize(("name", "at", "value", "message"), CHECKS, ids=CHECK_IDS)
def test_a_check_failing_in_a_broadcast_argument(name, at, value, message):
    pair = BY_NAME[name]
    # The failing value in a column of shape (3, 1), against rows of shape (4,): every element
    # of the failing row fails, the first of them at column 0.
    shapes = [(3, 1) if i == at else (4,) for i in range(len(pair.kinds()))]
    args = draw(pair, np.random.default_rng(0), shapes=shapes, special=0.0)
    args[at][1, 0] = value
    want = f"{message} (first at index (1, 0))"
    with pytest.raises(ValueError, match=f"^{re.escape(want)}$"):
        pair.fn(*args)


@pytest.mark.parametrize(("name", "at", "value", "message"), CHECKS, ids=CHECK_IDS)
@pytest.mark.parametrize("form", ["python-numbers", "0-d-arrays"])
def test_a_check_of_a_0_d_call_has_no_position(name, at, value, message, form):
    args = falling(BY_NAME[name].scalar)
    args[at] = value
    if form == "0-d-arrays":
        args = [np.asarray(a) for a in args]
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        BY_NAME[name].fn(*args)


@pytest.mark.parametrize("name", ["equity.index_value_line_geo", "equity.index_value_line_arith"])
def test_a_short_prices_prev_among_rows_of_a_2_d_loop(name):
    pair = BY_NAME[name]
    args = draw(pair, np.random.default_rng(1), shapes=[(2, 1), (3,), (3,)], lengths=[5, 4])
    message = "prices_prev has 4 elements, fewer than the 5 of prices_now (first at index (0, 0))"
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        pair.fn(*args)


# What out= holds after an error: the loops stop at the first failing element they meet. Where
# numpy hands them out= itself (a float64 out, no cast, one pass in C order), every element
# before it holds its result and none from it on is written; where numpy computes into a buffer
# and casts (another dtype or byte order), an element may also keep what it held. No element is
# ever anything but what it held or its result.


def after_error(pair, args, fail_at, out_dtype=np.float64):
    """out after a call that fails at fail_at (C order), and the scalar results before it."""
    out = np.full(len(args[0]), -7.0, out_dtype)
    with pytest.raises(ValueError, match="first at index"), np.errstate(all="ignore"):
        pair.fn(*args, out=out)
    results = [got for _, got in outcomes(pair, [a[:fail_at] for a in args])]
    return out, results


def cast_to(values, dtype):
    with np.errstate(all="ignore"):
        return np.array(values, np.float64).astype(dtype)


@pytest.mark.parametrize(("name", "at", "value", "message"), CHECKS, ids=CHECK_IDS)
def test_out_after_an_error_holds_every_result_before_the_failing_element(name, at, value, message):
    pair = BY_NAME[name]
    args = draw(pair, np.random.default_rng(2), shapes=(50,), special=0.0)
    args[at][31] = value
    out, results = after_error(pair, args, fail_at=31)
    assert cast_to(results[:31], np.float64).tobytes() == out[:31].tobytes()
    assert (out[31:] == -7.0).all()


@pytest.mark.parametrize(
    ("in_dtype", "out_dtype"),
    [
        pytest.param(np.float64, np.float32, id="float32-out"),
        pytest.param(np.float64, ">f8", id="byte-swapped-out"),
        pytest.param(np.float32, np.float64, id="float32-inputs"),
        pytest.param(np.float32, np.float32, id="float32-both"),
    ],
)
@pytest.mark.parametrize("fail_at", [5, 20_000])  # within numpy's first buffer, and beyond it
def test_out_after_an_error_of_a_buffered_call(in_dtype, out_dtype, fail_at):
    rng = np.random.default_rng(4)
    owned, outstanding = rng.uniform(-5.0, 5.0, 30_000), rng.uniform(0.5, 10.0, 30_000)
    outstanding[fail_at] = 0.0
    args = [owned.astype(in_dtype), outstanding.astype(in_dtype)]
    out, results = after_error(BY_NAME["equity.ownership_fraction"], args, fail_at, out_dtype)
    written = cast_to(results[:fail_at], out_dtype)
    before = out[:fail_at]
    kept = before == -7.0
    assert (kept | (before == written) | (np.isnan(before) & np.isnan(written))).all()
    assert (out[fail_at:] == -7.0).all()


@pytest.mark.parametrize("name", ["equity.index_value_line_geo", "equity.index_value_line_arith"])
def test_out_after_a_short_prices_prev_is_untouched(name):
    pair = BY_NAME[name]
    args = draw(pair, np.random.default_rng(3), shapes=(6,), lengths=[3, 2])
    out = np.full(6, -7.0)
    with pytest.raises(ValueError, match=r"^prices_prev has 2 elements"):
        pair.fn(*args, out=out)
    assert (out == -7.0).all()  # every row is short: the first stops the loop


# Floating-point warnings follow numpy's errstate; the scalar calls never warn.


@pytest.mark.parametrize(
    ("call", "kind"),
    [
        pytest.param(
            lambda: rates.compound_continuous(np.array([1.0, 2.0]), 1000.0, 1.0),
            "overflow encountered in compound_continuous",
            id="overflow",
        ),
        pytest.param(
            lambda: options.hedge_ratio_binomial(np.array([1.0]), 0.0, 2.0, 2.0),
            "divide by zero encountered in hedge_ratio_binomial",
            id="divide",
        ),
        pytest.param(
            lambda: options.hedge_ratio_binomial(np.array([1.0]), 1.0, 2.0, 2.0),
            "invalid value encountered in hedge_ratio_binomial",
            id="invalid",
        ),
        pytest.param(
            lambda: equity.return_simple(np.array([1.0]), 5e-324),
            "overflow encountered in return_simple",
            id="overflow-of-a-checked-function",
        ),
    ],
)
def test_errstate_governs_the_floating_point_warnings(call, kind):
    with pytest.warns(RuntimeWarning, match=f"^{kind}$"):
        want = call()
    with np.errstate(all="raise"), pytest.raises(FloatingPointError, match=f"^{kind}$"):
        call()
    with np.errstate(all="ignore"):
        got = call()
    assert np.array_equal(want, got, equal_nan=True)


# The comparisons of the checks and the payoffs are quiet, as numpy's own (np.greater(nan, 1)
# does not warn); a payoff's operands are cleared where it is out of the money, never subtracted,
# so inf against inf raises nothing either.
@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda: options.payoff_call(np.array([np.nan, 1.0]), 1.0), id="payoff_call"),
        pytest.param(lambda: options.payoff_put(np.array([np.nan, 1.0]), np.nan), id="payoff_put"),
        pytest.param(
            lambda: options.payoff_binomial_call(
                np.array([np.inf, -np.inf]), np.array([np.nan, 1.0]), np.inf
            ),
            id="payoff_binomial_call",
        ),
        pytest.param(
            lambda: options.check_put_call_parity(
                1.0, 1.0, 1.0, 1.0, 0.0, 1.0, tol=np.array([np.nan, 1.0])
            ),
            id="check_put_call_parity",
        ),
        pytest.param(
            lambda: equity.ownership_fraction(1.0, np.array([np.nan])), id="ownership_fraction"
        ),
        pytest.param(
            lambda: equity.ddm_gordon_growth(1.0, np.array([np.nan]), 0.0), id="ddm_gordon_growth"
        ),
    ],
)
def test_a_nan_or_an_infinity_compared_raises_no_warning(call):
    with np.errstate(all="raise"):
        call()
