"""The DuckDB extension beside DuckDB's own SQL expression of the same steps and the engines
guide's arrow function, over the same table.

Each case computes one column over N rows of a table in DuckDB's memory, as
`select min(x) from (select <call> as x from book)`, so that every row is computed and nothing but
a number leaves DuckDB: the extension's function, DuckDB's own expression of the formula's steps
(with its check, through DuckDB's error(), where it has one) and, for a few cases, the arrow function of the engines
guide, which calls the array module on each batch from Python. One thread, so that the three
meet the same machine; fastest of --rounds interleaved rounds. report_arrays.py states the goal.
"""

import argparse
import json
import time

import duckdb

from pyquorvant_ufunc import duckdb as quorvant_duckdb
from pyquorvant_ufunc import equity, rates

N = 1_000_000

# The columns of the book, drawn by DuckDB from a fixed seed: m an INTEGER, prices a DOUBLE[] of
# ten, p0_null p0 with a tenth of its rows NULL.
BOOK = """
create table book as select
  1e3 + random() * 1e6 as p0, random() * 0.15 - 0.05 as r, random() * 30.0 as t,
  random() * 0.05 as q, (1 + random() * 364)::INTEGER as m, 1.0 + random() * 12.0 as mm,
  1e3 + random() * 1e9 as n, 1.0 + random() * 500.0 as p, 1.0 + random() * 500.0 as k,
  [random() * 100.0 for _ in range(10)] as prices,
  case when random() < 0.1 then null else 1e3 + random() * 1e6 end as p0_null
from range({rows})
"""

# (case, the extension's call, DuckDB's own expression of its steps, the arrow function's name or
# None): the arrow functions are registered below.
CASES = [
    ("compound_continuous", "compound_continuous(p0, r, t)", "exp(r * t) * p0", "arrow_grow"),
    (
        "compound_continuous, 10% null",
        "compound_continuous(p0_null, r, t)",
        "exp(r * t) * p0_null",
        None,
    ),
    ("market_cap", "market_cap(n, p)", "n * p", "arrow_market_cap"),
    (
        "ownership_fraction",
        "ownership_fraction(p, n)",
        "case when n <= 0.0 then error('shares_outstanding must be > 0') else p / n end",
        None,
    ),
    (
        "return_simple",
        "return_simple(p, k)",
        "case when k = 0.0 then error('Previous price must be nonzero') else p / k - 1.0 end",
        None,
    ),
    ("payoff_call", "payoff_call(p, k)", "case when p > k then p - k else 0.0 end", None),
    ("roll_back_cont", "roll_back_cont(p0, r, t)", "exp((-r) * t) * p0", None),
    (
        "forward_price_cont_yield",
        "forward_price_cont_yield(p0, r, q, t)",
        "exp((r - q) * t) * p0",
        None,
    ),
    ("profit_simple", "profit_simple(p0, k, r, t)", "k - exp(r * t) * p0", None),
    ("compound_discrete", "compound_discrete(p0, r, m, t)", "pow(r / m + 1.0, m * t) * p0", None),
    ("nominal_to_continuous", "nominal_to_continuous(r, mm)", "ln(r / mm + 1.0) * mm", None),
    (
        "index_price_weighted, 10 a row",
        "index_price_weighted(prices, p)",
        "list_reduce(prices, lambda a, b: a + b, 0.0) / p",
        None,
    ),
]


def arrow_functions(con):
    """The engines guide's arrow functions: a def of exactly the SQL arguments."""
    double = duckdb.sqltypes.DOUBLE

    def arrow_grow(p0, r, t):
        return rates.compound_continuous(p0, r, t)

    def arrow_market_cap(n, p):
        return equity.market_cap(n, p)

    con.create_function("arrow_grow", arrow_grow, [double] * 3, double, type="arrow")
    con.create_function("arrow_market_cap", arrow_market_cap, [double] * 2, double, type="arrow")


def arrow_call(call, name):
    return f"{name}({call.partition('(')[2]}"


def measure(con, contenders, rounds):
    best = dict.fromkeys(contenders, float("inf"))
    order = list(contenders)
    for r in range(rounds):
        for label in order[r % len(order) :] + order[: r % len(order)]:
            start = time.perf_counter()
            con.execute(f"select min(x) from (select {contenders[label]} as x from book)")
            con.fetchall()
            best[label] = min(best[label], time.perf_counter() - start)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--rows", type=int, default=N)
    parser.add_argument("--quick", action="store_true", help="fewer rounds, fewer rows")
    args = parser.parse_args()
    if args.quick:
        args.rounds, args.rows = 3, N // 10
    with quorvant_duckdb.connect(config={"threads": 1}) as con:
        con.execute("select setseed(0.2026)")
        con.execute(BOOK.format(rows=args.rows))
        arrow_functions(con)
        found = []
        for label, call, expression, arrow in CASES:
            contenders = {"extension": call, "expression": expression}
            if arrow:
                contenders["arrow"] = arrow_call(call, arrow)
            best = measure(con, contenders, args.rounds)
            found.append(
                {
                    "case": label,
                    "rows": args.rows,
                    "extension_seconds": best["extension"],
                    "expression_seconds": best["expression"],
                    "arrow_seconds": best.get("arrow"),
                }
            )
            print(
                f"duckdb, {label}: x{best['extension'] / best['expression']:.2f} of the expression",
                flush=True,
            )
    with open(args.out, "w") as f:
        json.dump({"duckdb": duckdb.__version__, "threads": 1, "cases": found}, f, indent=1)


if __name__ == "__main__":
    main()
