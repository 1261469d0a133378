"""One row per function: what the benchmarks know of each formula that the modules cannot tell
them. Adding a function to the benchmarks is adding its row here (and its formula to pure.py);
a function without a row, or a row without a function, fails the import with its name.

What the modules tell is read from pyquorvant_ufunc._registry, not written here: the submodule,
the parameters and their kinds (an int64 array for m, rows for a sequence), and whether the
result is a float, a bool or a pair.

Each row holds:
  scalars  the arguments of bench_python.py's calls and of bench_core.cpp's, which scripts/bench
           hands over from here (scalars_text), so that both sides compute the same thing; for a
           sequence function NOW, PREV and DIVIDENDS stand for the series of each length
  draws    one draw per parameter for bench_arrays.py (array_inputs.py): values that pass every
           check, so that no call raises
  numpy    numpy's expressions of the same steps (numpy_expressions.py), (label, f) each
  libm     the C library function the steps call per element (exp, log or pow), if any
  payoff   whether the steps hold a branchless payoff (options.hpp's excess)
"""

from dataclasses import dataclass
from typing import NamedTuple

import numpy_expressions as ex
import pure
from array_inputs import PRICE, RATE, TAU, M, rows, uniform

import pyquorvant_ufunc
from pyquorvant_ufunc import _registry

NAN = float("nan")


class Series(NamedTuple):
    """Stands for one of bench_python.py's series among a sequence function's arguments."""

    name: str


NOW, PREV, DIVIDENDS = Series("now"), Series("prev"), Series("dividends")


@dataclass(frozen=True)
class Row:
    scalars: tuple
    draws: tuple
    numpy: list
    libm: str | None = None
    payoff: bool = False


def _sums(expression, prefix=""):
    return ex.each(ex.SUMS, expression, prefix)


ROWS = {
    "market_cap": Row(
        (1e6, 25.5), (uniform(1e3, 1e9), uniform(1.0, 500.0)), [("np.multiply", ex.market_cap)]
    ),
    "ownership_fraction": Row(
        (1e3, 1e6),
        (uniform(0.0, 1e6), uniform(1e6, 1e9)),
        [("np.divide, check", ex.ownership_fraction)],
    ),
    "return_simple": Row(
        (110.0, 100.0), (PRICE, PRICE), [("np.divide, np.subtract, check", ex.return_simple)]
    ),
    "index_price_weighted": Row(
        (PREV, 3.0), (rows(50.0, 150.0), uniform(1.0, 10.0)), _sums(ex.index_price_weighted)
    ),
    "index_cap_weighted": Row(
        (100.0, NOW, PREV, 0.0005),
        (uniform(100.0, 1000.0), rows(1e6, 1e9), rows(1e6, 1e9), uniform(0.0, 1e6)),
        _sums(ex.index_cap_weighted),
    ),
    "index_value_line_geo": Row(
        (100.0, NOW, PREV),
        (uniform(100.0, 1000.0), rows(50.0, 150.0), rows(50.0, 150.0)),
        ex.each(ex.PRODUCTS, ex.index_value_line_geo),
        libm="pow",
    ),
    "index_value_line_arith": Row(
        (100.0, NOW, PREV),
        (uniform(100.0, 1000.0), rows(50.0, 150.0), rows(50.0, 150.0)),
        _sums(ex.index_value_line_arith),
    ),
    "profit_simple": Row(
        (100.0, 110.0, 0.05, 0.5),
        (PRICE, PRICE, RATE, TAU),
        [("np.exp", ex.profit_simple)],
        libm="exp",
    ),
    "profit_with_costs": Row(
        (100.0, 110.0, 0.05, 0.5, 2.0, 101.0),
        (PRICE, PRICE, RATE, TAU, uniform(0.0, 5.0), PRICE),
        [("np.exp", ex.profit_with_costs)],
        libm="exp",
    ),
    "ddm_single_period": Row(
        (2.0, 102.0, 0.08),
        (uniform(0.0, 5.0), PRICE, RATE),
        [("np.add, np.divide", ex.ddm_single_period)],
    ),
    "ddm_multi_period": Row(
        (DIVIDENDS, 100.0, 0.0005),
        (rows(0.0, 5.0), PRICE, uniform(0.01, 0.15)),
        _sums(ex.ddm_multi_period, "np.power, "),
        libm="pow",
    ),
    "ddm_infinite": Row(
        (DIVIDENDS, 0.0005),
        (rows(0.0, 5.0), uniform(0.01, 0.15)),
        _sums(ex.ddm_infinite, "np.power, "),
        libm="pow",
    ),
    "cost_of_equity": Row(
        (2.0, 102.0, 100.0),
        (uniform(0.0, 5.0), PRICE, PRICE),
        [("np.add, np.divide, check", ex.cost_of_equity)],
    ),
    "ddm_gordon_growth": Row(
        (2.0, 0.08, 0.03),
        (uniform(0.0, 5.0), uniform(0.08, 0.15), uniform(0.0, 0.07)),
        [("np.subtract, np.divide, check", ex.ddm_gordon_growth)],
    ),
    "payoff_call": Row((110.0, 100.0), (PRICE, PRICE), ex.payoffs("ST", "K"), payoff=True),
    "payoff_put": Row((90.0, 100.0), (PRICE, PRICE), ex.put_payoffs(), payoff=True),
    "payoff_asian_call": Row((105.0, 100.0), (PRICE, PRICE), ex.payoffs("A", "K"), payoff=True),
    "payoff_binomial_call": Row(
        (120.0, 80.0, 100.0),
        (uniform(100.0, 150.0), uniform(50.0, 100.0), PRICE),
        ex.binomial_payoffs(),
        payoff=True,
    ),
    "hedge_ratio_binomial": Row(
        (20.0, 0.0, 120.0, 80.0),
        (uniform(20.0, 50.0), uniform(0.0, 20.0), uniform(100.0, 150.0), uniform(50.0, 100.0)),
        [("np.subtract, np.divide", ex.hedge_ratio_binomial)],
    ),
    "loan_binomial": Row(
        (20.0, 0.0, 120.0, 80.0, 0.05),
        (
            uniform(20.0, 50.0),
            uniform(0.0, 20.0),
            uniform(100.0, 150.0),
            uniform(50.0, 100.0),
            RATE,
        ),
        [("np.subtract, np.divide", ex.loan_binomial)],
    ),
    "price_binomial_one_period": Row(
        (100.0, 0.5, 38.0, 0.05, 1.0),
        (PRICE, uniform(0.0, 1.0), uniform(0.0, 100.0), RATE, TAU),
        [("np.power", ex.price_binomial_one_period)],
        libm="pow",
    ),
    "price_risk_neutral_one_period": Row(
        (100.0, 120.0, 80.0, 20.0, 0.0, 0.05, 1.0),
        (
            uniform(90.0, 110.0),
            uniform(110.0, 150.0),
            uniform(50.0, 90.0),
            uniform(10.0, 50.0),
            uniform(0.0, 10.0),
            RATE,
            TAU,
        ),
        [("np.exp, twice", ex.price_risk_neutral_one_period)],
        libm="exp",
    ),
    "check_put_call_parity": Row(
        (10.0, 5.0, 100.0, 105.0, 0.05, 1.0, 0.0, NAN, 1e-8),
        (
            uniform(0.0, 20.0),
            uniform(0.0, 20.0),
            PRICE,
            PRICE,
            RATE,
            TAU,
            uniform(0.0, 0.0),
            uniform(0.0, 0.05),
            uniform(1e-8, 1e-8),
        ),
        [("np.exp, twice, np.isnan", ex.check_put_call_parity)],
        libm="exp",
    ),
    "profit_call": Row(
        (110.0, 100.0, 5.0, 0.05, 0.5),
        (PRICE, PRICE, uniform(0.0, 20.0), RATE, TAU),
        ex.profit_call_forms(),
        libm="exp",
        payoff=True,
    ),
    "forward_price_no_div": Row(
        (100.0, 0.05, 0.5), (PRICE, RATE, TAU), [("np.exp", ex.forward_price_no_div)], libm="exp"
    ),
    "forward_price_with_div": Row(
        (100.0, 2.0, 0.05, 0.5),
        (PRICE, uniform(0.0, 5.0), RATE, TAU),
        [("np.exp", ex.forward_price_with_div)],
        libm="exp",
    ),
    "forward_price_cont_yield": Row(
        (100.0, 0.05, 0.02, 0.5),
        (PRICE, RATE, uniform(0.0, 0.05), TAU),
        [("np.exp", ex.forward_price_cont_yield)],
        libm="exp",
    ),
    "compound_discrete": Row(
        (1000.0, 0.05, 12, 2.0),
        (uniform(1.0, 1000.0), RATE, M, TAU),
        [("np.power", ex.compound_discrete)],
        libm="pow",
    ),
    "compound_continuous": Row(
        (1000.0, 0.05, 2.0), (uniform(1.0, 1000.0), RATE, TAU), [("np.exp", ex.grown)], libm="exp"
    ),
    "roll_forward_cont": Row(
        (1000.0, 0.05, 2.0), (uniform(1.0, 1000.0), RATE, TAU), [("np.exp", ex.grown)], libm="exp"
    ),
    "roll_back_cont": Row(
        (1000.0, 0.05, 2.0),
        (uniform(1.0, 1000.0), RATE, TAU),
        [("np.exp", ex.roll_back_cont)],
        libm="exp",
    ),
    "nominal_to_continuous": Row(
        (0.05, 12.0),
        (uniform(0.0, 0.2), uniform(1.0, 365.0)),
        [("np.log", ex.nominal_to_continuous)],
        libm="log",
    ),
    "continuous_to_nominal": Row(
        (0.05, 12.0),
        (uniform(0.0, 0.2), uniform(1.0, 365.0)),
        [("np.exp", ex.continuous_to_nominal)],
        libm="exp",
    ),
}


@dataclass(frozen=True)
class Function:
    """A function of the registry with its row."""

    spec: _registry.Function
    row: Row

    @property
    def group(self):
        return self.spec.submodule

    @property
    def name(self):
        return self.spec.name

    @property
    def kinds(self):
        """Per parameter: "float", "int" or "sequence"."""
        return tuple(p.kind for p in self.spec.params)

    @property
    def result(self):
        """ "float", "bool" or "tuple[float, float]"."""
        return self.spec.result

    @property
    def ufunc(self):
        """The published function, pyquorvant_ufunc.<group>.<name>."""
        return getattr(getattr(pyquorvant_ufunc, self.group), self.name)

    @property
    def scalar(self):
        return self.spec.scalar

    @property
    def pure(self):
        return getattr(pure, self.name)

    @property
    def sequence(self):
        return "sequence" in self.kinds


def _draw_kind(draw):
    return {"m": "int", "rows": "sequence"}.get(draw[0], "float")


def _functions():
    names = {f.name for f in _registry.FUNCTIONS}
    formulas = {
        name
        for name in dir(pure)
        if not name.startswith("_")
        and callable(getattr(pure, name))
        and getattr(pure, name).__module__ == "pure"
    }
    problems = [
        f"{name}: no row in benchmarks/functions.py"
        for name in (f.name for f in _registry.FUNCTIONS)
        if name not in ROWS
    ]
    problems += [
        f"{name}: a row in benchmarks/functions.py, but no such function"
        for name in ROWS
        if name not in names
    ]
    problems += [f"{name}: no formula in benchmarks/pure.py" for name in sorted(names - formulas)]
    problems += [
        f"{name}: a formula in benchmarks/pure.py, but no such function"
        for name in sorted(formulas - names)
    ]
    functions = [
        Function(spec, ROWS[spec.name]) for spec in _registry.FUNCTIONS if spec.name in ROWS
    ]
    for f in functions:
        drawn = tuple(_draw_kind(d) for d in f.row.draws)
        if drawn != f.kinds:
            problems.append(f"{f.name}: draws of kinds {drawn}, parameters of kinds {f.kinds}")
        if len(f.row.scalars) != len(f.kinds):
            problems.append(f"{f.name}: {len(f.row.scalars)} scalars for {len(f.kinds)} parameters")
    if problems:
        raise LookupError("the benchmarks' table of functions:\n  " + "\n  ".join(problems))
    return tuple(functions)


FUNCTIONS = _functions()
BY_NAME = {f.name: f for f in FUNCTIONS}


def scalars_text():
    """bench_core's arguments: a line "<group>/<function> <argument>..." per function, each
    double as its repr (read back exactly), each series by its name."""
    return "".join(
        " ".join(
            [f"{f.group}/{f.name}"]
            + [a.name if isinstance(a, Series) else repr(float(a)) for a in f.row.scalars]
        )
        + "\n"
        for f in FUNCTIONS
    )


if __name__ == "__main__":
    print(scalars_text(), end="")
