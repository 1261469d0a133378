"""Every function in worker processes and on a dask cluster of worker processes: the functions
travel by reference, and every result, special values and errors included, is the one that a
serial loop in this process gives, to the bit."""

import concurrent.futures
import math
import multiprocessing
import random
import tomllib
from pathlib import Path

import dask.bag
import numpy as np
import pytest
from catalog import FUNCTIONS, IDS, INT, SEQUENCE, identical, outcome, same_outcome

from pyquorvant import equity, rates

# The message of every check the reference documents, up to " has " (a prices_prev too short
# says how long it is): what the random rows must trip between them.
CHECK_MESSAGES = {
    check["message"].split(" has ")[0]
    for path in (Path(__file__).resolve().parents[3] / "docs" / "reference" / "data").glob("*.toml")
    for entry in tomllib.loads(path.read_text())["function"]
    for check in entry.get("checks", [])
}
SPECIAL = (math.nan, math.inf, -math.inf, -0.0, 0.0, 5e-324, 1.7976931348623157e308)


def random_rows(function, count, seed):
    """Arguments drawn at random, a tenth of the doubles special values: enough to trip the
    checks and short price sequences now and then, and to carry NaN, infinities and -0.0."""
    rng = random.Random(f"{function.qualname}/{seed}")
    rows = []
    for _ in range(count):
        row = []
        for kind in function.kinds():
            if kind == SEQUENCE:
                row.append([rng.uniform(0.5, 2.0) for _ in range(rng.randrange(5))])
            elif kind == INT:
                row.append(rng.randrange(-12, 366))
            else:
                row.append(rng.choice(SPECIAL) if rng.random() < 0.1 else rng.uniform(-2.0, 10.0))
        rows.append(tuple(row))
    return rows


def a_book(size, seed=2026):
    """Cash flows as numpy columns: amounts, continuously compounded rates and years."""
    rng = np.random.default_rng(seed)
    return (
        rng.uniform(1e3, 1e6, size),
        rng.uniform(-0.01, 0.08, size),
        rng.uniform(0.0, 30.0, size),
    )


def same_bits(want, got):
    return np.asarray(want, np.float64).tobytes() == np.asarray(got, np.float64).tobytes()


# spawn and forkserver start each worker afresh, so that it imports pyquorvant by name to
# unpickle a function; fork hands it the parent's module.
@pytest.fixture(scope="module", params=["spawn", "forkserver", "fork"])
def pool(request):
    context = multiprocessing.get_context(request.param)
    with concurrent.futures.ProcessPoolExecutor(max_workers=2, mp_context=context) as executor:
        yield executor


class TestProcessPool:
    @pytest.mark.parametrize("function", FUNCTIONS, ids=IDS)
    def test_every_function(self, pool, function):
        rows = random_rows(function, 100, seed=1)
        futures = [pool.submit(function.fn, *row) for row in rows]
        for row, future in zip(rows, futures, strict=True):
            error = future.exception()
            assert same_outcome(outcome(function.fn, row), error or future.result()), row

    def test_rows_raise_errors_and_carry_special_values(self):
        # Otherwise the test above would prove nothing about either.
        outcomes = [outcome(f.fn, row) for f in FUNCTIONS for row in random_rows(f, 100, seed=1)]
        messages = {
            err.args[0].split(" has ")[0] for err in outcomes if isinstance(err, ValueError)
        }
        assert messages == CHECK_MESSAGES
        floats = [x for x in outcomes if type(x) is float]
        assert any(map(math.isnan, floats))
        assert math.inf in floats
        assert -math.inf in floats

    def test_a_book_mapped_in_chunks(self, pool):
        amounts, rates_, years = (column.tolist() for column in a_book(100_000))
        serial = [rates.roll_back_cont(*flow) for flow in zip(amounts, rates_, years, strict=True)]
        got = list(pool.map(rates.roll_back_cont, amounts, rates_, years, chunksize=10_000))
        assert all(type(x) is float for x in got)
        assert same_bits(serial, got)


class TestDask:
    @pytest.mark.parametrize("function", FUNCTIONS, ids=IDS)
    def test_every_function_over_partitions(self, client, function):
        # A ValueError in one row fails the whole computation: here only rows that succeed.
        rows = [
            row
            for row in random_rows(function, 200, seed=2)
            if not isinstance(outcome(function.fn, row), ValueError)
        ]
        got = client.compute(dask.bag.from_sequence(rows, npartitions=4).starmap(function.fn))
        got = got.result()
        assert len(got) == len(rows)
        for row, value in zip(rows, got, strict=True):
            assert identical(function.fn(*row), value), row

    def test_an_error_in_a_partition_is_raised_by_result(self, client):
        rows = [(10.0, 4.0), (10.0, 0.0), (1.0, 2.0)]
        bag = dask.bag.from_sequence(rows, npartitions=3).starmap(equity.ownership_fraction)
        with pytest.raises(ValueError, match=r"^shares_outstanding must be > 0$"):
            client.compute(bag).result()

    def test_a_large_book_over_partitions(self, client):
        # Defined here, so that cloudpickle sends it by value: the workers cannot import tests.
        # Columns go as numpy arrays; distributed serializes a list of floats item by item.
        def present_values(flows):
            amounts, rates_, years = flows
            return np.fromiter(
                map(rates.roll_back_cont, amounts, rates_, years), np.float64, len(amounts)
            )

        book = a_book(400_000)
        partitions = [
            tuple(column[i : i + 50_000] for column in book) for i in range(0, 400_000, 50_000)
        ]
        futures = client.map(present_values, client.scatter(partitions))
        got = np.concatenate(client.gather(futures))
        serial = [rates.roll_back_cont(*flow) for flow in zip(*book, strict=True)]
        assert same_bits(serial, got)
