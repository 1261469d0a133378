"""Values and per-function behaviour of pyquorvant.options."""

import math

import pytest
from hypothesis import given
from hypothesis import strategies as st
from ieee import INF, NAN, PROPERTY, c_exp, c_pow, div, doubles, same

from pyquorvant import options

# Independent models, one IEEE operation per step in the order the core evaluates them.


def model_payoff_call(ST, K):
    return ST - K if ST > K else 0.0


def model_payoff_put(ST, K):
    return K - ST if K > ST else 0.0


def model_hedge_ratio(Cu, Cd, Su, Sd):
    return div(Cu - Cd, Su - Sd)


def model_loan(Cu, Cd, Su, Sd, r):
    Delta = div(Cu - Cd, Su - Sd)
    t = Delta * Sd - Cd
    return div(t, r + 1.0)


def model_price_binomial(S0, Delta, B_hat, r, tau=1.0):
    a = S0 * Delta
    f = c_pow(r + 1.0, tau)
    return a - f * B_hat


def model_price_risk_neutral(S0, Su, Sd, Cu, Cd, r, tau=1.0):
    d = div(Sd, S0)
    g = c_exp(r * tau)
    u = div(Su, S0)
    p = div(g - d, u - d)
    disc = c_exp(-r * tau)
    down = (1.0 - p) * Cd
    expected = down + p * Cu
    return disc * expected


def model_parity(C, P, S, K, r, tau, D=0.0, q=NAN, tol=1e-8):
    disc = c_exp(-r * tau)
    Kd = disc * K
    if math.isnan(q):
        lhs = S + P
        rhs = Kd + (C + D)
    else:
        growth = c_exp((q - r) * tau)
        lhs = S * growth + P
        rhs = Kd + C
    return tol > abs(lhs - rhs)


def model_profit_call(ST, K, premium, r, tau):
    payoff = model_payoff_call(ST, K)
    carry = c_exp(r * tau) * premium
    return payoff - carry


# Every zero below is +0.0: a payoff is a strict comparison then a subtraction, never a max, so
# an unordered (NaN) comparison and an at-the-money strike both give the constant +0.0.
@pytest.mark.parametrize(
    ("fn", "ST", "K", "expected"),
    [
        pytest.param(options.payoff_call, 100.0, 100.0, 0.0, id="call-at-the-money"),
        pytest.param(options.payoff_call, 100.5, 100.0, 0.5, id="call-in-the-money"),
        pytest.param(options.payoff_call, 90.0, 100.0, 0.0, id="call-out-of-the-money"),
        pytest.param(options.payoff_call, -0.0, 0.0, 0.0, id="call-zeros"),
        pytest.param(options.payoff_call, NAN, 100.0, 0.0, id="call-nan-price"),
        pytest.param(options.payoff_call, 100.0, NAN, 0.0, id="call-nan-strike"),
        pytest.param(options.payoff_call, INF, 100.0, INF, id="call-inf-price"),
        pytest.param(options.payoff_call, INF, INF, 0.0, id="call-inf-both"),
        pytest.param(options.payoff_put, 90.0, 100.0, 10.0, id="put-in-the-money"),
        pytest.param(options.payoff_put, 100.0, 100.0, 0.0, id="put-at-the-money"),
        pytest.param(options.payoff_put, 110.0, 100.0, 0.0, id="put-out-of-the-money"),
        pytest.param(options.payoff_put, 0.0, -0.0, 0.0, id="put-zeros"),
        pytest.param(options.payoff_put, NAN, 100.0, 0.0, id="put-nan-price"),
        pytest.param(options.payoff_put, 100.0, NAN, 0.0, id="put-nan-strike"),
        pytest.param(options.payoff_put, -INF, 100.0, INF, id="put-minus-inf-price"),
        pytest.param(options.payoff_put, -INF, -INF, 0.0, id="put-minus-inf-both"),
        pytest.param(options.payoff_asian_call, 100.0, 100.0, 0.0, id="asian-at-the-money"),
        pytest.param(options.payoff_asian_call, 100.5, 100.0, 0.5, id="asian-in-the-money"),
        pytest.param(options.payoff_asian_call, NAN, 100.0, 0.0, id="asian-nan-average"),
        pytest.param(options.payoff_asian_call, 100.0, NAN, 0.0, id="asian-nan-strike"),
    ],
)
def test_payoffs(fn, ST, K, expected):
    got = fn(ST, K)
    assert same(expected, got)
    assert math.copysign(1.0, got) == 1.0


@PROPERTY
@given(ST=doubles(), K=doubles())
def test_payoffs_property(ST, K):
    call = options.payoff_call(ST, K)
    assert same(model_payoff_call(ST, K), call)
    assert same(model_payoff_put(ST, K), options.payoff_put(ST, K))
    assert same(call, options.payoff_asian_call(ST, K))
    assert not math.isnan(call)


@pytest.mark.parametrize(
    ("Su", "Sd", "K", "expected"),
    [
        pytest.param(120.0, 80.0, 100.0, (20.0, 0.0), id="up-in-the-money"),
        pytest.param(80.0, 120.0, 100.0, (0.0, 20.0), id="order-of-arguments-kept"),
        pytest.param(130.0, 110.0, 100.0, (30.0, 10.0), id="both-in-the-money"),
        pytest.param(120.0, 80.0, NAN, (0.0, 0.0), id="nan-strike"),
        pytest.param(NAN, 80.0, 50.0, (0.0, 30.0), id="nan-up-state"),
    ],
)
def test_payoff_binomial_call(Su, Sd, K, expected):
    got = options.payoff_binomial_call(Su, Sd, K)
    assert type(got) is tuple
    assert len(got) == 2
    assert same(expected[0], got[0])
    assert same(expected[1], got[1])


def test_payoff_binomial_call_by_keyword():
    got = options.payoff_binomial_call(K=100.0, Sd=80.0, Su=120.0)
    assert type(got) is tuple
    assert same(20.0, got[0])
    assert same(0.0, got[1])


@pytest.mark.parametrize(
    ("fn", "args", "expected"),
    [
        pytest.param(options.hedge_ratio_binomial, (25.0, 0.0, 125.0, 75.0), 0.5, id="hedge"),
        pytest.param(
            options.hedge_ratio_binomial, (25.0, 0.0, 100.0, 100.0), INF, id="hedge-flat-tree"
        ),
        pytest.param(
            options.hedge_ratio_binomial,
            (0.0, 25.0, 100.0, 100.0),
            -INF,
            id="hedge-flat-tree-falling-option",
        ),
        pytest.param(
            options.hedge_ratio_binomial,
            (25.0, 25.0, 100.0, 100.0),
            NAN,
            id="hedge-flat-tree-flat-option",
        ),
        pytest.param(options.loan_binomial, (25.0, 0.0, 125.0, 75.0, 0.25), 30.0, id="loan"),
        pytest.param(
            options.loan_binomial, (25.0, 0.0, 125.0, 75.0, 0.0), 37.5, id="loan-zero-rate"
        ),
        pytest.param(
            options.loan_binomial, (25.0, 0.0, 125.0, 75.0, -1.0), INF, id="loan-r-minus-one"
        ),
        pytest.param(
            options.loan_binomial, (25.0, 0.0, 100.0, 100.0, 0.25), INF, id="loan-flat-tree"
        ),
        pytest.param(
            options.price_binomial_one_period,
            (100.0, 0.5, 30.0, 0.25),
            12.5,
            id="replication-tau-omitted",
        ),
        pytest.param(
            options.price_binomial_one_period,
            (100.0, 0.5, 30.0, 0.25, 2.0),
            3.125,
            id="replication-two-years",
        ),
        pytest.param(
            options.price_binomial_one_period,
            (100.0, 0.5, 30.0, 0.25, 0.0),
            20.0,
            id="replication-tau-zero",
        ),
        pytest.param(
            options.price_binomial_one_period,
            (100.0, 0.5, 30.0, -1.0),
            50.0,
            id="replication-r-minus-one",
        ),
        pytest.param(
            options.price_binomial_one_period,
            (100.0, 0.5, 30.0, -1.0, -1.0),
            -INF,
            id="replication-r-minus-one-negative-tau",
        ),
        pytest.param(
            options.price_binomial_one_period,
            (100.0, 0.5, 30.0, -2.0, 0.5),
            NAN,
            id="replication-negative-base",
        ),
        pytest.param(
            options.price_binomial_one_period,
            (100.0, 0.5, 30.0, -2.0, 3.0),
            80.0,
            id="replication-negative-base-whole-tau",
        ),
        pytest.param(
            options.price_risk_neutral_one_period,
            (100.0, 125.0, 75.0, 25.0, 0.0, 0.0),
            12.5,
            id="risk-neutral-tau-omitted",
        ),
        pytest.param(
            options.price_risk_neutral_one_period,
            (100.0, 125.0, 75.0, 25.0, 0.0, 0.0, 3.5),
            12.5,
            id="risk-neutral-zero-rate",
        ),
        pytest.param(
            options.price_risk_neutral_one_period,
            (100.0, 125.0, 75.0, 25.0, 0.0, 0.0, -1e300),
            12.5,
            id="risk-neutral-zero-rate-huge-tau",
        ),
        pytest.param(
            options.price_risk_neutral_one_period,
            (100.0, 100.0, 100.0, 25.0, 0.0, 0.05),
            NAN,
            id="risk-neutral-flat-tree",
        ),
        pytest.param(
            options.price_risk_neutral_one_period,
            (0.0, 125.0, 75.0, 25.0, 0.0, 0.05),
            NAN,
            id="risk-neutral-zero-spot",
        ),
        pytest.param(
            options.price_risk_neutral_one_period,
            (100.0, 125.0, 75.0, 25.0, 0.0, 0.0, INF),
            NAN,
            id="risk-neutral-zero-rate-inf-tau",
        ),
        pytest.param(options.profit_call, (110.0, 100.0, 5.0, 0.0, 1.0), 5.0, id="profit"),
        pytest.param(options.profit_call, (90.0, 100.0, 5.0, 0.0, 1.0), -5.0, id="profit-loss"),
        pytest.param(
            options.profit_call, (110.0, 100.0, 5.0, 0.05, 0.0), 5.0, id="profit-tau-zero"
        ),
        pytest.param(
            options.profit_call, (110.0, 100.0, 5.0, 0.0, 7.0), 5.0, id="profit-rate-zero"
        ),
        pytest.param(
            options.profit_call, (110.5, 100.0, 0.0, 0.05, 1.0), 10.5, id="profit-no-premium"
        ),
        # The carry is NaN, and it is subtracted even when the call expires worthless.
        pytest.param(
            options.profit_call, (90.0, 100.0, NAN, 0.0, 1.0), NAN, id="profit-nan-premium"
        ),
        pytest.param(options.profit_call, (90.0, 100.0, 5.0, NAN, 1.0), NAN, id="profit-nan-rate"),
        pytest.param(options.profit_call, (90.0, 100.0, 5.0, 0.0, NAN), NAN, id="profit-nan-tau"),
        pytest.param(options.profit_call, (NAN, 100.0, 5.0, 0.0, 1.0), -5.0, id="profit-nan-price"),
    ],
)
def test_exact_values(fn, args, expected):
    assert same(expected, fn(*args))


# Inputs where the evaluation order and a plausible rearrangement round differently: the model
# follows the order, and the rearrangement must disagree with it for the case to mean anything.
@pytest.mark.parametrize(
    ("fn", "model", "rearranged", "args"),
    [
        pytest.param(
            options.price_risk_neutral_one_period,
            model_price_risk_neutral,
            lambda S0, Su, Sd, Cu, Cd, r, tau: (
                c_exp(-r * tau)
                * (
                    (1.0 - (c_exp(r * tau) - Sd / S0) / ((Su - Sd) / S0)) * Cd
                    + (c_exp(r * tau) - Sd / S0) / ((Su - Sd) / S0) * Cu
                )
            ),
            (51.72, 180.61, 26.09, 21.25, 0.0, 0.02, 2.57),
            id="risk-neutral-u-minus-d",
        ),
        pytest.param(
            options.price_risk_neutral_one_period,
            model_price_risk_neutral,
            lambda S0, Su, Sd, Cu, Cd, r, tau: (
                (1.0 / c_exp(r * tau))
                * (
                    (1.0 - (c_exp(r * tau) - Sd / S0) / (Su / S0 - Sd / S0)) * Cd
                    + (c_exp(r * tau) - Sd / S0) / (Su / S0 - Sd / S0) * Cu
                )
            ),
            (131.11, 178.17, 15.41, 27.17, 0.0, 0.03, 0.29),
            id="risk-neutral-second-exp",
        ),
        pytest.param(
            options.price_binomial_one_period,
            model_price_binomial,
            lambda S0, Delta, B_hat, r, tau: S0 * Delta - B_hat / c_pow(r + 1.0, -tau),
            (127.95, 0.72, 24.44, 0.12, 2.31),
            id="replication-loan-grown",
        ),
        pytest.param(
            options.profit_call,
            model_profit_call,
            lambda ST, K, premium, r, tau: (ST - K) - premium / c_exp(-r * tau),
            (52.15, 50.99, 7.51, 0.07, 1.41),
            id="profit-premium-grown",
        ),
    ],
)
def test_evaluation_order(fn, model, rearranged, args):
    want = model(*args)
    assert not same(want, rearranged(*args))
    assert same(want, fn(*args))


def test_profit_call_grows_premium_continuously():
    got = options.profit_call(90.0, 100.0, 1.0, 0.05, 1.0)
    assert same(0.0 - c_exp(0.05), got)
    assert not same(-1.05, got)


@PROPERTY
@given(ST=doubles(), K=doubles(), premium=doubles(), r=doubles(), tau=doubles())
def test_profit_call_property(ST, K, premium, r, tau):
    assert same(
        model_profit_call(ST, K, premium, r, tau), options.profit_call(ST, K, premium, r, tau)
    )


@PROPERTY
@given(
    Cu=doubles(), Cd=doubles(), Su=doubles(), Sd=doubles(), r=st.one_of(doubles(), st.just(-1.0))
)
def test_hedge_and_loan_property(Cu, Cd, Su, Sd, r):
    assert same(model_hedge_ratio(Cu, Cd, Su, Sd), options.hedge_ratio_binomial(Cu, Cd, Su, Sd))
    assert same(model_loan(Cu, Cd, Su, Sd, r), options.loan_binomial(Cu, Cd, Su, Sd, r))


@PROPERTY
@given(
    S0=doubles(),
    Delta=doubles(),
    B_hat=doubles(),
    r=st.one_of(doubles(), st.floats(-3.0, 1.0)),
    tau=st.one_of(doubles(), st.floats(-3.0, 3.0)),
)
def test_price_binomial_one_period_property(S0, Delta, B_hat, r, tau):
    assert same(
        model_price_binomial(S0, Delta, B_hat, r, tau),
        options.price_binomial_one_period(S0, Delta, B_hat, r, tau),
    )


@PROPERTY
@given(
    S0=st.one_of(doubles(), st.floats(50.0, 150.0)),
    Su=st.one_of(doubles(), st.floats(100.0, 200.0)),
    Sd=st.one_of(doubles(), st.floats(10.0, 100.0)),
    Cu=doubles(),
    Cd=doubles(),
    r=st.one_of(doubles(), st.floats(-0.1, 0.1)),
    tau=st.one_of(doubles(), st.floats(0.0, 5.0)),
)
def test_price_risk_neutral_property(S0, Su, Sd, Cu, Cd, r, tau):
    assert same(
        model_price_risk_neutral(S0, Su, Sd, Cu, Cd, r, tau),
        options.price_risk_neutral_one_period(S0, Su, Sd, Cu, Cd, r, tau),
    )


@pytest.mark.parametrize(
    ("fn", "args"),
    [
        pytest.param(options.price_binomial_one_period, (100.0, 0.5, 30.0, 0.07), id="replication"),
        pytest.param(
            options.price_risk_neutral_one_period,
            (100.0, 125.0, 75.0, 25.0, 0.0, 0.07),
            id="risk-neutral",
        ),
    ],
)
def test_pricing_tau_defaults_to_one(fn, args):
    omitted = fn(*args)
    assert same(omitted, fn(*args, 1.0))
    assert same(omitted, fn(*args, tau=1.0))
    assert not same(omitted, fn(*args, tau=2.0))


def test_pricing_by_keyword():
    assert same(12.5, options.price_binomial_one_period(r=0.25, B_hat=30.0, Delta=0.5, S0=100.0))
    assert same(3.125, options.price_binomial_one_period(100.0, 0.5, 30.0, tau=2.0, r=0.25))
    assert same(
        12.5,
        options.price_risk_neutral_one_period(Cd=0.0, Cu=25.0, r=0.0, Sd=75.0, Su=125.0, S0=100.0),
    )
    assert same(30.0, options.loan_binomial(r=0.25, Sd=75.0, Su=125.0, Cd=0.0, Cu=25.0))
    assert same(0.5, options.hedge_ratio_binomial(Sd=75.0, Su=125.0, Cd=0.0, Cu=25.0))
    assert same(5.0, options.profit_call(tau=1.0, r=0.0, premium=5.0, K=100.0, ST=110.0))


# C, P, S, K, r, tau with 115 on both sides at r = 0.
PARITY = (10.0, 15.0, 100.0, 105.0, 0.0, 1.0)


@pytest.mark.parametrize(
    ("args", "kwargs", "expected"),
    [
        pytest.param(PARITY, {}, True, id="defaults"),
        pytest.param(PARITY, {"D": 5.0}, False, id="dividend-on-call-side"),
        pytest.param(PARITY, {"D": 5.0, "q": 0.0}, True, id="dividend-ignored-with-yield"),
        pytest.param(PARITY, {"D": NAN, "q": 0.0}, True, id="nan-dividend-ignored-with-yield"),
        pytest.param(
            (5.0, 5.0, 100.0, 100.0, 0.0, 1.0),
            {"D": NAN, "q": 0.0},
            True,
            id="nan-dividend-ignored-at-the-money",
        ),
        pytest.param(PARITY, {"D": NAN}, False, id="nan-dividend-without-yield"),
        pytest.param((*PARITY[:2], NAN, *PARITY[3:]), {"q": 0.0}, False, id="nan-S-with-yield"),
        pytest.param((*PARITY[:4], NAN, 1.0), {"q": 0.0}, False, id="nan-r-with-yield"),
        pytest.param(PARITY, {"q": 0.0, "tol": NAN}, False, id="nan-tolerance-with-yield"),
        pytest.param(PARITY, {"D": 5.0, "q": NAN}, False, id="nan-yield-means-no-yield"),
        pytest.param(PARITY, {"tol": 0.0}, False, id="zero-tolerance-strict"),
        pytest.param(PARITY, {"D": 1.0, "tol": 1.0}, False, id="difference-equals-tolerance"),
        pytest.param(PARITY, {"D": 1.0, "tol": 1.5}, True, id="difference-below-tolerance"),
        pytest.param(PARITY, {"tol": NAN}, False, id="nan-tolerance"),
        pytest.param(PARITY, {"tol": INF}, True, id="inf-tolerance"),
        pytest.param((NAN, *PARITY[1:]), {}, False, id="nan-C"),
        pytest.param((10.0, NAN, *PARITY[2:]), {}, False, id="nan-P"),
        pytest.param((*PARITY[:2], NAN, *PARITY[3:]), {}, False, id="nan-S"),
        pytest.param((*PARITY[:3], NAN, *PARITY[4:]), {}, False, id="nan-K"),
        pytest.param((*PARITY[:4], NAN, 1.0), {}, False, id="nan-r"),
        pytest.param((*PARITY[:5], NAN), {}, False, id="nan-tau"),
        pytest.param((*PARITY[:5], NAN), {"tol": INF}, False, id="nan-difference-inf-tolerance"),
        # With q equal to r the stock enters at its full value.
        pytest.param(
            (100.0, 0.0, 100.0, 0.0, 0.05, 1.0), {"q": 0.05}, True, id="yield-equals-rate"
        ),
        pytest.param(
            (100.0, 0.0, 100.0, 0.0, 0.05, 1.0), {"q": 0.0}, False, id="yield-grows-stock"
        ),
        pytest.param(
            (10.0, 15.0, 100.0, 105.0, 0.05, 0.0), {"q": 0.3}, True, id="tau-zero-with-yield"
        ),
    ],
)
def test_put_call_parity(args, kwargs, expected):
    assert options.check_put_call_parity(*args, **kwargs) is expected


# S = P = K = 0 and C = -x leave |lhs - rhs| = x exactly, so the default tolerance is pinned to
# the double nearest 1e-8 and the comparison is shown strict.
@pytest.mark.parametrize(
    ("x", "expected"),
    [
        pytest.param(math.nextafter(1e-8, 0.0), True, id="just-below"),
        pytest.param(1e-8, False, id="equal"),
        pytest.param(math.nextafter(1e-8, 1.0), False, id="just-above"),
    ],
)
def test_put_call_parity_default_tolerance(x, expected):
    assert options.check_put_call_parity(-x, 0.0, 0.0, 0.0, 0.0, 1.0) is expected
    assert options.check_put_call_parity(-x, 0.0, 0.0, 0.0, 0.0, 1.0, tol=1e-8) is expected


@pytest.mark.parametrize("D", [0.0, 5.0, NAN])
@pytest.mark.parametrize("base", [PARITY, (10.0, 15.0, 100.0, 105.0, 0.05, 1.0)])
def test_put_call_parity_defaults(base, D):
    omitted = options.check_put_call_parity(*base, D=D)
    assert options.check_put_call_parity(*base, D, NAN, 1e-8) is omitted
    assert options.check_put_call_parity(*base, D=D, q=NAN, tol=1e-8) is omitted
    assert options.check_put_call_parity(*base, D=D, q=-NAN) is omitted
    assert options.check_put_call_parity(*base, tol=1e-8, D=D) is omitted
    if D == 0.0:
        assert options.check_put_call_parity(*base) is omitted


def test_put_call_parity_none_never_selects_default():
    with pytest.raises(TypeError):
        options.check_put_call_parity(*PARITY, q=None)


def test_put_call_parity_by_keyword():
    got = options.check_put_call_parity(tau=1.0, r=0.0, K=105.0, S=100.0, P=15.0, C=10.0)
    assert got is True


@PROPERTY
@given(
    C=doubles(),
    P=doubles(),
    S=doubles(),
    K=doubles(),
    r=st.one_of(doubles(), st.floats(-0.1, 0.1)),
    tau=st.one_of(doubles(), st.floats(0.0, 3.0)),
    D=doubles(),
    q=st.one_of(st.just(NAN), doubles()),
    tol=st.one_of(doubles(), st.floats(0.0, 1e300)),
)
def test_put_call_parity_property(C, P, S, K, r, tau, D, q, tol):
    got = options.check_put_call_parity(C, P, S, K, r, tau, D, q, tol)
    assert got is model_parity(C, P, S, K, r, tau, D, q, tol)


@PROPERTY
@given(
    C=st.floats(0.0, 50.0),
    P=st.floats(0.0, 50.0),
    K=st.floats(50.0, 150.0),
    r=st.floats(-0.1, 0.1),
    tau=st.floats(0.0, 3.0),
    q=st.one_of(st.just(NAN), st.floats(0.0, 0.1)),
    tol=st.floats(0.0, 1e-6),
)
def test_put_call_parity_near_parity_property(C, P, K, r, tau, q, tol):
    # S chosen so that the two sides (nearly) agree, where the last bits decide the outcome.
    Kd = c_exp(-r * tau) * K
    S = Kd + C - P if math.isnan(q) else (Kd + C - P) * c_exp((r - q) * tau)
    assert options.check_put_call_parity(C, P, S, K, r, tau, q=q, tol=tol) is model_parity(
        C, P, S, K, r, tau, q=q, tol=tol
    )
