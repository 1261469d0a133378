"""Array benchmarks of pyquorvant_ufunc, run by scripts/bench: writes a JSON file that report.py
turns into the array sections of docs/benchmarks.md and their chart.

Every one of the 33 functions runs over contiguous float64 inputs of 1,000,000 elements (the
sequence functions over 10,000 rows of 10 values), each parameter its own array, through four
contenders timed side by side in one process:

  ufunc    the published function, pyquorvant_ufunc.<group>.<name>(*arrays, out=out), writing
           into a preallocated out= (a tuple of two for payoff_binomial_call)
  floor    quorvant_ufloor.<name>: a C++ loop over the same arrays with the formula's inline
           steps expanded in it, nothing of numpy around it
  numpy    the fastest of numpy's own expressions of the same steps, one ufunc call per step into
           preallocated temporaries (np.multiply(a, b, out=t), np.exp(t, out=t), ...)
  python   the fastest Python loop over the scalar pyquorvant function (list comprehension over
           .tolist(), map into np.fromiter, np.vectorize, np.frompyfunc), arrays in and an array
           out, on a prefix of fewer elements

Each contender keeps the fastest of its interleaved rounds; a round is one call or more, as many
as fill the batch time. Times are nanoseconds per element (per row for the sequence functions).
Other parts: thread scaling, dask's threaded scheduler, a distributed.LocalCluster against one
core, and the curves of the chart (ns per element against n).
"""

import argparse
import gc
import inspect
import json
import math
import os
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from importlib import metadata

import numpy as np
import pyquorvant
import pyquorvant_ufunc
import quorvant_ufloor as ufloor

GROUPS = ("equity", "options", "forwards", "rates")
WIDTH = 10  # values in each row of a sequence parameter
N = 1_000_000
ROWS = 10_000  # rows of the sequence functions
N_PYTHON = 20_000
ROWS_PYTHON = 2_000
SEED = 20261218


def uniform(low, high):
    return ("uniform", low, high)


def rows(low, high):
    return ("rows", low, high)


M = ("m",)
RATE = uniform(-0.05, 0.15)
TAU = uniform(0.0, 30.0)
PRICE = uniform(50.0, 150.0)

# One input per parameter, in order: a float64 array, an int64 array of compounding frequencies,
# or float64 rows of WIDTH values. The values pass every check, so no call raises.
INPUTS = {
    "market_cap": (uniform(1e3, 1e9), uniform(1.0, 500.0)),
    "ownership_fraction": (uniform(0.0, 1e6), uniform(1e6, 1e9)),
    "return_simple": (PRICE, PRICE),
    "index_price_weighted": (rows(50.0, 150.0), uniform(1.0, 10.0)),
    "index_cap_weighted": (
        uniform(100.0, 1000.0), rows(1e6, 1e9), rows(1e6, 1e9), uniform(0.0, 1e6)),
    "index_value_line_geo": (uniform(100.0, 1000.0), rows(50.0, 150.0), rows(50.0, 150.0)),
    "index_value_line_arith": (uniform(100.0, 1000.0), rows(50.0, 150.0), rows(50.0, 150.0)),
    "profit_simple": (PRICE, PRICE, RATE, TAU),
    "profit_with_costs": (PRICE, PRICE, RATE, TAU, uniform(0.0, 5.0), PRICE),
    "ddm_single_period": (uniform(0.0, 5.0), PRICE, RATE),
    "ddm_multi_period": (rows(0.0, 5.0), PRICE, uniform(0.01, 0.15)),
    "ddm_infinite": (rows(0.0, 5.0), uniform(0.01, 0.15)),
    "cost_of_equity": (uniform(0.0, 5.0), PRICE, PRICE),
    "ddm_gordon_growth": (uniform(0.0, 5.0), uniform(0.08, 0.15), uniform(0.0, 0.07)),
    "payoff_call": (PRICE, PRICE),
    "payoff_put": (PRICE, PRICE),
    "payoff_asian_call": (PRICE, PRICE),
    "payoff_binomial_call": (uniform(100.0, 150.0), uniform(50.0, 100.0), PRICE),
    "hedge_ratio_binomial": (
        uniform(20.0, 50.0), uniform(0.0, 20.0), uniform(100.0, 150.0), uniform(50.0, 100.0)),
    "loan_binomial": (
        uniform(20.0, 50.0), uniform(0.0, 20.0), uniform(100.0, 150.0), uniform(50.0, 100.0),
        RATE),
    "price_binomial_one_period": (PRICE, uniform(0.0, 1.0), uniform(0.0, 100.0), RATE, TAU),
    "price_risk_neutral_one_period": (
        uniform(90.0, 110.0), uniform(110.0, 150.0), uniform(50.0, 90.0), uniform(10.0, 50.0),
        uniform(0.0, 10.0), RATE, TAU),
    "check_put_call_parity": (
        uniform(0.0, 20.0), uniform(0.0, 20.0), PRICE, PRICE, RATE, TAU, uniform(0.0, 0.0),
        uniform(0.0, 0.05), uniform(1e-8, 1e-8)),
    "profit_call": (PRICE, PRICE, uniform(0.0, 20.0), RATE, TAU),
    "forward_price_no_div": (PRICE, RATE, TAU),
    "forward_price_with_div": (PRICE, uniform(0.0, 5.0), RATE, TAU),
    "forward_price_cont_yield": (PRICE, RATE, uniform(0.0, 0.05), TAU),
    "compound_discrete": (uniform(1.0, 1000.0), RATE, M, TAU),
    "compound_continuous": (uniform(1.0, 1000.0), RATE, TAU),
    "roll_forward_cont": (uniform(1.0, 1000.0), RATE, TAU),
    "roll_back_cont": (uniform(1.0, 1000.0), RATE, TAU),
    "nominal_to_continuous": (uniform(0.0, 0.2), uniform(1.0, 365.0)),
    "continuous_to_nominal": (uniform(0.0, 0.2), uniform(1.0, 365.0)),
}

BOOL = {"check_put_call_parity"}
PAIR = {"payoff_binomial_call"}


def make_inputs(name, n, rng):
    """The arrays of one call: n elements (n rows for a sequence function)."""
    arrays = []
    for draw in INPUTS[name]:
        if draw[0] == "m":
            arrays.append(rng.choice(np.array([1, 2, 4, 12, 52, 365], dtype=np.int64), n))
        elif draw[0] == "rows":
            arrays.append(rng.uniform(draw[1], draw[2], (n, WIDTH)))
        else:
            arrays.append(rng.uniform(draw[1], draw[2], n))
    return arrays


def is_sequence(name):
    return any(draw[0] == "rows" for draw in INPUTS[name])


def make_outputs(name, n):
    if name in PAIR:
        return (np.empty(n), np.empty(n))
    return (np.empty(n, dtype=bool if name in BOOL else np.float64),)


class Scratch:
    """The temporaries of numpy's expressions, allocated once."""

    def __init__(self, n):
        self.t = [np.empty(n) for _ in range(4)]
        self.mask = np.empty(n, dtype=bool)
        self.w = np.empty((n, WIDTH))
        self.exponents = np.arange(1, WIDTH + 1, dtype=np.float64)


# numpy's expressions of the same steps: (label, f(arrays, outs, scratch)). Where there are
# several, the fastest is kept and the others are listed. The checks of the core are part of the
# steps, so the expressions test them too (and raise as the core would).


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


def _ex_ownership(a, o, s):
    _refuse(np.less_equal(a[1], 0.0, out=s.mask), "shares_outstanding must be > 0")
    np.divide(a[0], a[1], out=o[0])


def _ex_return(a, o, s):
    _refuse(np.equal(a[1], 0.0, out=s.mask), "Previous price must be nonzero")
    np.divide(a[0], a[1], out=o[0])
    np.subtract(o[0], 1.0, out=o[0])


def _ex_index_price(sum_rows):
    def expression(a, o, s):
        sum_rows(a[0], s.t[0])
        np.divide(s.t[0], a[1], out=o[0])

    return expression


def _ex_index_cap(sum_rows):
    def expression(a, o, s):
        sum_rows(a[1], s.t[0])
        sum_rows(a[2], s.t[1])
        np.add(s.t[1], a[3], out=s.t[1])
        np.divide(s.t[0], s.t[1], out=s.t[0])
        np.multiply(s.t[0], a[0], out=o[0])

    return expression


def _ex_geo(product_rows):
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


def _ex_arith(sum_rows):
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


def _ex_ddm_multi(sum_rows):
    def expression(a, o, s):
        _discounted(a[0], a[2], s, sum_rows)
        np.power(s.t[0], float(WIDTH), out=s.t[2])
        np.divide(a[1], s.t[2], out=s.t[2])
        np.add(s.t[2], s.t[1], out=o[0])

    return expression


def _ex_ddm_infinite(sum_rows):
    def expression(a, o, s):
        _discounted(a[0], a[1], s, sum_rows)
        np.copyto(o[0], s.t[1])

    return expression


def _ex_profit_simple(a, o, s):
    _grow(a[2], a[3], s.t[0])
    np.multiply(s.t[0], a[0], out=s.t[0])
    np.subtract(a[1], s.t[0], out=o[0])


def _ex_profit_costs(a, o, s):
    np.add(a[1], a[4], out=s.t[1])
    _grow(a[2], a[3], s.t[0])
    np.multiply(s.t[0], a[5], out=s.t[0])
    np.subtract(s.t[1], s.t[0], out=o[0])


def _ex_ddm_single(a, o, s):
    np.add(a[0], a[1], out=s.t[0])
    np.add(1.0, a[2], out=s.t[1])
    np.divide(s.t[0], s.t[1], out=o[0])


def _ex_cost_of_equity(a, o, s):
    _refuse(np.equal(a[2], 0.0, out=s.mask), "S0 must be nonzero")
    np.add(a[0], a[1], out=s.t[0])
    np.divide(s.t[0], a[2], out=s.t[0])
    np.subtract(s.t[0], 1.0, out=o[0])


def _ex_gordon(a, o, s):
    _refuse(np.greater_equal(a[2], a[1], out=s.mask), "g must be less than r")
    np.subtract(a[1], a[2], out=s.t[0])
    np.divide(a[0], s.t[0], out=o[0])


def _ex_hedge(a, o, s):
    np.subtract(a[0], a[1], out=s.t[0])
    np.subtract(a[2], a[3], out=s.t[1])
    np.divide(s.t[0], s.t[1], out=o[0])


def _ex_loan(a, o, s):
    _ex_hedge(a, (s.t[2],), s)
    np.multiply(s.t[2], a[3], out=s.t[2])
    np.subtract(s.t[2], a[1], out=s.t[2])
    np.add(a[4], 1.0, out=s.t[1])
    np.divide(s.t[2], s.t[1], out=o[0])


def _ex_price_binomial(a, o, s):
    np.multiply(a[0], a[1], out=s.t[0])
    np.add(a[3], 1.0, out=s.t[1])
    np.power(s.t[1], a[4], out=s.t[1])
    np.multiply(s.t[1], a[2], out=s.t[1])
    np.subtract(s.t[0], s.t[1], out=o[0])


def _ex_risk_neutral(a, o, s):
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


def _ex_parity(a, o, s):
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


def _ex_profit_call(payoff):
    def expression(a, o, s):
        payoff(a[0], a[1], s.t[0], s.mask)
        _grow(a[3], a[4], s.t[1])
        np.multiply(s.t[1], a[2], out=s.t[1])
        np.subtract(s.t[0], s.t[1], out=o[0])

    return expression


def _ex_forward_no_div(a, o, s):
    _grow(a[1], a[2], s.t[0])
    np.multiply(s.t[0], a[0], out=o[0])


def _ex_forward_with_div(a, o, s):
    np.multiply(a[2], a[3], out=s.t[0])
    np.subtract(a[0], a[1], out=s.t[1])
    np.exp(s.t[0], out=s.t[0])
    np.multiply(s.t[0], s.t[1], out=o[0])


def _ex_forward_yield(a, o, s):
    np.subtract(a[1], a[2], out=s.t[0])
    np.multiply(s.t[0], a[3], out=s.t[0])
    np.exp(s.t[0], out=s.t[0])
    np.multiply(s.t[0], a[0], out=o[0])


def _ex_compound_discrete(a, o, s):
    p0, r, m, years = a
    if m.min() < -(2**31) or m.max() >= 2**31:
        raise OverflowError("m does not fit in a 32-bit int")
    np.divide(r, m, out=s.t[0])
    np.add(s.t[0], 1.0, out=s.t[0])
    np.multiply(m, years, out=s.t[1])
    np.power(s.t[0], s.t[1], out=s.t[0])
    np.multiply(s.t[0], p0, out=o[0])


def _ex_compound(a, o, s):
    _grow(a[1], a[2], s.t[0])
    np.multiply(s.t[0], a[0], out=o[0])


def _ex_roll_back(a, o, s):
    np.negative(a[1], out=s.t[0])
    np.multiply(s.t[0], a[2], out=s.t[0])
    np.exp(s.t[0], out=s.t[0])
    np.multiply(s.t[0], a[0], out=o[0])


def _ex_nominal(a, o, s):
    np.divide(a[0], a[1], out=s.t[0])
    np.add(s.t[0], 1.0, out=s.t[0])
    np.log(s.t[0], out=s.t[0])
    np.multiply(s.t[0], a[1], out=o[0])


def _ex_continuous(a, o, s):
    np.divide(a[0], a[1], out=s.t[0])
    np.exp(s.t[0], out=s.t[0])
    np.subtract(s.t[0], 1.0, out=s.t[0])
    np.multiply(s.t[0], a[1], out=o[0])


def _payoffs(first, second):
    """The two forms of a payoff: np.maximum(a - b, 0.0) and a - b where a > b, else 0.0."""
    return [
        (f"np.maximum({first} - {second}, 0.0)",
         lambda a, o, s: _payoff_max(a[0], a[1], o[0])),
        (f"{first} - {second} where {first} > {second}",
         lambda a, o, s: _payoff_where(a[0], a[1], o[0], s.mask)),
    ]


def _put(form):
    return lambda a, o, s: form([a[1], a[0]], o, s)


_SUMS = [("columns summed in order", _sum_columns), ("np.sum(axis=1)", _sum_axis)]
_PRODUCTS = [("columns multiplied in order", _product_columns),
             ("np.multiply.reduce(axis=1)", _product_axis)]

EXPRESSIONS = {
    "market_cap": [("np.multiply", lambda a, o, s: np.multiply(a[0], a[1], out=o[0]))],
    "ownership_fraction": [("np.divide, check", _ex_ownership)],
    "return_simple": [("np.divide, np.subtract, check", _ex_return)],
    "index_price_weighted": [(label, _ex_index_price(f)) for label, f in _SUMS],
    "index_cap_weighted": [(label, _ex_index_cap(f)) for label, f in _SUMS],
    "index_value_line_geo": [(label, _ex_geo(f)) for label, f in _PRODUCTS],
    "index_value_line_arith": [(label, _ex_arith(f)) for label, f in _SUMS],
    "profit_simple": [("np.exp", _ex_profit_simple)],
    "profit_with_costs": [("np.exp", _ex_profit_costs)],
    "ddm_single_period": [("np.add, np.divide", _ex_ddm_single)],
    "ddm_multi_period": [(f"np.power, {label}", _ex_ddm_multi(f)) for label, f in _SUMS],
    "ddm_infinite": [(f"np.power, {label}", _ex_ddm_infinite(f)) for label, f in _SUMS],
    "cost_of_equity": [("np.add, np.divide, check", _ex_cost_of_equity)],
    "ddm_gordon_growth": [("np.subtract, np.divide, check", _ex_gordon)],
    "payoff_call": _payoffs("ST", "K"),
    "payoff_put": [],  # below: the call's forms with the operands swapped
    "payoff_asian_call": _payoffs("A", "K"),
    "payoff_binomial_call": [
        ("np.maximum(S - K, 0.0), twice",
         lambda a, o, s: (_payoff_max(a[0], a[2], o[0]), _payoff_max(a[1], a[2], o[1]))),
        ("S - K where S > K, twice",
         lambda a, o, s: (_payoff_where(a[0], a[2], o[0], s.mask),
                          _payoff_where(a[1], a[2], o[1], s.mask))),
    ],
    "hedge_ratio_binomial": [("np.subtract, np.divide", _ex_hedge)],
    "loan_binomial": [("np.subtract, np.divide", _ex_loan)],
    "price_binomial_one_period": [("np.power", _ex_price_binomial)],
    "price_risk_neutral_one_period": [("np.exp, twice", _ex_risk_neutral)],
    "check_put_call_parity": [("np.exp, twice, np.isnan", _ex_parity)],
    "profit_call": [
        ("np.maximum, np.exp", _ex_profit_call(lambda a, b, out, mask: _payoff_max(a, b, out))),
        ("where=, np.exp", _ex_profit_call(_payoff_where)),
    ],
    "forward_price_no_div": [("np.exp", _ex_forward_no_div)],
    "forward_price_with_div": [("np.exp", _ex_forward_with_div)],
    "forward_price_cont_yield": [("np.exp", _ex_forward_yield)],
    "compound_discrete": [("np.power", _ex_compound_discrete)],
    "compound_continuous": [("np.exp", _ex_compound)],
    "roll_forward_cont": [("np.exp", _ex_compound)],
    "roll_back_cont": [("np.exp", _ex_roll_back)],
    "nominal_to_continuous": [("np.log", _ex_nominal)],
    "continuous_to_nominal": [("np.exp", _ex_continuous)],
}
EXPRESSIONS["payoff_put"] = [
    ("np.maximum(K - ST, 0.0)", _put(EXPRESSIONS["payoff_call"][0][1])),
    ("K - ST where K > ST", _put(EXPRESSIONS["payoff_call"][1][1])),
]


# The Python loops over the scalar function, arrays in and an array out.


def python_loops(name, scalar):
    nin = len(INPUTS[name])
    dtype = np.dtype(bool) if name in BOOL else np.dtype(np.float64)
    item = np.dtype((np.float64, 2)) if name in PAIR else dtype
    loops = {
        "list comprehension over .tolist()": lambda *arrays: np.array(
            [scalar(*xs) for xs in zip(*[a.tolist() for a in arrays], strict=True)], dtype=dtype),
        "map over .tolist() into np.fromiter": lambda *arrays: np.fromiter(
            map(scalar, *[a.tolist() for a in arrays]), item, count=len(arrays[0])),
    }
    signature = None
    if is_sequence(name):
        signature = ",".join("(n)" if draw[0] == "rows" else "()" for draw in INPUTS[name])
        signature += "->()"
    vectorized = np.vectorize(scalar, otypes=[dtype] * (2 if name in PAIR else 1),
                              signature=signature)
    loops["np.vectorize"] = (
        (lambda *arrays: np.stack(vectorized(*arrays), axis=-1)) if name in PAIR else vectorized)
    if not is_sequence(name) and name not in PAIR:
        ufunc = np.frompyfunc(scalar, nin, 1)
        loops["np.frompyfunc"] = lambda *arrays: ufunc(*arrays).astype(dtype)
    return loops


# Timing.


class Contender:
    """One way of computing a row; its sample is `number` calls, as many as fill the batch."""

    def __init__(self, call, batch):
        self.call = call
        call()  # first touch of the outputs and temporaries
        start = time.perf_counter()
        call()
        once = time.perf_counter() - start
        self.number = max(1, math.ceil(batch / max(once, 1e-7)))
        self.samples = []

    def sample(self):
        gc.disable()  # as timeit does
        try:
            start = time.perf_counter()
            for _ in range(self.number):
                self.call()
            elapsed = time.perf_counter() - start
        finally:
            gc.enable()
        self.samples.append(elapsed / self.number)

    @property
    def best(self):
        return min(self.samples)


def interleaved(calls, rounds, batch, medians=None):
    """Seconds per call of each of calls, the fastest of rounds rounds; each round runs every
    contender once, starting from a different one each round. The medians go into medians."""
    contenders = [Contender(call, batch) for call in calls]
    for r in range(rounds):
        k = r % len(contenders)
        for c in contenders[k:] + contenders[:k]:
            c.sample()
    if medians is not None:
        medians.extend(float(np.median(c.samples)) for c in contenders)
    return [c.best for c in contenders]


def same_bits(x, y):
    """Elementwise: x and y have the same bits, every NaN equal to every NaN."""
    x, y = np.asarray(x), np.asarray(y)
    if x.dtype == bool:
        return x == y
    return (x.view(np.uint64) == y.view(np.uint64)) | (np.isnan(x) & np.isnan(y))


def as_one(outs):
    """The outputs of one call as one array: (n,) or (n, 2)."""
    return outs[0] if len(outs) == 1 else np.stack(outs, axis=-1)


def functions():
    for group in GROUPS:
        for name in getattr(pyquorvant_ufunc, group).__all__:
            yield group, name


class FunctionCase:
    """The contenders of one function's row, set up once and sampled a round at a time."""

    def __init__(self, group, name, n, n_python, batch, rng, scratch):
        fn = getattr(getattr(pyquorvant_ufunc, group), name)
        scalar = getattr(getattr(pyquorvant, group), name)
        params = [p for p in inspect.signature(fn).parameters if p != "kwargs"]
        assert len(params) == len(INPUTS[name]), (name, params)
        floor = getattr(ufloor, name)
        arrays = make_inputs(name, n, rng)
        self.group, self.name, self.n, self.n_python = group, name, n, n_python
        self.outs = {key: make_outputs(name, n) for key in ("ufunc", "floor")}
        self.expressions = EXPRESSIONS[name]
        self.numpy_outs = [make_outputs(name, n) for _ in self.expressions]
        out = self.outs["ufunc"]
        ufunc_out = out[0] if len(out) == 1 else out
        floor_out = self.outs["floor"]

        calls = {
            "ufunc": lambda: fn(*arrays, out=ufunc_out),
            "floor": lambda: floor(*arrays, *floor_out),
        }
        for (label, expression), o in zip(self.expressions, self.numpy_outs, strict=True):
            calls[f"numpy: {label}"] = lambda e=expression, o=o: e(arrays, o, scratch)

        # The Python loops, on a prefix; the fastest of a few rounds joins the others.
        self.prefix = prefix = [a[:n_python] for a in arrays]
        loops = python_loops(name, scalar)
        self.loop_seconds = {}
        for label, loop in loops.items():
            try:
                result = loop(*prefix)
            except TypeError:  # a form that does not take these arguments
                continue
            del result
            self.loop_seconds[label] = interleaved([lambda loop=loop: loop(*prefix)], 3, batch)[0]
        self.python_label = min(self.loop_seconds, key=self.loop_seconds.get)
        self.python = python = loops[self.python_label]
        calls["python"] = lambda: python(*prefix)
        self.labels = list(calls)
        self.contenders = [Contender(call, batch) for call in calls.values()]

    def round(self, r):
        """Every contender once, starting from a different one each round."""
        k = r % len(self.contenders)
        for c in self.contenders[k:] + self.contenders[:k]:
            c.sample()

    def result(self):
        name, n, n_python = self.name, self.n, self.n_python
        seconds = {label: c.best for label, c in zip(self.labels, self.contenders, strict=True)}
        medians = {label: float(np.median(c.samples))
                   for label, c in zip(self.labels, self.contenders, strict=True)}
        loop_seconds = dict(self.loop_seconds)
        loop_seconds[self.python_label] = min(loop_seconds[self.python_label], seconds["python"])

        # Every contender computed what it should: the floor and the Python loop have the
        # ufunc's bits, element for element.
        ours = as_one(self.outs["ufunc"])
        assert same_bits(ours, as_one(self.outs["floor"])).all(), name
        assert same_bits(ours[:n_python], self.python(*self.prefix)).all(), name

        per = 1e9 / n
        candidates = {}
        for (label, _), o in zip(self.expressions, self.numpy_outs, strict=True):
            share = same_bits(ours, as_one(o))
            candidates[label] = {
                "ns": seconds[f"numpy: {label}"] * per,
                "share": float(share.mean()) if share.ndim == 1
                else float(share.all(axis=1).mean()),
            }
        numpy_label = min(candidates, key=lambda k: candidates[k]["ns"])
        case = {
            "group": self.group,
            "function": name,
            "sequence": is_sequence(name),
            "n": n,
            "n_python": n_python,
            "ufunc": seconds["ufunc"] * per,
            "floor": seconds["floor"] * per,
            "numpy": candidates[numpy_label]["ns"],
            "numpy_label": numpy_label,
            "numpy_share": candidates[numpy_label]["share"],
            "numpy_candidates": candidates,
            "python": loop_seconds[self.python_label] * 1e9 / n_python,
            "python_label": self.python_label,
            "python_candidates": {k: v * 1e9 / n_python for k, v in loop_seconds.items()},
            # The median round of each contender, beside the fastest: how steady they were.
            "medians": {k: m * 1e9 / (n_python if k == "python" else n)
                        for k, m in medians.items()},
        }
        print(
            f"{self.group}.{name}: ufunc {case['ufunc']:.2f}, floor {case['floor']:.2f}, numpy "
            f"{case['numpy']:.2f} ({numpy_label}, {100 * case['numpy_share']:.1f}% our bits), "
            f"python {case['python']:.1f} ({self.python_label}) ns per "
            f"{'row' if case['sequence'] else 'element'}",
            flush=True,
        )
        return case


def function_cases(n, n_rows, n_python, rows_python, rounds, batch, rng):
    """The 33 rows, one after the other, each with all its rounds together: the contenders of
    a row are compared under the same load. (Spreading each row's rounds over the whole run
    was tried: on this shared machine the minimum of each contender then comes from a
    different moment, and twice as many rows flipped between two runs.)"""
    scratch = {n: Scratch(n), n_rows: Scratch(n_rows)}
    results = []
    for group, name in functions():
        size, py_size = (n_rows, rows_python) if is_sequence(name) else (n, n_python)
        case = FunctionCase(group, name, size, py_size, batch, rng, scratch[size])
        for r in range(rounds):
            case.round(r)
        results.append(case.result())
    return results


# Threads.


def thread_scaling(name, n, max_threads, rounds, batch, rng):
    """Seconds for n elements of name on k threads, each computing its own slice of one array,
    for k = 1..max_threads: a thread pool and dask's threaded scheduler."""
    import dask.array as da

    group = next(g for g, f in functions() if f == name)
    fn = getattr(getattr(pyquorvant_ufunc, group), name)
    arrays = make_inputs(name, n, rng)
    out = np.empty(n)
    pools = {k: ThreadPoolExecutor(k) for k in range(1, max_threads + 1)}

    def pooled(k):
        bounds = np.linspace(0, n, k + 1).astype(int)
        slices = [slice(bounds[i], bounds[i + 1]) for i in range(k)]

        def call():
            futures = [pools[k].submit(lambda s=s: fn(*(a[s] for a in arrays), out=out[s]))
                       for s in slices]
            for f in futures:
                f.result()

        return call

    # da.from_array copies its input, once: the rounds cut that one chunk into k.
    whole = [da.from_array(a, chunks=n) for a in arrays]

    def dasked(k):
        chunk = math.ceil(n / k)

        def call():
            lazy = fn(*(w.rechunk(chunk) for w in whole))
            da.store(lazy, out, lock=False, scheduler="threads", num_workers=k)

        return call

    # The control: the floor's C++ loop on the same slices, which also runs without the lock.
    # Where it scales no better than the ufunc, the limit is the machine's, not numpy's.
    floor = getattr(ufloor, name)

    def floored(k):
        bounds = np.linspace(0, n, k + 1).astype(int)
        slices = [slice(bounds[i], bounds[i + 1]) for i in range(k)]

        def call():
            futures = [pools[k].submit(lambda s=s: floor(*(a[s] for a in arrays), out[s]))
                       for s in slices]
            for f in futures:
                f.result()

        return call

    ks = list(range(1, max_threads + 1))
    calls = [pooled(k) for k in ks] + [dasked(k) for k in ks] + [floored(k) for k in ks]
    seconds = interleaved(calls, rounds, batch)
    for pool in pools.values():
        pool.shutdown()
    want = fn(*arrays)
    dasked(max_threads)()
    assert same_bits(out, want).all(), name  # dask's threads give the serial bits
    result = {
        "function": name,
        "n": n,
        "rounds": rounds,
        "threads": ks,
        "pool": seconds[: len(ks)],
        "dask": seconds[len(ks): 2 * len(ks)],
        "floor": seconds[2 * len(ks):],
    }
    print(f"threads {name}: pool {[round(s * 1e3, 1) for s in result['pool']]} ms, dask "
          f"{[round(s * 1e3, 1) for s in result['dask']]} ms", flush=True)
    return result


# dask on a LocalCluster.


def cluster_case(n, workers, rounds):
    """compound_continuous over n elements: on a LocalCluster of workers processes of one thread
    each, the inputs generated and kept there in chunks, against one core in this process."""
    import dask.array as da
    from distributed import Client, LocalCluster, wait

    fn = pyquorvant_ufunc.rates.compound_continuous
    chunk = math.ceil(n / (4 * workers))
    result = {"function": "compound_continuous", "n": n, "workers": workers, "chunk": chunk,
              "rounds": rounds}
    with (
        LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                     host="127.0.0.1", dashboard_address=None) as cluster,
        Client(cluster) as client,
    ):
        rng = da.random.default_rng(SEED)
        draws = INPUTS["compound_continuous"]
        lazy = [rng.uniform(draw[1], draw[2], size=n, chunks=chunk) for draw in draws]
        inputs = client.persist(lazy)
        wait(inputs)

        def persisted():
            res = client.persist(fn(*inputs))
            wait(res)
            return res.name

        def forget(name):
            """Wait until the scheduler has dropped the result named name: the next round's
            graph has the same keys and would otherwise find it still in memory."""
            while client.run_on_scheduler(
                    lambda dask_scheduler: any(name in str(k) for k in dask_scheduler.tasks)):
                time.sleep(0.02)

        def persist_round():
            start = time.perf_counter()
            name = persisted()
            elapsed = time.perf_counter() - start
            forget(name)
            return elapsed

        def computed():
            return fn(*inputs).compute()

        persist_round()
        result["persist"] = min(persist_round() for _ in range(rounds))
        result["compute"] = min(_timed(computed) for _ in range(max(1, rounds // 2)))
        remote = computed()
        local = [x.compute() for x in inputs]
    out = np.empty(n)
    scratch = Scratch(0)
    scratch.t = [np.empty(n)]
    result["ufunc_one_core"] = min(_timed(lambda: fn(*local, out=out)) for _ in range(rounds))
    assert same_bits(out, remote).all()
    numpy_out = np.empty(n)
    result["numpy_one_core"] = min(
        _timed(lambda: _ex_compound(local, (numpy_out,), scratch)) for _ in range(rounds))
    result["numpy_share"] = float(same_bits(out, numpy_out).mean())
    print(f"cluster: {result}", flush=True)
    return result


def _timed(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


# The chart's curves: ns per element against n.

CURVE_FUNCTIONS = ("market_cap", "compound_continuous", "price_risk_neutral_one_period")


def curves(sizes, python_sizes, rounds, batch, rng):
    found = []
    for name in CURVE_FUNCTIONS:
        group = next(g for g, f in functions() if f == name)
        fn = getattr(getattr(pyquorvant_ufunc, group), name)
        scalar = getattr(getattr(pyquorvant, group), name)
        floor = getattr(ufloor, name)
        expression = EXPRESSIONS[name][0][1]
        loops = python_loops(name, scalar)
        for n in sizes:
            arrays = make_inputs(name, n, rng)
            out, floor_out, numpy_out = (make_outputs(name, n) for _ in range(3))
            scratch = Scratch(n)
            calls = {
                "ufunc": lambda: fn(*arrays, out=out[0]),
                "floor": lambda: floor(*arrays, *floor_out),
                "numpy": lambda: expression(arrays, numpy_out, scratch),
            }
            if n in python_sizes:
                for label, loop in loops.items():
                    calls[f"python: {label}"] = lambda loop=loop: loop(*arrays)
            seconds = interleaved(list(calls.values()), rounds, batch)
            row = {"function": name, "n": n}
            row.update({k: s * 1e9 / n for k, s in zip(calls, seconds, strict=True)})
            loop_ns = [row.pop(k) for k in list(row) if k.startswith("python: ")]
            if loop_ns:
                row["python"] = min(loop_ns)  # the fastest of the loops at this n
            found.append(row)
            print(f"curve {name} n={n}: " + ", ".join(
                f"{k} {v:.2f}" for k, v in row.items() if k not in ("function", "n")), flush=True)
    return found


def versions():
    found = {"python": sys.version.split()[0], "numpy": np.__version__}
    for dist in ("dask", "distributed", "matplotlib"):
        try:
            found[dist] = metadata.version(dist)
        except metadata.PackageNotFoundError:
            found[dist] = None
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--rounds", type=int, default=25)
    parser.add_argument("--batch", type=float, default=0.005, help="seconds per timed sample")
    parser.add_argument("--functions-only", action="store_true",
                        help="the 33 rows alone (the rerun that counts flipped rows)")
    parser.add_argument("--quick", action="store_true",
                        help="100,000 elements, 5 rounds, small thread and cluster runs")
    args = parser.parse_args()
    rng = np.random.default_rng(SEED)
    cores = os.cpu_count() or 1
    max_threads = min(8, cores)
    if args.quick:
        rounds, n, n_python, n_threads, n_cluster = 5, N // 10, 2000, 10**6, 10**6
        n_rows, rows_python = ROWS // 10, 200
        sizes, python_sizes = (10, 1000, 100_000), (10, 1000)
    else:
        rounds, n, n_python, n_threads, n_cluster = args.rounds, N, N_PYTHON, 10**7, 10**8
        n_rows, rows_python = ROWS, ROWS_PYTHON
        sizes = tuple(10**k for k in range(1, 8))
        python_sizes = tuple(10**k for k in range(1, 5))
    started = time.time()
    load = os.getloadavg()
    result = {
        "versions": versions(),
        "cores": cores,
        "load_average": load,
        "rounds": rounds,
        "batch_seconds": args.batch,
    }
    result["functions"] = function_cases(n, n_rows, n_python, rows_python, rounds, args.batch, rng)
    if not args.functions_only:
        result["threads"] = [
            thread_scaling(name, n_threads, max_threads, max(5, rounds // 3), args.batch, rng)
            for name in ("compound_continuous", "market_cap")
        ]
        result["curves"] = curves(sizes, python_sizes, max(5, rounds // 3), args.batch, rng)
        result["cluster"] = cluster_case(n_cluster, max_threads, 3)
    result["seconds"] = time.time() - started
    with open(args.out, "w") as f:
        json.dump(result, f, indent=1)


if __name__ == "__main__":
    main()
