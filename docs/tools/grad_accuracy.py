"""The accuracy of the partials, measured: docs/guide/sensitivities-accuracy.csv.

For every function with a .grad, on inputs drawn as the array benchmarks draw them
(benchmarks/functions.py), the largest error in ulps of each partial against the derivative of
the formula's mathematics evaluated in 50-digit decimal arithmetic (forward-mode differentiation
of the exact formula, which is its analytic derivative at those digits: no step of the double
evaluation, no rounding, no truncation), beside the value's own error against the formula's
exact value. A sequence's partials are one row: the largest over its elements.

Run it after a change of the steps or the rules, and commit the table:

    PYTHONPATH=build/full python docs/tools/grad_accuracy.py [count]

The numbers of the functions that call exp, log or pow are those of the machine's C library:
another glibc may move a last digit. The others' are the same on every machine, and
tests/python/tooling/test_grad_accuracy.py measures the table again and compares: those rows
digit for digit, every row's function, partial and reason.
"""

import csv
import decimal
import math
import sys
from decimal import Decimal
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "benchmarks"))

import functions as benchmark_functions
from array_inputs import make_inputs

import pyquorvant_ufunc
from pyquorvant_ufunc import _registry

decimal.getcontext().prec = 50
OUTPUT = ROOT / "docs" / "guide" / "sensitivities-accuracy.csv"

# Where a partial's error is large, why: the formula's own conditioning, which the derivative
# inherits from the value or makes worse.
REASONS = {
    "rates.compound_discrete": (
        "(1 + r/m)^(m·years): r/m + 1 rounds away r's low bits before pow raises them to m·years, "
        "in the value and every partial; the years partial holds log(r/m + 1) of that rounded "
        "base, whose relative error grows as r/m shrinks"
    ),
    "rates.nominal_to_continuous": (
        "log(R/m + 1) of a rounded sum, not log1p: its relative error grows as R/m shrinks; "
        "the m partial, log(1 + x) - x/(1 + x) with x = R/m, is about x²/2, and cancels whole"
    ),
    "rates.continuous_to_nominal": (
        "exp(r/m) - 1, not expm1: the subtraction cancels as r/m shrinks; the m partial, "
        "e^x - 1 - x·e^x with x = r/m, is about -x²/2, and cancels whole"
    ),
    "options.price_risk_neutral_one_period": (
        "p = (e^(r·tau) - d) / (u - d) and 1 - p cancel; the tree's partials subtract "
        "nearly equal terms"
    ),
    "options.loan_binomial": "Delta·Sd - Cd cancels where the loan is small beside its terms",
    "options.price_binomial_one_period": (
        "S0·Delta - (1 + r)^tau·B_hat cancels where the price is small beside its terms; the "
        "tau partial holds log(r + 1) of a rounded sum, whose relative error grows as r shrinks"
    ),
    "options.profit_call": "the payoff less the carried premium cancels near breakeven",
    "equity.profit_simple": "ST - e^(r·tau)·S0 cancels near breakeven",
    "equity.profit_with_costs": "(ST + D_tau) - e^(r·tau)·C0 cancels near breakeven",
    "equity.return_simple": "Pt / Pt_prev - 1 cancels for returns near 0",
    "equity.cost_of_equity": "(D1 + S1) / S0 - 1 cancels for costs near 0",
}


class Dual:
    """A 50-digit value and its tangents along every input."""

    __slots__ = ("d", "v")

    def __init__(self, v, d):
        self.v, self.d = v, d

    @staticmethod
    def lift(x, n):
        return x if isinstance(x, Dual) else Dual(Decimal(x), [Decimal(0)] * n)

    def _pair(self, other):
        return Dual.lift(other, len(self.d))

    def __add__(self, other):
        o = self._pair(other)
        return Dual(self.v + o.v, [a + b for a, b in zip(self.d, o.d, strict=True)])

    __radd__ = __add__

    def __neg__(self):
        return Dual(-self.v, [-a for a in self.d])

    def __sub__(self, other):
        return self + -self._pair(other)

    def __rsub__(self, other):
        return self._pair(other) - self

    def __mul__(self, other):
        o = self._pair(other)
        return Dual(self.v * o.v, [a * o.v + self.v * b for a, b in zip(self.d, o.d, strict=True)])

    __rmul__ = __mul__

    def __truediv__(self, other):
        o = self._pair(other)
        q = self.v / o.v
        return Dual(q, [(a - q * b) / o.v for a, b in zip(self.d, o.d, strict=True)])

    def __rtruediv__(self, other):
        return self._pair(other) / self


def exp(x):
    e = x.v.exp()
    return Dual(e, [a * e for a in x.d])


def log(x):
    return Dual(x.v.ln(), [a / x.v for a in x.d])


def power(x, y):
    return exp(y * log(x))


def excess(x, y):
    return x - y if x.v > y.v else Dual.lift(0, len(x.d))


def _risk_neutral(S0, Su, Sd, Cu, Cd, r, tau):
    p = (exp(r * tau) - Sd / S0) / (Su / S0 - Sd / S0)
    return exp(-r * tau) * ((1 - p) * Cd + p * Cu)


def _product(values):
    p = values[0]
    for v in values[1:]:
        p = p * v
    return p


# The formulas' mathematics, as their documentation states it (not their steps' order).
MATHEMATICS = {
    "market_cap": lambda s, p: s * p,
    "ownership_fraction": lambda o, s: o / s,
    "return_simple": lambda a, b: a / b - 1,
    "index_price_weighted": lambda prices, D: sum(prices[1:], prices[0]) / D,
    "index_cap_weighted": lambda i, now, prev, J: (
        sum(now[1:], now[0]) / (sum(prev[1:], prev[0]) + J) * i
    ),
    "index_value_line_geo": lambda i, now, prev: (
        exp(log(_product([a / b for a, b in zip(now, prev, strict=True)])) / len(now)) * i
    ),
    "index_value_line_arith": lambda i, now, prev: (
        sum((a / b for a, b in zip(now, prev, strict=True)), Dual.lift(0, len(i.d))) / len(now) * i
    ),
    "profit_simple": lambda S0, ST, r, tau: ST - exp(r * tau) * S0,
    "profit_with_costs": lambda S0, ST, r, tau, D, C0: ST + D - exp(r * tau) * C0,
    "ddm_single_period": lambda D1, S1, r: (D1 + S1) / (1 + r),
    "ddm_multi_period": lambda div, ST, r: (
        ST / power(1 + r, len(div))
        + sum((c / power(1 + r, k + 1) for k, c in enumerate(div)), Dual.lift(0, len(r.d)))
    ),
    "ddm_infinite": lambda div, r: sum(
        (c / power(1 + r, k + 1) for k, c in enumerate(div)), Dual.lift(0, len(r.d))
    ),
    "cost_of_equity": lambda D1, S1, S0: (D1 + S1) / S0 - 1,
    "ddm_gordon_growth": lambda D1, r, g: D1 / (r - g),
    "payoff_call": excess,
    "payoff_put": lambda ST, K: excess(K, ST),
    "payoff_asian_call": excess,
    "payoff_binomial_call": lambda Su, Sd, K: (excess(Su, K), excess(Sd, K)),
    "hedge_ratio_binomial": lambda Cu, Cd, Su, Sd: (Cu - Cd) / (Su - Sd),
    "loan_binomial": lambda Cu, Cd, Su, Sd, r: ((Cu - Cd) / (Su - Sd) * Sd - Cd) / (1 + r),
    "price_binomial_one_period": lambda S0, Delta, B, r, tau: S0 * Delta - power(1 + r, tau) * B,
    "price_risk_neutral_one_period": _risk_neutral,
    "profit_call": lambda ST, K, premium, r, tau: excess(ST, K) - exp(r * tau) * premium,
    "forward_price_no_div": lambda S, r, tau: exp(r * tau) * S,
    "forward_price_with_div": lambda S, D, r, tau: exp(r * tau) * (S - D),
    "forward_price_cont_yield": lambda S, r, q, tau: exp((r - q) * tau) * S,
    "compound_discrete": lambda p0, r, m, years: power(1 + r / m, m * years) * p0,
    "compound_continuous": lambda p0, r, t: exp(r * t) * p0,
    "roll_forward_cont": lambda P, r, tau: exp(r * tau) * P,
    "roll_back_cont": lambda P, r, tau: exp(-r * tau) * P,
    "nominal_to_continuous": lambda R, m: log(R / m + 1) * m,
    "continuous_to_nominal": lambda r, m: (exp(r / m) - 1) * m,
}


def ulps(got: float, want: Decimal) -> float:
    """|got - want| in ulps of want rounded to a double; 0 where both are zero."""
    if want == 0:
        return 0.0 if got == 0 else math.inf
    if not math.isfinite(got):
        return math.inf
    return float(abs(Decimal(got) - want) / Decimal(math.ulp(float(want))))


def _exact(registered, element):
    """The formula's value(s) and the partials along every flat input, at 50 digits."""
    floats = [p.kind != "int" for p in registered.params]
    flat = [x for a, f in zip(element, floats, strict=True) if f for x in np.atleast_1d(a)]
    n = len(flat)
    seeded = iter(
        Dual(Decimal(float(x)), [Decimal(int(i == k)) for i in range(n)])
        for k, x in enumerate(flat)
    )
    args = []
    for a, p in zip(element, registered.params, strict=True):
        if p.kind == "int":
            args.append(int(a))
        elif p.kind == "sequence":
            args.append([next(seeded) for _ in range(len(a))])
        else:
            args.append(next(seeded))
    result = MATHEMATICS[registered.name](*args)
    return result if isinstance(result, tuple) else (result,)


def measure(registered, count: int, rng) -> list[tuple[str, float]]:
    """(the value or a partial's name, its largest error in ulps) for one function."""
    row = benchmark_functions.ROWS[registered.name]
    inputs = make_inputs(row.draws, count, rng)
    fn = getattr(getattr(pyquorvant_ufunc, registered.submodule), registered.name)
    result = fn.grad(*inputs)
    fields = result._fields
    widths = [
        1 if p.kind == "float" else inputs[k].shape[-1]
        for k, p in enumerate(registered.params)
        if p.kind != "int"
    ]
    worst = dict.fromkeys(fields, 0.0)
    for e in range(count):
        element = [a[e] for a in inputs]
        exact = _exact(registered, element)
        for part, want in enumerate(exact):
            got_value = result.value[part] if isinstance(result.value, tuple) else result.value
            worst["value"] = max(worst["value"], ulps(float(got_value[e]), want.v))
            k = 0
            for field, w in zip(fields[1:], widths, strict=True):
                field_values = getattr(result, field)
                field_values = (
                    field_values[part] if isinstance(field_values, tuple) else field_values
                )
                for j in range(w):
                    got = (
                        field_values[e] if w == 1 and field_values.ndim == 1 else field_values[e, j]
                    )
                    worst[field] = max(worst[field], ulps(float(got), want.d[k + j]))
                k += w
    return list(worst.items())


HEADER = ["function", "partial", "largest error (ulp)", "value (ulp)", "why"]
COUNT = 2000  # elements per function
SEED = 20270103


def table(count: int = COUNT) -> list[list[str]]:
    """The rows of the table under HEADER, measured on count elements per function."""
    rng = np.random.default_rng(SEED)
    rows = []
    with np.errstate(all="ignore"):
        for registered in _registry.FUNCTIONS:
            if registered.grad_ufunc is None:
                continue
            measured = measure(registered, count, rng)
            value = measured[0][1]
            reason = REASONS.get(registered.qualname, "")
            for field, error in measured[1:]:
                rows.append([registered.qualname, field, f"{error:.1f}", f"{value:.1f}", reason])
    return rows


def main() -> None:
    count = int(sys.argv[1]) if len(sys.argv) > 1 else COUNT
    with OUTPUT.open("w", newline="") as out:
        writer = csv.writer(out, lineterminator="\n")
        writer.writerow(HEADER)
        writer.writerows(table(count))


if __name__ == "__main__":
    main()
