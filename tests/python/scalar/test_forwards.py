"""Values and identities of pyquorvant.forwards."""

import pytest
from hypothesis import given
from ieee import INF, NAN, PROPERTY, c_exp, doubles, same

from pyquorvant import forwards, rates

# Independent models, one IEEE operation per step in the order the core evaluates them.


def model_no_div(S, r, tau):
    x = r * tau
    return c_exp(x) * S


def model_with_div(S, D, r, tau):
    x = r * tau
    net = S - D
    return c_exp(x) * net


def model_cont_yield(S, r, q, tau):
    d = r - q
    x = d * tau
    return c_exp(x) * S


@PROPERTY
@given(S=doubles(), D=doubles(), r=doubles(), q=doubles(), tau=doubles())
def test_forward_prices_property(S, D, r, q, tau):
    assert same(model_no_div(S, r, tau), forwards.forward_price_no_div(S, r, tau))
    assert same(model_with_div(S, D, r, tau), forwards.forward_price_with_div(S, D, r, tau))
    assert same(model_cont_yield(S, r, q, tau), forwards.forward_price_cont_yield(S, r, q, tau))


# One expression under several names: the bits agree for every input, specials included.
@PROPERTY
@given(S=doubles(), r=doubles(), tau=doubles())
def test_no_income_identities(S, r, tau):
    want = forwards.forward_price_no_div(S, r, tau)
    assert same(want, rates.compound_continuous(S, r, tau))
    assert same(want, rates.roll_forward_cont(S, r, tau))
    assert same(want, forwards.forward_price_with_div(S, 0.0, r, tau))
    assert same(want, forwards.forward_price_cont_yield(S, r, 0.0, tau))


# A zero exponent makes exp exactly 1, so the spot (net of the dividend) comes back unchanged.
@pytest.mark.parametrize(
    ("r", "tau"),
    [
        pytest.param(0.05, 0.0, id="tau-zero"),
        pytest.param(-2.0, -0.0, id="tau-negative-zero"),
        pytest.param(0.0, 3.0, id="rate-zero"),
        pytest.param(-0.0, -1e300, id="rate-negative-zero"),
    ],
)
def test_zero_exponent_returns_spot(r, tau):
    assert same(100.0, forwards.forward_price_no_div(100.0, r, tau))
    assert same(95.0, forwards.forward_price_with_div(100.0, 5.0, r, tau))


@pytest.mark.parametrize(
    ("r", "q", "tau"),
    [
        pytest.param(0.05, 0.02, 0.0, id="tau-zero"),
        pytest.param(0.07, 0.07, 1e300, id="yield-equals-rate"),
        pytest.param(-3.0, -3.0, -50.0, id="yield-equals-negative-rate"),
    ],
)
def test_zero_net_carry_returns_spot(r, q, tau):
    assert same(100.0, forwards.forward_price_cont_yield(100.0, r, q, tau))


@pytest.mark.parametrize(
    ("fn", "args", "expected"),
    [
        pytest.param(
            forwards.forward_price_with_div,
            (100.0, 100.0, 0.05, 1.0),
            0.0,
            id="dividend-equals-spot",
        ),
        pytest.param(forwards.forward_price_no_div, (0.0, 0.05, 1.0), 0.0, id="zero-spot"),
        pytest.param(
            forwards.forward_price_no_div, (-0.0, 0.05, 1.0), -0.0, id="negative-zero-spot"
        ),
        pytest.param(forwards.forward_price_no_div, (100.0, 710.0, 1.0), INF, id="overflow"),
        pytest.param(
            forwards.forward_price_no_div, (-100.0, 1.0, 710.0), -INF, id="overflow-negative"
        ),
        pytest.param(
            forwards.forward_price_no_div, (0.0, 710.0, 1.0), NAN, id="overflow-zero-spot"
        ),
        pytest.param(
            forwards.forward_price_with_div,
            (5.0, 10.0, 710.0, 1.0),
            -INF,
            id="overflow-dividend-above-spot",
        ),
        pytest.param(
            forwards.forward_price_with_div,
            (5.0, 5.0, 710.0, 1.0),
            NAN,
            id="overflow-dividend-equals-spot",
        ),
        pytest.param(
            forwards.forward_price_cont_yield, (100.0, 710.0, 0.0, 1.0), INF, id="overflow-yield"
        ),
        pytest.param(forwards.forward_price_no_div, (100.0, -746.0, 1.0), 0.0, id="underflow"),
        pytest.param(
            forwards.forward_price_no_div, (-100.0, -746.0, 1.0), -0.0, id="underflow-negative"
        ),
        pytest.param(
            forwards.forward_price_with_div,
            (5.0, 10.0, 1.0, -746.0),
            -0.0,
            id="underflow-dividend-above-spot",
        ),
        pytest.param(
            forwards.forward_price_cont_yield, (100.0, 0.0, 746.0, 1.0), 0.0, id="underflow-yield"
        ),
        pytest.param(forwards.forward_price_no_div, (100.0, INF, 0.0), NAN, id="inf-rate-tau-zero"),
        pytest.param(forwards.forward_price_no_div, (100.0, 0.0, INF), NAN, id="inf-tau-rate-zero"),
        pytest.param(forwards.forward_price_no_div, (100.0, INF, 1.0), INF, id="inf-rate"),
        pytest.param(forwards.forward_price_no_div, (100.0, -INF, 1.0), 0.0, id="minus-inf-rate"),
        pytest.param(
            forwards.forward_price_cont_yield, (100.0, INF, INF, 1.0), NAN, id="inf-rate-and-yield"
        ),
        pytest.param(
            forwards.forward_price_cont_yield,
            (100.0, -INF, -INF, 1.0),
            NAN,
            id="minus-inf-rate-and-yield",
        ),
        pytest.param(
            forwards.forward_price_with_div, (INF, INF, 0.0, 1.0), NAN, id="inf-spot-and-dividend"
        ),
        pytest.param(forwards.forward_price_no_div, (NAN, 0.0, 0.0), NAN, id="nan-spot"),
        pytest.param(
            forwards.forward_price_with_div, (100.0, NAN, 0.0, 0.0), NAN, id="nan-dividend"
        ),
        pytest.param(
            forwards.forward_price_cont_yield, (100.0, 0.05, NAN, 0.0), NAN, id="nan-yield"
        ),
    ],
)
def test_exact_values(fn, args, expected):
    assert same(expected, fn(*args))


# Inputs where the evaluation order and a plausible rearrangement round differently;
# the rearrangement must disagree with the model for the case to mean anything.
@pytest.mark.parametrize(
    ("fn", "model", "rearranged", "args"),
    [
        pytest.param(
            forwards.forward_price_cont_yield,
            model_cont_yield,
            lambda S, r, q, tau: c_exp(r * tau - q * tau) * S,
            (43.96, 0.17, 0.06, 6.42),
            id="yield-one-exponent",
        ),
        pytest.param(
            forwards.forward_price_cont_yield,
            model_cont_yield,
            lambda S, r, q, tau: c_exp(r * tau) * c_exp(-q * tau) * S,
            (372.63, 0.2, 0.09, 1.21),
            id="yield-one-exp",
        ),
        pytest.param(
            forwards.forward_price_with_div,
            model_with_div,
            lambda S, D, r, tau: c_exp(r * tau) * S - D * c_exp(r * tau),
            (1186.77, 3.94, 0.03, 5.02),
            id="dividend-subtracted-first",
        ),
    ],
)
def test_evaluation_order(fn, model, rearranged, args):
    want = model(*args)
    assert not same(want, rearranged(*args))
    assert same(want, fn(*args))


@pytest.mark.parametrize(
    ("fn", "model", "args", "shown"),
    [
        pytest.param(
            forwards.forward_price_no_div,
            model_no_div,
            (100.0, 0.05, 1.0),
            "105.127110",
            id="no-div",
        ),
        pytest.param(
            forwards.forward_price_with_div,
            model_with_div,
            (100.0, 5.0, 0.05, 1.0),
            "99.870754",
            id="with-div",
        ),
        pytest.param(
            forwards.forward_price_cont_yield,
            model_cont_yield,
            (100.0, 0.05, 0.02, 1.0),
            "103.045453",
            id="cont-yield",
        ),
    ],
)
def test_typical_values(fn, model, args, shown):
    # The digits shown do not depend on the C library; the last bits are the model's.
    got = fn(*args)
    assert f"{got:.6f}" == shown
    assert same(model(*args), got)


def test_dividend_is_not_discounted_and_may_exceed_spot():
    got = forwards.forward_price_with_div(100.0, 150.0, 0.05, 2.0)
    assert same(c_exp(0.1) * -50.0, got)


def test_negative_tau_shrinks():
    got = forwards.forward_price_no_div(100.0, 0.05, -1.0)
    assert same(c_exp(-0.05) * 100.0, got)
    assert got < 100.0


def test_by_keyword():
    assert same(
        model_no_div(100.0, 0.05, 1.0), forwards.forward_price_no_div(tau=1.0, r=0.05, S=100.0)
    )
    assert same(
        model_with_div(100.0, 5.0, 0.05, 1.0),
        forwards.forward_price_with_div(tau=1.0, r=0.05, D=5.0, S=100.0),
    )
    assert same(
        model_cont_yield(100.0, 0.05, 0.02, 1.0),
        forwards.forward_price_cont_yield(tau=1.0, q=0.02, r=0.05, S=100.0),
    )
