"""numpy's own expressions of the formulas' steps, one numpy call per step into preallocated
temporaries (np.multiply(a, b, out=t), np.exp(t, out=t), ...): the numpy contender of
bench_arrays.py. Each is f(arrays, outs, scratch); where a formula has several forms, the
benchmark keeps the fastest and lists the others. The checks of the core are part of the steps,
so the expressions test them too (and raise as the core would).
"""

import numpy as np
from array_inputs import WIDTH

from pyquorvant_ufunc import _ufuncs


class Scratch:
    """The temporaries of numpy's expressions, allocated once."""

    def __init__(self, n):
        self.t = [np.empty(n) for _ in range(4)]
        self.mask = np.empty(n, dtype=bool)
        self.w = np.empty((n, WIDTH))
        self.exponents = np.arange(1, WIDTH + 1, dtype=np.float64)


def market_cap(a, o, s):
    np.multiply(a[0], a[1], out=o[0])


def _refuse(mask, message):
    if mask.any():
        raise ValueError(message)


def _payoff_max(a, b, out):
    np.subtract(a, b, out=out)
    np.maximum(out, 0.0, out=out)


def _payoff_where(a, b, out, mask):
    np.greater(a, b, out=mask)
    out.fill(0.0)
    np.subtract(a, b, out=out, where=mask)


def _sum_columns(x, out):
    np.add(x[:, 0], 0.0, out=out)
    for j in range(1, x.shape[1]):
        np.add(out, x[:, j], out=out)


def _sum_axis(x, out):
    np.sum(x, axis=1, out=out)


def _grow(r, tau, out):
    np.multiply(r, tau, out=out)
    np.exp(out, out=out)


def ownership_fraction(a, o, s):
    _refuse(np.less_equal(a[1], 0.0, out=s.mask), "shares_outstanding must be > 0")
    np.divide(a[0], a[1], out=o[0])


def return_simple(a, o, s):
    _refuse(np.equal(a[1], 0.0, out=s.mask), "Previous price must be nonzero")
    np.divide(a[0], a[1], out=o[0])
    np.subtract(o[0], 1.0, out=o[0])


def index_price_weighted(sum_rows):
    def expression(a, o, s):
        sum_rows(a[0], s.t[0])
        np.divide(s.t[0], a[1], out=o[0])

    return expression


def index_cap_weighted(sum_rows):
    def expression(a, o, s):
        sum_rows(a[1], s.t[0])
        sum_rows(a[2], s.t[1])
        np.add(s.t[1], a[3], out=s.t[1])
        np.divide(s.t[0], s.t[1], out=s.t[0])
        np.multiply(s.t[0], a[0], out=o[0])

    return expression


def index_value_line_geo(product_rows):
    def expression(a, o, s):
        np.divide(a[1], a[2], out=s.w)
        product_rows(s.w, s.t[0])
        np.power(s.t[0], 1.0 / WIDTH, out=s.t[0])
        np.multiply(s.t[0], a[0], out=o[0])

    return expression


def _product_columns(x, out):
    np.multiply(x[:, 0], 1.0, out=out)
    for j in range(1, x.shape[1]):
        np.multiply(out, x[:, j], out=out)


def _product_axis(x, out):
    np.multiply.reduce(x, axis=1, out=out)


def index_value_line_arith(sum_rows):
    def expression(a, o, s):
        np.divide(a[1], a[2], out=s.w)
        sum_rows(s.w, s.t[0])
        np.divide(s.t[0], float(WIDTH), out=s.t[0])
        np.multiply(s.t[0], a[0], out=o[0])

    return expression


def _discounted(d, r, s, sum_rows):
    """v = 1 + r in s.t[0]; the sum of d[i] / v**(i + 1) in s.t[1]."""
    np.add(1.0, r, out=s.t[0])
    np.power(s.t[0][:, None], s.exponents, out=s.w)
    np.divide(d, s.w, out=s.w)
    sum_rows(s.w, s.t[1])


def ddm_multi_period(sum_rows):
    def expression(a, o, s):
        _discounted(a[0], a[2], s, sum_rows)
        np.power(s.t[0], float(WIDTH), out=s.t[2])
        np.divide(a[1], s.t[2], out=s.t[2])
        np.add(s.t[2], s.t[1], out=o[0])

    return expression


def ddm_infinite(sum_rows):
    def expression(a, o, s):
        _discounted(a[0], a[1], s, sum_rows)
        np.copyto(o[0], s.t[1])

    return expression


def profit_simple(a, o, s):
    _grow(a[2], a[3], s.t[0])
    np.multiply(s.t[0], a[0], out=s.t[0])
    np.subtract(a[1], s.t[0], out=o[0])


def profit_with_costs(a, o, s):
    np.add(a[1], a[4], out=s.t[1])
    _grow(a[2], a[3], s.t[0])
    np.multiply(s.t[0], a[5], out=s.t[0])
    np.subtract(s.t[1], s.t[0], out=o[0])


def ddm_single_period(a, o, s):
    np.add(a[0], a[1], out=s.t[0])
    np.add(1.0, a[2], out=s.t[1])
    np.divide(s.t[0], s.t[1], out=o[0])


def cost_of_equity(a, o, s):
    _refuse(np.equal(a[2], 0.0, out=s.mask), "S0 must be nonzero")
    np.add(a[0], a[1], out=s.t[0])
    np.divide(s.t[0], a[2], out=s.t[0])
    np.subtract(s.t[0], 1.0, out=o[0])


def ddm_gordon_growth(a, o, s):
    _refuse(np.greater_equal(a[2], a[1], out=s.mask), "g must be less than r")
    np.subtract(a[1], a[2], out=s.t[0])
    np.divide(a[0], s.t[0], out=o[0])


def hedge_ratio_binomial(a, o, s):
    np.subtract(a[0], a[1], out=s.t[0])
    np.subtract(a[2], a[3], out=s.t[1])
    np.divide(s.t[0], s.t[1], out=o[0])


def loan_binomial(a, o, s):
    hedge_ratio_binomial(a, (s.t[2],), s)
    np.multiply(s.t[2], a[3], out=s.t[2])
    np.subtract(s.t[2], a[1], out=s.t[2])
    np.add(a[4], 1.0, out=s.t[1])
    np.divide(s.t[2], s.t[1], out=o[0])


def price_binomial_one_period(a, o, s):
    np.multiply(a[0], a[1], out=s.t[0])
    np.add(a[3], 1.0, out=s.t[1])
    np.power(s.t[1], a[4], out=s.t[1])
    np.multiply(s.t[1], a[2], out=s.t[1])
    np.subtract(s.t[0], s.t[1], out=o[0])


def price_risk_neutral_one_period(a, o, s):
    S0, Su, Sd, Cu, Cd, r, tau = a
    d, g, u, disc = s.t
    np.divide(Sd, S0, out=d)
    _grow(r, tau, g)
    np.divide(Su, S0, out=u)
    np.subtract(g, d, out=g)
    np.subtract(u, d, out=u)
    p = np.divide(g, u, out=g)
    np.negative(r, out=disc)
    np.multiply(disc, tau, out=disc)
    np.exp(disc, out=disc)
    down = np.subtract(1.0, p, out=u)
    np.multiply(down, Cd, out=down)
    np.multiply(p, Cu, out=p)
    np.add(down, p, out=p)
    np.multiply(disc, p, out=o[0])


def check_put_call_parity(a, o, s):
    C, P, S, K, r, tau, D, q, tol = a
    Kd, diff, t, u = s.t
    np.negative(r, out=Kd)
    np.multiply(Kd, tau, out=Kd)
    np.exp(Kd, out=Kd)
    np.multiply(Kd, K, out=Kd)
    # With a yield: S * exp((q - r) * tau) + P against Kd + C.
    np.subtract(q, r, out=diff)
    np.multiply(diff, tau, out=diff)
    np.exp(diff, out=diff)
    np.multiply(S, diff, out=diff)
    np.add(diff, P, out=diff)
    np.add(Kd, C, out=t)
    np.subtract(diff, t, out=diff)
    # Without one (q is NaN): S + P against Kd + (C + D), only where there are such elements.
    if np.isnan(q, out=s.mask).any():
        np.add(S, P, out=t)
        np.add(C, D, out=u)
        np.add(Kd, u, out=u)
        np.subtract(t, u, out=t)
        np.copyto(diff, t, where=s.mask)
    np.absolute(diff, out=diff)
    np.greater(tol, diff, out=o[0])


def _profit_call(payoff):
    def expression(a, o, s):
        payoff(a[0], a[1], s.t[0], s.mask)
        _grow(a[3], a[4], s.t[1])
        np.multiply(s.t[1], a[2], out=s.t[1])
        np.subtract(s.t[0], s.t[1], out=o[0])

    return expression


def forward_price_no_div(a, o, s):
    _grow(a[1], a[2], s.t[0])
    np.multiply(s.t[0], a[0], out=o[0])


def forward_price_with_div(a, o, s):
    np.multiply(a[2], a[3], out=s.t[0])
    np.subtract(a[0], a[1], out=s.t[1])
    np.exp(s.t[0], out=s.t[0])
    np.multiply(s.t[0], s.t[1], out=o[0])


def forward_price_cont_yield(a, o, s):
    np.subtract(a[1], a[2], out=s.t[0])
    np.multiply(s.t[0], a[3], out=s.t[0])
    np.exp(s.t[0], out=s.t[0])
    np.multiply(s.t[0], a[0], out=o[0])


def compound_discrete(a, o, s):
    p0, r, m, years = a
    low, high = _ufuncs.int_bounds
    smallest, largest = m.min(), m.max()
    if smallest < low or largest > high:
        raise OverflowError(_ufuncs.does_not_fit("m", smallest if smallest < low else largest))
    np.divide(r, m, out=s.t[0])
    np.add(s.t[0], 1.0, out=s.t[0])
    np.multiply(m, years, out=s.t[1])
    np.power(s.t[0], s.t[1], out=s.t[0])
    np.multiply(s.t[0], p0, out=o[0])


def grown(a, o, s):
    """exp(r * t) * p0: compound_continuous and roll_forward_cont alike."""
    _grow(a[1], a[2], s.t[0])
    np.multiply(s.t[0], a[0], out=o[0])


def roll_back_cont(a, o, s):
    np.negative(a[1], out=s.t[0])
    np.multiply(s.t[0], a[2], out=s.t[0])
    np.exp(s.t[0], out=s.t[0])
    np.multiply(s.t[0], a[0], out=o[0])


def nominal_to_continuous(a, o, s):
    np.divide(a[0], a[1], out=s.t[0])
    np.add(s.t[0], 1.0, out=s.t[0])
    np.log(s.t[0], out=s.t[0])
    np.multiply(s.t[0], a[1], out=o[0])


def continuous_to_nominal(a, o, s):
    np.divide(a[0], a[1], out=s.t[0])
    np.exp(s.t[0], out=s.t[0])
    np.subtract(s.t[0], 1.0, out=s.t[0])
    np.multiply(s.t[0], a[1], out=o[0])


def payoffs(first, second):
    """The two forms of a payoff: np.maximum(a - b, 0.0) and a - b where a > b, else 0.0."""
    return [
        (f"np.maximum({first} - {second}, 0.0)", lambda a, o, s: _payoff_max(a[0], a[1], o[0])),
        (
            f"{first} - {second} where {first} > {second}",
            lambda a, o, s: _payoff_where(a[0], a[1], o[0], s.mask),
        ),
    ]


SUMS = [("columns summed in order", _sum_columns), ("np.sum(axis=1)", _sum_axis)]
PRODUCTS = [
    ("columns multiplied in order", _product_columns),
    ("np.multiply.reduce(axis=1)", _product_axis),
]


def each(forms, expression, prefix=""):
    """expression(form) for each (label, form) of forms: a formula's variants over its sums."""
    return [(prefix + label, expression(form)) for label, form in forms]


def put_payoffs():
    """The call's two forms with the operands swapped: K - ST where K > ST."""
    forms = payoffs("K", "ST")
    return [(label, lambda a, o, s, f=f: f([a[1], a[0]], o, s)) for label, f in forms]


def binomial_payoffs():
    return [
        (
            "np.maximum(S - K, 0.0), twice",
            lambda a, o, s: (_payoff_max(a[0], a[2], o[0]), _payoff_max(a[1], a[2], o[1])),
        ),
        (
            "S - K where S > K, twice",
            lambda a, o, s: (
                _payoff_where(a[0], a[2], o[0], s.mask),
                _payoff_where(a[1], a[2], o[1], s.mask),
            ),
        ),
    ]


def profit_call_forms():
    return [
        ("np.maximum, np.exp", _profit_call(lambda a, b, out, mask: _payoff_max(a, b, out))),
        ("where=, np.exp", _profit_call(_payoff_where)),
    ]
