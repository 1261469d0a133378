"""Values and identities of pyquorvant.rates."""

import decimal
import math

import pytest
from hypothesis import given
from hypothesis import strategies as st
from ieee import INF, NAN, PROPERTY, c_exp, c_log, c_pow, div, doubles, same

from pyquorvant import rates

INT_MIN, INT_MAX = -(2**31), 2**31 - 1

# Independent models, one IEEE operation per step in the order the core evaluates them.


def model_compound_discrete(p0, r, m, years):
    mm = float(m)
    a = div(r, mm)
    b = a + 1.0
    y = mm * years
    g = c_pow(b, y)
    return g * p0


def model_continuous(p0, r, t):
    x = r * t
    return c_exp(x) * p0


def model_roll_back(P_t, r, tau):
    n = -r
    x = n * tau
    return c_exp(x) * P_t


def model_nominal_to_continuous(R, m):
    a = div(R, m)
    b = a + 1.0
    l = c_log(b)
    return l * m


def model_continuous_to_nominal(r, m):
    a = div(r, m)
    e = c_exp(a)
    d = e - 1.0
    return d * m


frequencies = st.one_of(
    st.sampled_from([0, 1, -1, 2, 4, 12, 52, 365, INT_MAX, INT_MIN]), st.integers(INT_MIN, INT_MAX)
)
moderate_rates = st.one_of(doubles(), st.floats(-0.5, 0.5))


@PROPERTY
@given(
    p0=doubles(), r=moderate_rates, m=frequencies, years=st.one_of(doubles(), st.floats(0.0, 30.0))
)
def test_compound_discrete_property(p0, r, m, years):
    assert same(model_compound_discrete(p0, r, m, years), rates.compound_discrete(p0, r, m, years))


@PROPERTY
@given(P_t=doubles(), r=moderate_rates, tau=doubles())
def test_continuous_property(P_t, r, tau):
    want = model_continuous(P_t, r, tau)
    assert same(want, rates.compound_continuous(P_t, r, tau))
    assert same(want, rates.roll_forward_cont(P_t, r, tau))
    back = rates.roll_back_cont(P_t, r, tau)
    assert same(model_roll_back(P_t, r, tau), back)
    # Negating r or tau is the same exact sign flip of the exponent.
    assert same(back, rates.roll_forward_cont(P_t, -r, tau))
    assert same(back, rates.roll_forward_cont(P_t, r, -tau))


@PROPERTY
@given(x=moderate_rates, m=st.one_of(doubles(), st.sampled_from([1.0, 2.0, 4.0, 12.0, 365.0, 0.5])))
def test_rate_conversions_property(x, m):
    assert same(model_nominal_to_continuous(x, m), rates.nominal_to_continuous(x, m))
    assert same(model_continuous_to_nominal(x, m), rates.continuous_to_nominal(x, m))


@pytest.mark.parametrize(
    ("args", "expected"),
    [
        pytest.param((1000.0, 0.05, 12, 0.0), 1000.0, id="years-zero"),
        pytest.param((1000.0, NAN, 12, 0.0), 1000.0, id="years-zero-nan-rate"),
        pytest.param((1000.0, -1e308, 12, -0.0), 1000.0, id="years-zero-negative-base"),
        pytest.param((1000.0, 0.0, 12, 7.5), 1000.0, id="rate-zero"),
        pytest.param((1000.0, 0.0, 12, INF), 1000.0, id="rate-zero-inf-years"),
        pytest.param((1000.0, 0.0, 12, NAN), 1000.0, id="rate-zero-nan-years"),
        pytest.param((1000.0, 0.05, 0, 2.0), 1000.0, id="m-zero"),
        pytest.param((1000.0, 0.0, 0, 2.0), 1000.0, id="m-zero-rate-zero"),
        pytest.param((1000.0, -0.05, 0, -2.0), 1000.0, id="m-zero-negative"),
        pytest.param((1000.0, 0.05, 0, INF), NAN, id="m-zero-inf-years"),
        pytest.param((1000.0, 0.05, 0, NAN), NAN, id="m-zero-nan-years"),
        pytest.param((100.0, 0.0, 0, INF), NAN, id="m-zero-rate-zero-inf-years"),
        pytest.param((100.0, 0.0, 0, NAN), NAN, id="m-zero-rate-zero-nan-years"),
        pytest.param((100.0, 0.0, 0, 2.0), 100.0, id="m-zero-rate-zero-finite-years"),
        pytest.param((100.0, 0.0, -12, -INF), 100.0, id="rate-zero-negative-m-inf-years"),
        pytest.param((1000.0, -12.0, 12, 1.0), 0.0, id="base-zero"),
        pytest.param((-1000.0, -12.0, 12, 1.0), -0.0, id="base-zero-negative-amount"),
        pytest.param((1000.0, -12.0, 12, -1.0), INF, id="base-zero-negative-exponent"),
        pytest.param(
            (-1000.0, -12.0, 12, -1.0), -INF, id="base-zero-negative-exponent-negative-amount"
        ),
        pytest.param((1000.0, -24.0, 12, 0.5), 1000.0, id="negative-base-even-exponent"),
        pytest.param((1000.0, -24.0, 12, 0.25), -1000.0, id="negative-base-odd-exponent"),
        # 12 * 0.1 rounds to 1.2000000000000002, not a whole number.
        pytest.param((1000.0, -24.0, 12, 0.1), NAN, id="negative-base-fractional-exponent"),
        # An infinite base or exponent is no NaN: pow(-inf, 0.5) is +inf, pow(-inf, 1.0) is -inf,
        # pow(-2.0, inf) is +inf and pow(-0.5, inf) is +0.0.
        pytest.param((100.0, -INF, 1, 0.5), INF, id="negative-infinite-base"),
        pytest.param((100.0, -INF, 1, 1.0), -INF, id="negative-infinite-base-odd-exponent"),
        pytest.param((100.0, -3.0, 1, INF), INF, id="negative-base-infinite-exponent"),
        pytest.param(
            (100.0, -1.5, 1, INF), 0.0, id="negative-base-above-minus-one-infinite-exponent"
        ),
        pytest.param((1000.0, 12.0, 1, 2000.0), INF, id="pow-overflow"),
        pytest.param((-1000.0, 12.0, 1, 2000.0), -INF, id="pow-overflow-negative-amount"),
        pytest.param((1000.0, 12.0, 1, -2000.0), 0.0, id="pow-underflow"),
    ],
)
def test_compound_discrete_exact(args, expected):
    assert same(expected, rates.compound_discrete(*args))


@pytest.mark.parametrize(
    "args",
    [
        pytest.param((1000.0, 0.05, 12, 2.0), id="monthly"),
        pytest.param((1000.0, 0.05, 1, 2.5), id="yearly"),
        pytest.param((1000.0, 0.05, -1, 2.0), id="m-negative"),
        pytest.param((1000.0, 0.05, INT_MIN, 2.0), id="m-int-min"),
        pytest.param((1000.0, 0.05, INT_MAX, 2.0), id="m-int-max"),
        pytest.param((1000.0, 0.05, 12, -2.0), id="years-negative"),
    ],
)
def test_compound_discrete_through_pow(args):
    assert same(model_compound_discrete(*args), rates.compound_discrete(*args))


def test_compound_discrete_negative_m_discounts():
    # m = -1 is p0 * (1 - r)^(-years), with the exponent the float product m * years.
    assert same(c_pow(0.95, -2.0) * 1000.0, rates.compound_discrete(1000.0, 0.05, -1, 2.0))


def test_compound_discrete_base_is_rate_over_m_plus_one():
    p0, r, m, years = 1037.84, 0.11, 219, 9.5
    want = model_compound_discrete(p0, r, m, years)
    # The case only means something where (m + r) / m rounds differently from r / m + 1.
    assert not same(want, c_pow((m + r) / m, m * years) * p0)
    assert same(want, rates.compound_discrete(p0, r, m, years))


def test_compound_discrete_typical_value():
    got = rates.compound_discrete(1000, 0.05, 12, 2)
    assert f"{got:.6f}" == "1104.941336"
    assert same(model_compound_discrete(1000.0, 0.05, 12, 2.0), got)


# A few values of the int parameter; the full conversion table lives with the conversion tests.
@pytest.mark.parametrize(
    ("m", "same_as"),
    [
        pytest.param(decimal.Decimal("12.7"), 12, id="decimal-truncates"),
        pytest.param(decimal.Decimal("-12.7"), -12, id="negative-decimal-truncates-toward-zero"),
        pytest.param(True, 1, id="bool"),
        pytest.param(INT_MIN, INT_MIN, id="int-min"),
    ],
)
def test_compound_discrete_m_accepted(m, same_as):
    assert same(
        model_compound_discrete(1000.0, 0.05, same_as, 2.0),
        rates.compound_discrete(1000.0, 0.05, m, 2.0),
    )


@pytest.mark.parametrize(
    "m",
    [
        pytest.param(12.0, id="whole-float"),
        pytest.param(INT_MAX + 1, id="above-int-max"),
        pytest.param(INT_MIN - 1, id="below-int-min"),
        pytest.param(decimal.Decimal(INT_MAX + 1), id="decimal-out-of-range"),
    ],
)
def test_compound_discrete_m_refused(m):
    with pytest.raises(TypeError):
        rates.compound_discrete(1000.0, 0.05, m, 2.0)
    with pytest.raises(TypeError):
        rates.compound_discrete(p0=1000.0, r=0.05, m=m, years=2.0)


@pytest.mark.parametrize(
    "fn", [rates.compound_continuous, rates.roll_forward_cont, rates.roll_back_cont]
)
@pytest.mark.parametrize(
    ("args", "forward", "back"),
    [
        pytest.param((1000.0, 0.05, 0.0), 1000.0, 1000.0, id="time-zero"),
        pytest.param((1000.0, 0.0, 7.0), 1000.0, 1000.0, id="rate-zero"),
        pytest.param((-1000.0, -0.0, -7.0), -1000.0, -1000.0, id="rate-negative-zero"),
        pytest.param((1000.0, 746.0, 1.0), INF, 0.0, id="overflow"),
        pytest.param((-1000.0, 1.0, 746.0), -INF, -0.0, id="overflow-negative-amount"),
        pytest.param((0.0, 746.0, 1.0), NAN, 0.0, id="overflow-zero-amount"),
        pytest.param((1000.0, -746.0, 1.0), 0.0, INF, id="underflow"),
        pytest.param((0.0, -746.0, 1.0), 0.0, NAN, id="underflow-zero-amount"),
        pytest.param((1000.0, INF, 0.0), NAN, NAN, id="inf-rate-time-zero"),
        pytest.param((1000.0, 0.0, -INF), NAN, NAN, id="inf-time-rate-zero"),
        pytest.param((NAN, 0.0, 0.0), NAN, NAN, id="nan-amount"),
    ],
)
def test_continuous_exact(fn, args, forward, back):
    assert same(back if fn is rates.roll_back_cont else forward, fn(*args))


def test_roll_back_multiplies_by_negated_exponent():
    P_t, r, tau = 433.98, 0.08, 0.29
    want = model_roll_back(P_t, r, tau)
    # The case only means something where dividing by exp(r * tau) rounds differently.
    assert not same(want, P_t / c_exp(r * tau))
    assert same(want, rates.roll_back_cont(P_t, r, tau))


@pytest.mark.parametrize(
    ("fn", "model", "args", "shown"),
    [
        pytest.param(
            rates.compound_continuous,
            model_continuous,
            (1000.0, 0.05, 2.0),
            "1105.170918",
            id="compound-continuous",
        ),
        pytest.param(
            rates.roll_back_cont, model_roll_back, (1000.0, 0.05, 2.0), "904.837418", id="roll-back"
        ),
        pytest.param(
            rates.nominal_to_continuous,
            model_nominal_to_continuous,
            (0.05, 12.0),
            "0.0498961218",
            id="nominal-to-continuous",
        ),
        pytest.param(
            rates.continuous_to_nominal,
            model_continuous_to_nominal,
            (0.05, 12.0),
            "0.0501043115",
            id="continuous-to-nominal",
        ),
    ],
)
def test_typical_values(fn, model, args, shown):
    got = fn(*args)
    assert f"{got:.{len(shown.split('.')[1])}f}" == shown
    assert same(model(*args), got)


@pytest.mark.parametrize(
    ("fn", "args", "expected"),
    [
        pytest.param(rates.nominal_to_continuous, (0.0, 12.0), 0.0, id="n2c-rate-zero"),
        pytest.param(
            rates.nominal_to_continuous, (0.0, -12.0), -0.0, id="n2c-rate-zero-negative-m"
        ),
        pytest.param(rates.nominal_to_continuous, (0.05, 0.0), NAN, id="n2c-m-zero"),
        pytest.param(rates.nominal_to_continuous, (0.05, -0.0), NAN, id="n2c-m-negative-zero"),
        pytest.param(rates.nominal_to_continuous, (0.0, 0.0), NAN, id="n2c-both-zero"),
        pytest.param(rates.nominal_to_continuous, (-0.05, 0.0), NAN, id="n2c-negative-rate-m-zero"),
        # R / m is zero and log(1) is zero, but zero times infinity is NaN, not the limit R.
        pytest.param(rates.nominal_to_continuous, (0.05, INF), NAN, id="n2c-m-inf"),
        pytest.param(rates.nominal_to_continuous, (0.05, -INF), NAN, id="n2c-m-minus-inf"),
        pytest.param(rates.nominal_to_continuous, (-12.0, 12.0), -INF, id="n2c-log-zero"),
        pytest.param(rates.nominal_to_continuous, (12.0, -12.0), INF, id="n2c-log-zero-negative-m"),
        pytest.param(rates.nominal_to_continuous, (-24.0, 12.0), NAN, id="n2c-log-negative"),
        pytest.param(rates.continuous_to_nominal, (0.0, 12.0), 0.0, id="c2n-rate-zero"),
        pytest.param(
            rates.continuous_to_nominal, (0.0, -12.0), -0.0, id="c2n-rate-zero-negative-m"
        ),
        pytest.param(rates.continuous_to_nominal, (0.05, 0.0), NAN, id="c2n-m-zero"),
        pytest.param(rates.continuous_to_nominal, (0.0, 0.0), NAN, id="c2n-both-zero"),
        pytest.param(rates.continuous_to_nominal, (-0.05, -0.0), NAN, id="c2n-m-zero-exp-overflow"),
        # r / m is -inf here, so exp gives 0, the difference is -1 and the product a zero.
        pytest.param(
            rates.continuous_to_nominal, (-0.05, 0.0), -0.0, id="c2n-m-zero-exp-underflow"
        ),
        pytest.param(
            rates.continuous_to_nominal, (0.05, -0.0), 0.0, id="c2n-m-negative-zero-exp-underflow"
        ),
        pytest.param(rates.continuous_to_nominal, (0.05, INF), NAN, id="c2n-m-inf"),
        pytest.param(rates.continuous_to_nominal, (1000.0, 1.0), INF, id="c2n-overflow"),
        pytest.param(
            rates.continuous_to_nominal, (-1000.0, -1.0), -INF, id="c2n-overflow-negative-m"
        ),
        pytest.param(rates.continuous_to_nominal, (-1000.0, 1.0), -1.0, id="c2n-underflow"),
    ],
)
def test_conversion_exact(fn, args, expected):
    assert same(expected, fn(*args))


def test_nominal_to_continuous_rounds_before_log():
    got = rates.nominal_to_continuous(1e-12, 365.0)
    assert same(model_nominal_to_continuous(1e-12, 365.0), got)
    assert f"{got:.4e}" == "9.7256e-13"
    assert not same(math.log1p(1e-12 / 365.0) * 365.0, got)


# Inputs where log1p or expm1 would round differently from the sum before log and the
# difference after exp; the alternative must disagree with the model for the case to mean anything.
@pytest.mark.parametrize(
    ("fn", "model", "alternative", "args"),
    [
        pytest.param(
            rates.nominal_to_continuous,
            model_nominal_to_continuous,
            lambda R, m: math.log1p(R / m) * m,
            (0.1, 187.0),
            id="no-log1p",
        ),
        pytest.param(
            rates.continuous_to_nominal,
            model_continuous_to_nominal,
            lambda r, m: math.expm1(r / m) * m,
            (0.11, 103.0),
            id="no-expm1",
        ),
    ],
)
def test_conversion_order(fn, model, alternative, args):
    want = model(*args)
    assert not same(want, alternative(*args))
    assert same(want, fn(*args))


def test_fractional_m():
    assert same(model_nominal_to_continuous(0.05, 0.5), rates.nominal_to_continuous(0.05, 0.5))
    assert same(model_continuous_to_nominal(0.05, 0.5), rates.continuous_to_nominal(0.05, 0.5))


def test_by_keyword():
    assert same(
        model_compound_discrete(1000.0, 0.05, 12, 2.0),
        rates.compound_discrete(years=2.0, m=12, r=0.05, p0=1000.0),
    )
    grown = model_continuous(1000.0, 0.05, 2.0)
    assert same(grown, rates.compound_continuous(t=2.0, r=0.05, p0=1000.0))
    assert same(grown, rates.roll_forward_cont(tau=2.0, r=0.05, P_t=1000.0))
    assert same(
        model_roll_back(1000.0, 0.05, 2.0), rates.roll_back_cont(tau=2.0, r=0.05, P_t=1000.0)
    )
    assert same(
        model_nominal_to_continuous(0.05, 12.0), rates.nominal_to_continuous(m=12.0, R=0.05)
    )
    assert same(
        model_continuous_to_nominal(0.05, 12.0), rates.continuous_to_nominal(m=12.0, r=0.05)
    )
