"""pyquorvant_ufunc in polars lazy queries beside the function on the columns' numpy arrays.

Each case collects `frame.lazy().select(expression)` of one function over N rows, in polars'
in-memory engine, against the function on the same values as float64 numpy arrays with out=
given (the ufunc itself, its defaults bound). report_arrays.py states the goal. Fastest of
--rounds interleaved rounds.
"""

import argparse
import json
import time

import numpy as np
import polars as pl

from pyquorvant_ufunc import equity, options, rates

N = 1_000_000


def columns(rng, n, nulls=0.0, dtype=pl.Float64):
    def column(low, high):
        values = rng.uniform(low, high, n)
        series = pl.Series(values).cast(dtype)
        if nulls:
            series = series.scatter(np.flatnonzero(rng.random(n) < nulls), None)
        return series

    return column


def cases(rng, n):
    found = {}
    for label, nulls, dtype in (
        ("", 0.0, pl.Float64),
        (", 10% null", 0.1, pl.Float64),
        (", Float32", 0.0, pl.Float32),
    ):
        column = columns(rng, n, nulls, dtype)
        found[f"compound_continuous{label}"] = (
            rates.compound_continuous,
            {"p0": column(1e3, 1e6), "r": column(-0.05, 0.1), "t": column(0.0, 30.0)},
            ("p0", "r", "t"),
        )
        found[f"market_cap{label}"] = (
            equity.market_cap,
            {"n": column(1e3, 1e9), "p": column(1.0, 500.0)},
            ("n", "p"),
        )
    column = columns(rng, n)
    found["check_put_call_parity (bool)"] = (
        options.check_put_call_parity,
        {
            "C": column(5.0, 15.0),
            "P": column(5.0, 15.0),
            "S": column(90.0, 110.0),
            "K": column(90.0, 110.0),
        },
        ("C", "P", "S", "K", 0.03, 1.0),
    )
    found["payoff_binomial_call (pair)"] = (
        options.payoff_binomial_call,
        {"Su": column(90.0, 130.0), "Sd": column(60.0, 100.0)},
        ("Su", "Sd", 100.0),
    )
    return found


def measure(function, data, arguments, rounds):
    frame = pl.DataFrame(data)
    expression = function(*(pl.col(a) if isinstance(a, str) else a for a in arguments))
    query = frame.lazy().select(expression.alias("result"))
    arrays = [
        data[a].cast(pl.Float64).fill_null(1.0).to_numpy() if isinstance(a, str) else a
        for a in arguments
    ]
    outs = tuple(
        np.empty(len(frame), bool if function is options.check_put_call_parity else float)
        for _ in range(function.ufunc.nout)
    )

    def raw():
        function(*arrays, out=outs if len(outs) > 1 else outs[0])

    def polars():
        query.collect()

    best = {"raw": float("inf"), "polars": float("inf")}
    contenders = [("raw", raw), ("polars", polars)]
    for r in range(rounds):
        for label, call in contenders[r % 2 :] + contenders[: r % 2]:
            start = time.perf_counter()
            call()
            best[label] = min(best[label], time.perf_counter() - start)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--rows", type=int, default=N)
    args = parser.parse_args()
    rng = np.random.default_rng(20261219)
    found = []
    for label, (function, data, arguments) in cases(rng, args.rows).items():
        best = measure(function, data, arguments, args.rounds)
        found.append(
            {
                "case": label,
                "rows": args.rows,
                "raw_seconds": best["raw"],
                "polars_seconds": best["polars"],
            }
        )
        print(f"polars lazy, {label}: x{best['polars'] / best['raw']:.2f}", flush=True)
    with open(args.out, "w") as f:
        json.dump({"polars": pl.__version__, "cases": found}, f, indent=1)


if __name__ == "__main__":
    main()
