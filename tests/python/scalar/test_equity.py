"""Values, input checks and sequence handling of pyquorvant.equity."""

import re

import numpy as np
import pytest
from hypothesis import given
from hypothesis import strategies as st
from ieee import INF, NAN, PROPERTY, c_exp, c_pow, div, doubles, same

from pyquorvant import equity

# Independent models, one IEEE operation per step in the order the core evaluates them. Python's
# own float arithmetic is IEEE double; only division needs `div`, since x / 0.0 raises in Python.


def sum_from_zero(values):
    s = 0.0
    for v in values:
        s = s + v
    return s


def discounted(dividends, v):
    s = 0.0
    for i, d in enumerate(dividends):
        factor = c_pow(v, float(i + 1))
        s = s + div(d, factor)
    return s


def model_price_weighted(prices, D):
    return div(sum_from_zero(prices), D)


def model_cap_weighted(prev_index, caps_now, caps_prev, J=0.0):
    a = sum_from_zero(caps_now)
    b = sum_from_zero(caps_prev)
    c = b + J
    return div(a, c) * prev_index


def model_value_line_geo(prev_index, prices_now, prices_prev):
    n = len(prices_now)
    p = 1.0
    for i in range(n):
        ratio = div(prices_now[i], prices_prev[i])
        p = p * ratio
    e = div(1.0, float(n))
    return c_pow(p, e) * prev_index


def model_value_line_arith(prev_index, prices_now, prices_prev):
    n = len(prices_now)
    s = 0.0
    for i in range(n):
        ratio = div(prices_now[i], prices_prev[i])
        s = s + ratio
    return div(s, float(n)) * prev_index


def model_profit_simple(S0, ST, r, tau):
    f = c_exp(r * tau)
    return ST - f * S0


def model_profit_with_costs(S0, ST, r, tau, D_tau, C0):
    a = ST + D_tau
    f = c_exp(r * tau)
    return a - f * C0


def model_ddm_single_period(D1, S1, r):
    return div(D1 + S1, 1.0 + r)


def model_ddm_multi_period(dividends, ST, r):
    v = 1.0 + r
    s = discounted(dividends, v)
    t = div(ST, c_pow(v, float(len(dividends))))
    return t + s


def model_ddm_infinite(dividends, r):
    return discounted(dividends, 1.0 + r)


# Values a formula reaches without exp, log or pow, so the exact result is known in advance.
@pytest.mark.parametrize(
    ("fn", "args", "expected"),
    [
        pytest.param(equity.market_cap, (1e6, 12.5), 12500000.0, id="cap"),
        pytest.param(equity.market_cap, (0.0, 5.0), 0.0, id="cap-zero-shares"),
        # No check and no clamping: IEEE gives a negative zero for a zero count at a negative price.
        pytest.param(equity.market_cap, (0.0, -5.0), -0.0, id="cap-zero-shares-negative-price"),
        pytest.param(equity.market_cap, (-10.0, 2.0), -20.0, id="cap-negative-count"),
        pytest.param(equity.market_cap, (INF, 0.0), NAN, id="cap-inf-shares-zero-price"),
        pytest.param(equity.ownership_fraction, (25.0, 100.0), 0.25, id="ownership"),
        pytest.param(equity.ownership_fraction, (10.0, INF), 0.0, id="ownership-inf-outstanding"),
        pytest.param(equity.ownership_fraction, (10.0, NAN), NAN, id="ownership-nan-passes-check"),
        pytest.param(equity.ownership_fraction, (-5.0, 10.0), -0.5, id="ownership-negative-owned"),
        pytest.param(
            equity.return_simple, (110.0, 100.0), 0.10000000000000009, id="return-quotient-first"
        ),
        pytest.param(equity.return_simple, (0.0, 5.0), -1.0, id="return-zero-price"),
        pytest.param(equity.return_simple, (10.0, NAN), NAN, id="return-nan-passes-check"),
        pytest.param(equity.return_simple, (10.0, INF), -1.0, id="return-inf-previous"),
        pytest.param(equity.return_simple, (-INF, -INF), NAN, id="return-inf-over-inf"),
        pytest.param(equity.index_price_weighted, ([], 5.0), 0.0, id="pw-empty"),
        pytest.param(equity.index_price_weighted, ([10.0, 20.0], 0.0), INF, id="pw-zero-divisor"),
        pytest.param(
            equity.index_price_weighted, ([10.0, 20.0], -0.0), -INF, id="pw-negative-zero-divisor"
        ),
        pytest.param(equity.index_price_weighted, ([], 0.0), NAN, id="pw-empty-zero-divisor"),
        pytest.param(equity.index_price_weighted, ([10.0], NAN), NAN, id="pw-nan-divisor"),
        # The sum starts at +0.0, so a lone -0.0 does not survive it.
        pytest.param(
            equity.index_price_weighted, ([-0.0], 5.0), 0.0, id="pw-sum-starts-at-positive-zero"
        ),
        pytest.param(
            equity.index_price_weighted,
            ([0.1, 0.2, 0.3], 1.0),
            0.6000000000000001,
            id="pw-adds-in-index-order",
        ),
        pytest.param(
            equity.index_price_weighted, ([0.3, 0.2, 0.1], 1.0), 0.6, id="pw-reversed-order"
        ),
        pytest.param(
            equity.index_cap_weighted,
            (100.0, [110.0, 220.0], [100.0, 200.0]),
            110.00000000000001,
            id="cw-divides-before-multiplying",
        ),
        pytest.param(
            equity.index_cap_weighted,
            (100.0, [100.0, 100.0, 100.0], [150.0, 150.0]),
            100.0,
            id="cw-lengths-independent",
        ),
        pytest.param(equity.index_cap_weighted, (100.0, [5.0], []), INF, id="cw-empty-previous"),
        pytest.param(equity.index_cap_weighted, (100.0, [], []), NAN, id="cw-both-empty"),
        pytest.param(equity.index_cap_weighted, (100.0, [], [5.0]), 0.0, id="cw-empty-now"),
        pytest.param(
            equity.index_cap_weighted,
            (100.0, [110.0, 220.0], [100.0, 100.0], 100.0),
            110.00000000000001,
            id="cw-J-added-to-previous",
        ),
        pytest.param(
            equity.index_cap_weighted,
            (100.0, [5.0], [100.0, 200.0], -300.0),
            INF,
            id="cw-J-cancels-previous",
        ),
        pytest.param(equity.index_value_line_geo, (100.0, [2.0, 8.0], [1.0, 1.0]), 400.0, id="geo"),
        pytest.param(equity.index_value_line_geo, (100.0, [], [1.0, 2.0]), 100.0, id="geo-empty"),
        pytest.param(equity.index_value_line_geo, (100.0, [], []), 100.0, id="geo-both-empty"),
        pytest.param(equity.index_value_line_geo, (NAN, [], []), NAN, id="geo-empty-nan-index"),
        pytest.param(
            equity.index_value_line_geo, (100.0, [3.0], [2.0]), 150.0, id="geo-single-pair"
        ),
        pytest.param(
            equity.index_value_line_geo,
            (100.0, [-2.0], [1.0]),
            -200.0,
            id="geo-single-negative-pair",
        ),
        pytest.param(
            equity.index_value_line_geo,
            (100.0, [-1.0, 1.0], [1.0, 1.0]),
            NAN,
            id="geo-negative-product",
        ),
        # pow(x, 1.0) is x whatever its sign; pow(-inf, y) and pow(-0.0, y) for a y > 0 that is not
        # an odd whole number are +inf and +0.0.
        pytest.param(
            equity.index_value_line_geo,
            (1.0, [-2.0], [1.0]),
            -2.0,
            id="geo-single-negative-ratio-unit-index",
        ),
        pytest.param(
            equity.index_value_line_geo,
            (1.0, [-INF], [1.0]),
            -INF,
            id="geo-single-negative-infinite-ratio",
        ),
        pytest.param(
            equity.index_value_line_geo,
            (1.0, [-INF, 1.0], [1.0, 1.0]),
            INF,
            id="geo-negative-infinite-product",
        ),
        pytest.param(
            equity.index_value_line_geo,
            (1.0, [-INF, 1.0, 1.0], [1.0, 1.0, 1.0]),
            INF,
            id="geo-negative-infinite-product-odd-n",
        ),
        pytest.param(
            equity.index_value_line_geo,
            (1.0, [-0.0, 1.0], [1.0, 1.0]),
            0.0,
            id="geo-negative-zero-product",
        ),
        # pow with the rounded exponent 1/3 is not a cube root: no real root of -8 comes out.
        pytest.param(
            equity.index_value_line_geo,
            (100.0, [-8.0, 1.0, 1.0], [1.0, 1.0, 1.0]),
            NAN,
            id="geo-no-sign-aware-root",
        ),
        pytest.param(
            equity.index_value_line_geo,
            (100.0, [2.0], [1.0, 0.0]),
            200.0,
            id="geo-extra-previous-ignored",
        ),
        pytest.param(
            equity.index_value_line_geo, (100.0, [1.0], [0.0]), INF, id="geo-zero-previous"
        ),
        pytest.param(
            equity.index_value_line_geo, (100.0, [0.0], [0.0]), NAN, id="geo-zero-over-zero"
        ),
        pytest.param(
            equity.index_value_line_arith,
            (100.0, [2.0, 4.0, 8.0], [1.0, 1.0, 1.0]),
            466.6666666666667,
            id="arith",
        ),
        pytest.param(equity.index_value_line_arith, (100.0, [], []), NAN, id="arith-empty"),
        pytest.param(equity.index_value_line_arith, (100.0, [], [1.0]), NAN, id="arith-empty-now"),
        pytest.param(
            equity.index_value_line_arith,
            (100.0, [2.0], [1.0, 0.0]),
            200.0,
            id="arith-extra-previous-ignored",
        ),
        pytest.param(
            equity.index_value_line_arith,
            (100.0, [1.0, 1.0], [0.0, 1.0]),
            INF,
            id="arith-zero-previous",
        ),
        pytest.param(
            equity.index_value_line_arith,
            (100.0, [1.0, -1.0], [0.0, 0.0]),
            NAN,
            id="arith-opposite-infinities",
        ),
        pytest.param(equity.ddm_single_period, (1.0, 2.0, 0.1), 2.727272727272727, id="ddm1"),
        pytest.param(equity.ddm_single_period, (1.0, 2.0, -1.0), INF, id="ddm1-r-minus-one"),
        pytest.param(
            equity.ddm_single_period, (-3.0, 1.0, -1.0), -INF, id="ddm1-r-minus-one-negative"
        ),
        pytest.param(equity.ddm_single_period, (1.0, -1.0, -1.0), NAN, id="ddm1-zero-over-zero"),
        pytest.param(
            equity.ddm_multi_period, ([1.0, 2.0, 3.0], 10.0, 0.0), 16.0, id="ddmn-zero-rate"
        ),
        pytest.param(
            equity.ddm_multi_period, ([1.0, 1.0], 100.0, 0.1), 84.38016528925618, id="ddmn"
        ),
        pytest.param(equity.ddm_multi_period, ([], 10.0, 0.1), 10.0, id="ddmn-no-dividends"),
        pytest.param(
            equity.ddm_multi_period, ([], 10.0, NAN), 10.0, id="ddmn-no-dividends-nan-rate"
        ),
        pytest.param(
            equity.ddm_multi_period, ([], 10.0, -1.0), 10.0, id="ddmn-no-dividends-r-minus-one"
        ),
        pytest.param(
            equity.ddm_multi_period, ([], 10.0, INF), 10.0, id="ddmn-no-dividends-inf-rate"
        ),
        # The terminal value is added to a sum that starts at +0.0.
        pytest.param(equity.ddm_multi_period, ([], -0.0, 0.1), 0.0, id="ddmn-terminal-added-last"),
        pytest.param(equity.ddm_multi_period, ([1.0], 10.0, -1.0), INF, id="ddmn-r-minus-one"),
        pytest.param(equity.ddm_infinite, ([1.0, 1.0], 0.1), 1.7355371900826446, id="ddminf"),
        pytest.param(equity.ddm_infinite, ([1.0, 2.0, 3.0], 0.0), 6.0, id="ddminf-zero-rate"),
        pytest.param(equity.ddm_infinite, ([], NAN), 0.0, id="ddminf-empty-nan-rate"),
        pytest.param(equity.ddm_infinite, ([], -1.0), 0.0, id="ddminf-empty-r-minus-one"),
        pytest.param(
            equity.ddm_infinite, ([-0.0], 0.1), 0.0, id="ddminf-sum-starts-at-positive-zero"
        ),
        pytest.param(
            equity.cost_of_equity,
            (2.0, 102.0, 100.0),
            0.040000000000000036,
            id="coe-quotient-first",
        ),
        pytest.param(equity.cost_of_equity, (1.0, 1.0, NAN), NAN, id="coe-nan-passes-check"),
        pytest.param(equity.cost_of_equity, (1.0, 1.0, INF), -1.0, id="coe-inf-price"),
        pytest.param(equity.ddm_gordon_growth, (2.0, 0.1, 0.05), 40.0, id="gordon"),
        pytest.param(
            equity.ddm_gordon_growth, (1.0, NAN, 0.05), NAN, id="gordon-nan-r-passes-check"
        ),
        pytest.param(
            equity.ddm_gordon_growth, (1.0, 0.05, NAN), NAN, id="gordon-nan-g-passes-check"
        ),
        pytest.param(equity.ddm_gordon_growth, (1.0, 0.1, -INF), 0.0, id="gordon-g-minus-inf"),
        pytest.param(
            equity.ddm_gordon_growth,
            (-1.0, 0.1, -INF),
            -0.0,
            id="gordon-g-minus-inf-negative-dividend",
        ),
    ],
)
def test_exact_values(fn, args, expected):
    assert same(expected, fn(*args))


# Results through exp or pow: compared with the step-by-step model, not with typed digits.
@pytest.mark.parametrize(
    ("fn", "model", "args"),
    [
        pytest.param(
            equity.profit_simple, model_profit_simple, (100.0, 110.0, 0.05, 1.0), id="profit"
        ),
        pytest.param(
            equity.profit_simple,
            model_profit_simple,
            (100.0, 110.0, 0.05, -2.0),
            id="profit-negative-tau",
        ),
        pytest.param(
            equity.profit_simple,
            model_profit_simple,
            (1.0, 0.0, 710.0, 1.0),
            id="profit-exp-overflow",
        ),
        pytest.param(
            equity.profit_simple,
            model_profit_simple,
            (0.0, 5.0, 710.0, 1.0),
            id="profit-exp-overflow-zero-cost",
        ),
        pytest.param(
            equity.profit_simple,
            model_profit_simple,
            (100.0, 5.0, -746.0, 1.0),
            id="profit-exp-underflow",
        ),
        pytest.param(
            equity.profit_with_costs,
            model_profit_with_costs,
            (100.0, 110.0, 0.05, 1.0, 2.0, 101.0),
            id="profit-costs",
        ),
        pytest.param(
            equity.ddm_multi_period,
            model_ddm_multi_period,
            ([2.63, 1.82, 5.96, 8.66, 9.38], 120.0, 0.01),
            id="ddmn-each-factor-own-pow",
        ),
        pytest.param(
            equity.ddm_multi_period,
            model_ddm_multi_period,
            ([1.0, 1.0], 100.0, -2.5),
            id="ddmn-negative-base",
        ),
        pytest.param(
            equity.ddm_infinite,
            model_ddm_infinite,
            ([2.63, 1.82, 5.96, 8.66, 9.38], 0.01),
            id="ddminf-each-factor-own-pow",
        ),
        # The root is pow(64, 1/3) with the rounded exponent; a correctly rounded pow lands just
        # below 4, so the index is not 400.
        pytest.param(
            equity.index_value_line_geo,
            model_value_line_geo,
            (100.0, [2.0, 4.0, 8.0], [1.0, 1.0, 1.0]),
            id="geo-cube-root-is-pow",
        ),
        pytest.param(
            equity.index_value_line_geo,
            model_value_line_geo,
            (100.0, [94.16, 41.93, 81.52], [42.03, 1.16, 54.47]),
            id="geo-ratio-before-product",
        ),
    ],
)
def test_values_through_exp_and_pow(fn, model, args):
    assert same(model(*args), fn(*args))


def test_ddm_discount_factors_are_not_a_running_product():
    dividends, r = [2.63, 1.82, 5.96, 8.66, 9.38], 0.01
    v = 1.0 + r
    running, f = 0.0, 1.0
    for d in dividends:
        f = f * v
        running = running + d / f
    want = discounted(dividends, v)
    # The case only means something where a running product rounds differently from pow.
    assert not same(want, running)
    assert same(want, equity.ddm_infinite(dividends, r))


@pytest.mark.parametrize(
    ("r", "tau"),
    [
        pytest.param(0.05, 0.0, id="tau-zero"),
        pytest.param(0.0, 5.0, id="r-zero"),
        pytest.param(-3.0, -0.0, id="tau-negative-zero"),
    ],
)
def test_profit_without_growth_is_plain_difference(r, tau):
    assert same(10.0, equity.profit_simple(100.0, 110.0, r, tau))
    assert same(12.0, equity.profit_with_costs(100.0, 110.0, r, tau, 2.0, 100.0))


@pytest.mark.parametrize("S0", [100.0, 0.0, -INF, NAN])
def test_profit_with_costs_ignores_S0(S0):
    want = model_profit_with_costs(1.0, 110.0, 0.05, 1.0, 2.0, 101.0)
    assert same(want, equity.profit_with_costs(S0, 110.0, 0.05, 1.0, 2.0, 101.0))
    by_keyword = equity.profit_with_costs(S0=S0, ST=110.0, r=0.05, tau=1.0, D_tau=2.0, C0=101.0)
    assert same(want, by_keyword)


def test_cap_weighted_J_defaults_to_zero():
    args = (100.0, [110.0, 220.0], [100.0, 200.0])
    omitted = equity.index_cap_weighted(*args)
    assert same(omitted, equity.index_cap_weighted(*args, J=0.0))
    assert same(omitted, equity.index_cap_weighted(*args, 0.0))
    assert not same(omitted, equity.index_cap_weighted(*args, J=1.0))


# Every check is one ordered comparison made before any arithmetic: the other arguments, NaN or
# not, never change the outcome.
@pytest.mark.parametrize(
    ("fn", "args", "message"),
    [
        pytest.param(
            equity.ownership_fraction,
            (10.0, 0.0),
            "shares_outstanding must be > 0",
            id="ownership-zero",
        ),
        pytest.param(
            equity.ownership_fraction,
            (10.0, -0.0),
            "shares_outstanding must be > 0",
            id="ownership-negative-zero",
        ),
        pytest.param(
            equity.ownership_fraction,
            (10.0, -5.0),
            "shares_outstanding must be > 0",
            id="ownership-negative",
        ),
        pytest.param(
            equity.ownership_fraction,
            (NAN, -INF),
            "shares_outstanding must be > 0",
            id="ownership-minus-inf-nan-owned",
        ),
        pytest.param(
            equity.return_simple, (10.0, 0.0), "Previous price must be nonzero", id="return-zero"
        ),
        pytest.param(
            equity.return_simple,
            (NAN, -0.0),
            "Previous price must be nonzero",
            id="return-negative-zero-nan-price",
        ),
        pytest.param(equity.cost_of_equity, (2.0, 102.0, 0.0), "S0 must be nonzero", id="coe-zero"),
        pytest.param(
            equity.cost_of_equity,
            (NAN, INF, -0.0),
            "S0 must be nonzero",
            id="coe-negative-zero-non-finite-others",
        ),
        pytest.param(
            equity.ddm_gordon_growth, (2.0, 0.1, 0.1), "g must be less than r", id="gordon-equal"
        ),
        pytest.param(
            equity.ddm_gordon_growth, (2.0, 0.05, 0.1), "g must be less than r", id="gordon-greater"
        ),
        pytest.param(
            equity.ddm_gordon_growth, (2.0, INF, INF), "g must be less than r", id="gordon-both-inf"
        ),
        pytest.param(
            equity.ddm_gordon_growth,
            (NAN, -INF, -INF),
            "g must be less than r",
            id="gordon-both-minus-inf-nan-dividend",
        ),
        pytest.param(
            equity.ddm_gordon_growth,
            (2.0, -0.0, 0.0),
            "g must be less than r",
            id="gordon-zeros-compare-equal",
        ),
    ],
)
def test_rejected_values(fn, args, message):
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$") as err:
        fn(*args)
    assert err.value.args == (message,)
    assert err.value.__cause__ is None
    assert err.value.__context__ is None


# The checks, and what the function returns when a check passes, over arbitrary doubles.
@pytest.mark.parametrize(
    ("fn", "rejects", "message", "model"),
    [
        pytest.param(
            equity.ownership_fraction,
            lambda owned, out: out <= 0.0,
            "shares_outstanding must be > 0",
            div,
            id="ownership",
        ),
        pytest.param(
            equity.return_simple,
            lambda Pt, prev: prev == 0.0,
            "Previous price must be nonzero",
            lambda Pt, prev: div(Pt, prev) - 1.0,
            id="return",
        ),
    ],
)
@PROPERTY
@given(x=doubles(), y=doubles())
def test_two_argument_checks_property(fn, rejects, message, model, x, y):
    if rejects(x, y):
        with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
            fn(x, y)
    else:
        assert same(model(x, y), fn(x, y))


@PROPERTY
@given(D1=doubles(), S1=doubles(), S0=doubles())
def test_cost_of_equity_property(D1, S1, S0):
    if S0 == 0.0:
        with pytest.raises(ValueError, match=r"^S0 must be nonzero$"):
            equity.cost_of_equity(D1, S1, S0)
    else:
        assert same(div(D1 + S1, S0) - 1.0, equity.cost_of_equity(D1, S1, S0))


@PROPERTY
@given(D1=doubles(), r=doubles(), g=doubles())
def test_ddm_gordon_growth_property(D1, r, g):
    if g >= r:
        with pytest.raises(ValueError, match=r"^g must be less than r$"):
            equity.ddm_gordon_growth(D1, r, g)
    else:
        assert same(div(D1, r - g), equity.ddm_gordon_growth(D1, r, g))


@PROPERTY
@given(
    x=st.tuples(doubles(), doubles(), doubles(), doubles()), extra=st.tuples(doubles(), doubles())
)
def test_profit_property(x, extra):
    assert same(model_profit_simple(*x), equity.profit_simple(*x))
    assert same(model_profit_with_costs(*x, *extra), equity.profit_with_costs(*x, *extra))


@PROPERTY
@given(values=st.lists(doubles(), max_size=6), D=doubles())
def test_index_price_weighted_property(values, D):
    assert same(model_price_weighted(values, D), equity.index_price_weighted(values, D))


@PROPERTY
@given(
    prev_index=doubles(),
    now=st.lists(doubles(), max_size=5),
    prev=st.lists(doubles(), max_size=5),
    J=doubles(),
)
def test_index_cap_weighted_property(prev_index, now, prev, J):
    assert same(
        model_cap_weighted(prev_index, now, prev, J),
        equity.index_cap_weighted(prev_index, now, prev, J),
    )


@pytest.mark.parametrize(
    ("fn", "model"),
    [
        pytest.param(equity.index_value_line_geo, model_value_line_geo, id="geo"),
        pytest.param(equity.index_value_line_arith, model_value_line_arith, id="arith"),
    ],
)
@PROPERTY
@given(
    prev_index=doubles(),
    pairs=st.lists(
        st.tuples(
            st.one_of(doubles(), st.floats(0.5, 2.0)), st.one_of(doubles(), st.floats(0.5, 2.0))
        ),
        max_size=5,
    ),
    extra=st.lists(doubles(), max_size=2),
)
def test_value_line_property(fn, model, prev_index, pairs, extra):
    now = [a for a, _ in pairs]
    prev = [b for _, b in pairs] + extra
    assert same(model(prev_index, now, prev), fn(prev_index, now, prev))


@PROPERTY
@given(
    dividends=st.lists(doubles(), max_size=5),
    ST=doubles(),
    r=st.one_of(doubles(), st.floats(-0.5, 0.5)),
)
def test_dividend_discount_property(dividends, ST, r):
    assert same(model_ddm_multi_period(dividends, ST, r), equity.ddm_multi_period(dividends, ST, r))
    assert same(model_ddm_infinite(dividends, r), equity.ddm_infinite(dividends, r))


@PROPERTY
@given(D1=doubles(), S1=doubles(), r=st.one_of(doubles(), st.just(-1.0)))
def test_ddm_single_period_property(D1, S1, r):
    assert same(model_ddm_single_period(D1, S1, r), equity.ddm_single_period(D1, S1, r))


# A shorter prices_prev would be read past its end; it is refused, naming both lengths.
@pytest.mark.parametrize("fn", [equity.index_value_line_geo, equity.index_value_line_arith])
@pytest.mark.parametrize(
    ("now", "prev"),
    [
        pytest.param([1.0, 2.0, 3.0, 4.0, 5.0], [1.0, 1.0, 1.0], id="five-against-three"),
        pytest.param([1.0], [], id="one-against-none"),
    ],
)
def test_value_line_rejects_short_previous(fn, now, prev):
    with pytest.raises(ValueError) as err:
        fn(NAN, now, prev)
    assert len(err.value.args) == 1
    message = err.value.args[0]
    assert re.search(rf"\b{len(prev)}\b", message)
    assert re.search(rf"\b{len(now)}\b", message)
    assert "prices_prev" in message
    assert "prices_now" in message
    assert err.value.__cause__ is None


@pytest.mark.parametrize("fn", [equity.index_value_line_geo, equity.index_value_line_arith])
def test_value_line_ignores_extra_previous(fn):
    want = fn(100.0, [2.0, 3.0], [1.0, 4.0])
    assert same(want, fn(100.0, [2.0, 3.0], [1.0, 4.0, NAN, 0.0, -INF]))


# (function, arguments with the sequences as lists); the sequences mix signs, zeros and specials
# so that a lost bit anywhere would show.
SEQUENCE_CALLS = [
    pytest.param(equity.index_price_weighted, ([0.1, -0.0, 0.2, 1e-300, 0.3], 3.0), id="pw"),
    pytest.param(equity.index_price_weighted, ([], 3.0), id="pw-empty"),
    pytest.param(
        equity.index_cap_weighted, (100.0, [110.5, 220.25, 5e-324], [100.0, 0.1, 0.2]), id="cw"
    ),
    pytest.param(equity.index_cap_weighted, (100.0, [], []), id="cw-empty"),
    pytest.param(
        equity.index_value_line_geo, (100.0, [2.5, 4.1, 8.3], [1.1, 1.7, 0.9, NAN]), id="geo"
    ),
    pytest.param(equity.index_value_line_geo, (100.0, [], []), id="geo-empty"),
    pytest.param(
        equity.index_value_line_arith, (100.0, [2.5, 4.1, 8.3], [1.1, 1.7, 0.9]), id="arith"
    ),
    pytest.param(equity.index_value_line_arith, (100.0, [], [1.0]), id="arith-empty"),
    pytest.param(equity.ddm_multi_period, ([1.5, 2.5, INF], 100.0, 0.07), id="ddmn"),
    pytest.param(equity.ddm_multi_period, ([], -0.0, 0.07), id="ddmn-empty"),
    pytest.param(equity.ddm_infinite, ([1.5, -0.0, 2.5, 3.75], 0.07), id="ddminf"),
    pytest.param(equity.ddm_infinite, ([], NAN), id="ddminf-empty"),
]

SEQUENCE_KINDS = [
    pytest.param(tuple, id="tuple"),
    pytest.param(lambda xs: np.array(xs, dtype=np.float64), id="ndarray"),
    pytest.param(lambda xs: (x for x in xs), id="generator"),
]


@pytest.mark.parametrize("kind", SEQUENCE_KINDS)
@pytest.mark.parametrize(("fn", "args"), SEQUENCE_CALLS)
def test_sequence_kinds_agree_with_lists(fn, args, kind):
    want = fn(*args)
    converted = [kind(a) if isinstance(a, list) else a for a in args]
    assert same(want, fn(*converted))
