"""Leak checks of pyquorvant_ufunc, by test_leaks.py's measures and limits: calls on arrays,
by keyword with out= and where=, on Python numbers, and down each path that raises (a check, m
beyond 32 bits, a refused cast), CALLS times each (100,000 by default, QUORVANT_LEAK_CALLS),
leave the reference counts of the function, its ufunc, every argument and numpy's DTypes
unchanged, and no growth of blocks, resident or traced memory beyond test_leaks.py's limits.

The loops are one template and the functions two, so the calls go to one function of each
shape: doubles only, a check, a bool result, two results, the int m, one row, two rows, a
check of rows; and lazy polars queries, which run the loops through the polars plugin. A
failing call on arrays looks for the position of the first failure, some twenty calls of numpy
in Python, about 0.2 ms: those take a tenth as many calls, which still shows a leak of a block
a call tenfold.

Run on the release build, not under a sanitizer, whose allocator keeps freed memory aside."""

import dataclasses
from collections.abc import Callable

import numpy as np
import polars as pl
import pytest
from catalog import FLOAT, INT, SEQUENCE, falling
from oracle import BY_NAME, FAILING, draw
from test_leaks import CALLS, check, measure


@dataclasses.dataclass
class Case:
    id: str
    call: Callable[[], object]
    objects: list  # whose reference counts must not change
    error: type | None = None
    calls: int = CALLS


def first(pair, kind):
    return pair.kinds().index(kind)


def failing_arguments(pair, shape):
    """Arguments whose last element fails the function's check; the Value Line indexes fail by
    a short prices_prev instead."""
    if pair.qualname in FAILING:
        at, value = FAILING[pair.qualname]
        args = draw(pair, np.random.default_rng(1), shapes=shape, lengths=3)
        args[at][(-1,) * len(shape)] = value
        return args
    return draw(pair, np.random.default_rng(1), shapes=shape, lengths=[3, 2])


SHAPES = [
    "equity.market_cap",
    "equity.ownership_fraction",
    "options.check_put_call_parity",
    "options.payoff_binomial_call",
    "rates.compound_discrete",
    "equity.index_price_weighted",
    "equity.index_cap_weighted",
    "equity.index_value_line_geo",
]

# The DTypes of the loops' operands and of what numpy casts to them: the promoter hands numpy a
# new reference to each DType it names.
DTYPES = [type(np.dtype(c)) for c in "dlLqQ?fe"]


def cases():
    made = []
    for pair in (BY_NAME[name] for name in SHAPES):
        fn, name = pair.fn, pair.qualname
        base = [fn, pair.ufunc, *DTYPES]
        args = draw(pair, np.random.default_rng(0), shapes=(8,), lengths=3)
        made.append(Case(f"{name}-arrays", lambda fn=fn, a=args: fn(*a), base + args))
        kwargs = dict(zip(pair.names(), args, strict=True))
        outs = tuple(
            np.empty(8, bool if pair.result == "bool" else np.float64)
            for _ in range(2 if pair.result.startswith("tuple") else 1)
        )
        kwargs["out"] = outs if len(outs) == 2 else outs[0]
        if not pair.has(SEQUENCE):
            kwargs["where"] = np.arange(8) % 3 != 0
        made.append(
            Case(
                f"{name}-keywords-out-where",
                lambda fn=fn, k=kwargs: fn(**k),
                base + list(kwargs.values()) + list(outs),
            )
        )
        numbers = falling(pair.scalar)
        made.append(Case(f"{name}-numbers", lambda fn=fn, a=numbers: fn(*a), base + numbers))
        refused = list(args)
        refused[first(pair, FLOAT)] = refused[first(pair, FLOAT)].astype(np.complex128)
        made.append(
            Case(
                f"{name}-complex-refused",
                lambda fn=fn, a=refused: fn(*a),
                base + refused,
                TypeError,
            )
        )
        if pair.fails:
            error = OverflowError if pair.has(INT) else ValueError
            at_2_d = failing_arguments(pair, (2, 4))
            made.append(
                Case(
                    f"{name}-fails-with-a-position",
                    lambda fn=fn, a=at_2_d: fn(*a),
                    base + at_2_d,
                    error,
                    CALLS // 10,
                )
            )
            at_0_d = [
                a[(0,) * (a.ndim - (k == SEQUENCE))] if a.ndim else a
                for a, k in zip(failing_arguments(pair, (1,)), pair.kinds(), strict=True)
            ]
            made.append(
                Case(f"{name}-fails-0-d", lambda fn=fn, a=at_0_d: fn(*a), base + at_0_d, error)
            )
    compound = BY_NAME["rates.compound_discrete"]
    p0, years = np.array([1000.0, 2.5]), np.array([2.0, 0.5])
    for label, args, error, calls in [
        ("m-float-refused", (p0, 0.05, np.array([12.0, 1.0]), years), TypeError, CALLS),
        ("m-0-d-too-wide", (1000.0, 0.05, np.array(2**40), 2.0), OverflowError, CALLS),
        (
            "m-ulonglong-too-wide",
            (p0, 0.05, np.array([2**64 - 12, 2**63]), years),
            OverflowError,
            CALLS // 10,
        ),
        ("m-python-int-beyond-64-bits", (p0, 0.05, 2**70, years), OverflowError, CALLS // 10),
    ]:
        made.append(
            Case(
                f"rates.compound_discrete-{label}",
                lambda a=args: compound.fn(*a),
                [compound.fn, compound.ufunc, *args, *DTYPES],
                error,
                calls,
            )
        )
    made.extend(polars_cases())
    return made


def polars_cases():
    """Lazy queries that polars runs through the plugin: a result with nulls, a pair and a
    failed check, on 1000 rows, so that a result or an input kept by a collect is a
    megabyte in a hundredth of the calls (a collect costs as much as a hundred ufunc calls)."""
    rows = np.linspace(1.0, 2.0, 1000)
    frame = pl.DataFrame(
        {
            "a": rows,
            "b": pl.Series(rows + 1.0).scatter([3, 700], None),
            "z": np.where(np.arange(1000) == 500, 0.0, rows),
        }
    ).lazy()
    queries = {
        "market_cap-nulls": (BY_NAME["equity.market_cap"], ("a", "b"), None),
        "payoff_binomial_call": (BY_NAME["options.payoff_binomial_call"], ("a", "b", 1.5), None),
        "ownership_fraction-fails": (
            BY_NAME["equity.ownership_fraction"],
            ("a", "z"),
            pl.exceptions.ComputeError,
        ),
    }
    made = []
    for label, (pair, args, error) in queries.items():
        query = frame.select(pair.fn(*(pl.col(a) if isinstance(a, str) else a for a in args)))
        made.append(
            Case(
                f"polars-plugin-{label}", query.collect, [pair.fn, pair.ufunc], error, CALLS // 100
            )
        )
    return made


CASES = cases()


def runner(case) -> Callable[[int], None]:
    call, error = case.call, case.error
    if error is None:

        def run(n):
            with np.errstate(all="ignore"):
                for _ in range(n):
                    call()
    else:

        def run(n):
            with np.errstate(all="ignore"):
                for _ in range(n):
                    try:
                        call()
                    except error:
                        pass
                    else:
                        raise AssertionError(f"{case.id} raised no {error}")

    return run


@pytest.mark.parametrize("case", CASES, ids=[c.id for c in CASES])
def test_array_calls_leak_nothing(case, growth):
    check(measure(runner(case), case.objects, case.calls), case.id, growth)
