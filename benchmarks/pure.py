"""The formulas in plain Python, step for step as the core evaluates them: the benchmarks'
pure-Python comparison. Not a reference for results (math.exp and math.pow raise where the C
library returns inf or NaN), only for speed."""

import math
from math import exp, log, pow

# equity


def market_cap(shares_outstanding, price):
    return shares_outstanding * price


def ownership_fraction(shares_owned, shares_outstanding):
    if shares_outstanding <= 0.0:
        raise ValueError("shares_outstanding must be > 0")
    return shares_owned / shares_outstanding


def return_simple(Pt, Pt_prev):
    if Pt_prev == 0.0:
        raise ValueError("Previous price must be nonzero")
    return Pt / Pt_prev - 1.0


def _sum(values):
    s = 0.0
    for v in values:
        s = s + v
    return s


def _paired(prices_now, prices_prev):
    if len(prices_prev) < len(prices_now):
        raise ValueError(
            f"prices_prev has {len(prices_prev)} elements, fewer than the {len(prices_now)} of prices_now"
        )


def index_price_weighted(prices, D):
    return _sum(prices) / D


def index_cap_weighted(prev_index, caps_now, caps_prev, J=0.0):
    return (_sum(caps_now) / (_sum(caps_prev) + J)) * prev_index


def index_value_line_geo(prev_index, prices_now, prices_prev):
    _paired(prices_now, prices_prev)
    p = 1.0
    for now, prev in zip(prices_now, prices_prev, strict=False):
        p = p * (now / prev)
    n = len(prices_now)
    return pow(p, 1.0 / n if n else math.inf) * prev_index


def index_value_line_arith(prev_index, prices_now, prices_prev):
    _paired(prices_now, prices_prev)
    s = 0.0
    for now, prev in zip(prices_now, prices_prev, strict=False):
        s = s + now / prev
    return (s / len(prices_now)) * prev_index


def profit_simple(S0, ST, r, tau):
    return ST - exp(r * tau) * S0


def profit_with_costs(S0, ST, r, tau, D_tau, C0):
    a = ST + D_tau
    return a - exp(r * tau) * C0


def ddm_single_period(D1, S1, r):
    return (D1 + S1) / (1.0 + r)


def _discounted(dividends, v):
    s = 0.0
    for i, d in enumerate(dividends, start=1):
        s = s + d / pow(v, float(i))
    return s


def ddm_multi_period(dividends, ST, r):
    v = 1.0 + r
    s = _discounted(dividends, v)
    return ST / pow(v, float(len(dividends))) + s


def ddm_infinite(dividends, r):
    return _discounted(dividends, 1.0 + r)


def cost_of_equity(D1, S1, S0):
    if S0 == 0.0:
        raise ValueError("S0 must be nonzero")
    return (D1 + S1) / S0 - 1.0


def ddm_gordon_growth(D1, r, g):
    if g >= r:
        raise ValueError("g must be less than r")
    return D1 / (r - g)


# options


def payoff_call(ST, K):
    return ST - K if ST > K else 0.0


def payoff_put(ST, K):
    return K - ST if K > ST else 0.0


def payoff_asian_call(average_price, K):
    return average_price - K if average_price > K else 0.0


def payoff_binomial_call(Su, Sd, K):
    return (Su - K if Su > K else 0.0, Sd - K if Sd > K else 0.0)


def hedge_ratio_binomial(Cu, Cd, Su, Sd):
    return (Cu - Cd) / (Su - Sd)


def loan_binomial(Cu, Cd, Su, Sd, r):
    Delta = (Cu - Cd) / (Su - Sd)
    return (Delta * Sd - Cd) / (r + 1.0)


def price_binomial_one_period(S0, Delta, B_hat, r, tau=1.0):
    return S0 * Delta - pow(r + 1.0, tau) * B_hat


def price_risk_neutral_one_period(S0, Su, Sd, Cu, Cd, r, tau=1.0):
    d = Sd / S0
    p = (exp(r * tau) - d) / (Su / S0 - d)
    return exp(-r * tau) * ((1.0 - p) * Cd + p * Cu)


def check_put_call_parity(C, P, S, K, r, tau, D=0.0, q=math.nan, tol=1e-08):
    Kd = exp(-r * tau) * K
    if math.isnan(q):
        lhs = S + P
        rhs = Kd + (C + D)
    else:
        lhs = S * exp((q - r) * tau) + P
        rhs = Kd + C
    return tol > abs(lhs - rhs)


def profit_call(ST, K, premium, r, tau):
    return (ST - K if ST > K else 0.0) - exp(r * tau) * premium


# forwards


def forward_price_no_div(S, r, tau):
    return exp(r * tau) * S


def forward_price_with_div(S, D, r, tau):
    return exp(r * tau) * (S - D)


def forward_price_cont_yield(S, r, q, tau):
    return exp((r - q) * tau) * S


# rates


def compound_discrete(p0, r, m, years):
    mm = float(m)
    return pow(r / mm + 1.0, mm * years) * p0


def compound_continuous(p0, r, t):
    return exp(r * t) * p0


def roll_forward_cont(P_t, r, tau):
    return exp(r * tau) * P_t


def roll_back_cont(P_t, r, tau):
    return exp(-r * tau) * P_t


def nominal_to_continuous(R, m):
    return log(R / m + 1.0) * m


def continuous_to_nominal(r, m):
    return (exp(r / m) - 1.0) * m
