"""pyquorvant_ufunc under the array libraries, through numpy's __array_ufunc__ protocol: pandas
Series of numpy dtypes in, Series out with their index (and two indexes aligned by pandas
first); dask arrays in, lazy dask arrays out whose compute() has the bits of the numpy call, on
the threaded scheduler and on a distributed.LocalCluster, a pair of lazy arrays for the function
of two results; xarray DataArrays. Nullable columns, polars and dask DataFrames are in
test_data_libraries.py, and so are the positions and labels of a failing row of a Series."""

import re

import dask
import dask.array as da
import numpy as np
import pandas as pd
import pytest
import xarray as xr
from catalog import SEQUENCE
from oracle import BY_NAME, IDS, PAIRS, draw, first_error, same_array


def numpy_call(pair, args):
    with np.errstate(all="ignore"):
        return pair.fn(*args)


# pandas.

LABELS = [f"trade-{i}" for i in range(12)]


def as_series(pair, args, index=LABELS):
    """Every element-wise argument a Series on index; rows stay a 2-d array, one row a label."""
    return [
        a if kind == SEQUENCE else pd.Series(a, index=index, name=f"p{i}")
        for i, (a, kind) in enumerate(zip(args, pair.kinds(), strict=True))
    ]


@pytest.mark.parametrize("pair", PAIRS, ids=IDS)
def test_series_in_series_out_with_the_index(pair):
    args = draw(pair, np.random.default_rng(21), shapes=(12,))
    want = numpy_call(pair, args)
    with np.errstate(all="ignore"):
        got = pair.fn(*as_series(pair, args))
    for w, g in zip(
        want if isinstance(want, tuple) else (want,),
        got if isinstance(got, tuple) else (got,),
        strict=True,
    ):
        assert isinstance(g, pd.Series)
        assert list(g.index) == LABELS
        assert same_array(w, g.to_numpy())


def test_columns_of_a_dataframe_price_a_book_in_one_call():
    pair = BY_NAME["rates.roll_back_cont"]
    book = pd.DataFrame(
        dict(
            zip(
                ["P_t", "r", "tau"],
                draw(pair, np.random.default_rng(22), shapes=(50,)),
                strict=True,
            )
        ),
        index=pd.RangeIndex(100, 150),
    )
    with np.errstate(all="ignore"):
        got = pair.fn(book["P_t"], book["r"], book["tau"])
    assert got.index.equals(book.index)
    assert same_array(numpy_call(pair, [book[c].to_numpy() for c in book]), got.to_numpy())


@pytest.mark.parametrize(
    "name", ["equity.market_cap", "options.payoff_call", "equity.ownership_fraction"]
)
def test_two_series_with_different_indexes_are_aligned_by_pandas_first(name):
    # pandas takes the union of the labels, sorted, and gives each side NaN where it has no
    # value; the ufunc then sees the aligned arrays, so the results are the numpy call on them
    # (payoff_call of a NaN is +0.0, not NaN).
    pair = BY_NAME[name]
    left = pd.Series([4.0, 2.0, 8.0], index=["c", "a", "b"])
    right = pd.Series([2.0, 5.0, 3.0], index=["b", "c", "d"])
    got = pair.fn(left, right)
    aligned_left, aligned_right = left.align(right)
    assert list(got.index) == ["a", "b", "c", "d"]
    assert list(aligned_left.index) == ["a", "b", "c", "d"]
    assert same_array(
        numpy_call(pair, [aligned_left.to_numpy(), aligned_right.to_numpy()]), got.to_numpy()
    )
    assert np.isnan(aligned_left["d"])
    assert np.isnan(aligned_right["a"])


# dask.


def as_dask(pair, args, chunks=4):
    """Every argument a dask array in chunks along its first axis; a row in one chunk."""
    return [
        da.from_array(a, chunks=(chunks, -1) if kind == SEQUENCE else chunks)
        for a, kind in zip(args, pair.kinds(), strict=True)
    ]


@pytest.mark.parametrize("pair", PAIRS, ids=IDS)
def test_dask_threaded_scheduler_gives_the_bits_of_the_numpy_call(pair):
    # dask declines a ufunc of two results it does not know: payoff_binomial_call gives a pair
    # of lazy arrays of its own.
    args = draw(pair, np.random.default_rng(23), shapes=(10,), lengths=3)
    lazy = pair.fn(*as_dask(pair, args))
    assert all(isinstance(a, da.Array) for a in (lazy if isinstance(lazy, tuple) else (lazy,)))
    with np.errstate(all="ignore"):
        got = (
            dask.compute(*lazy, scheduler="threads")
            if isinstance(lazy, tuple)
            else lazy.compute(scheduler="threads")
        )
    assert same_array(numpy_call(pair, args), got)


def test_dask_with_numpy_and_python_arguments_mixed():
    # A numpy row shared by every element beside dask rows, and a Python float.
    pair = BY_NAME["equity.index_cap_weighted"]
    prev, now, before, _ = draw(pair, np.random.default_rng(24), shapes=(9,), lengths=[4, 6])
    got = pair.fn(da.from_array(prev, chunks=3), da.from_array(now, chunks=(3, -1)), before[0], 2.5)
    assert same_array(
        numpy_call(pair, [prev, now, before[0], 2.5]), got.compute(scheduler="threads")
    )


def test_dask_wants_each_row_in_one_chunk():
    prices = da.from_array(np.ones((4, 6)), chunks=(2, 3))
    with pytest.raises(ValueError, match="multiple chunks"):
        BY_NAME["equity.index_price_weighted"].fn(prices, 2.0)


@pytest.mark.parametrize(
    ("name", "args", "message"),
    [
        (
            "equity.ownership_fraction",
            [1.0, [4.0, 2.0, 0.0, 1.0]],
            "shares_outstanding must be > 0",
        ),
        (
            "equity.return_simple",
            [[1.0, 2.0, 3.0, 4.0], [1.0, 2.0, 3.0, -0.0]],
            "Previous price must be nonzero",
        ),
        ("equity.cost_of_equity", [1.0, 2.0, [1.0, 2.0, 0.0, 3.0]], "S0 must be nonzero"),
        (
            "equity.ddm_gordon_growth",
            [1.0, [0.1, 0.2, 0.3, 0.4], [0.0, 0.0, 0.3, 0.0]],
            "g must be less than r",
        ),
    ],
)
def test_a_check_failing_in_a_dask_chunk_raises_from_compute(name, args, message):
    # The graph is built without a trial call on zeros, which would fail these checks: the
    # error comes from the chunk that holds the failing element, with the core's message.
    pair = BY_NAME[name]
    lazy = pair.fn(
        *(da.from_array(np.asarray(a), chunks=2) if isinstance(a, list) else a for a in args)
    )
    assert isinstance(lazy, da.Array)
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        lazy.compute(scheduler="threads")
    assert first_error(pair, [np.asarray(a) for a in args], positions=False) == message


def test_a_local_cluster_gives_the_bits_of_the_numpy_call_for_every_function(client):
    draws = {
        pair.qualname: draw(pair, np.random.default_rng(25), shapes=(8,), lengths=3)
        for pair in PAIRS
    }
    lazy = [pair.fn(*as_dask(pair, draws[pair.qualname])) for pair in PAIRS]
    with dask.config.set(scheduler=client), np.errstate(all="ignore"):
        got = dask.compute(*lazy)
    differing = [
        pair.qualname
        for pair, g in zip(PAIRS, got, strict=True)
        if not same_array(numpy_call(pair, draws[pair.qualname]), g)
    ]
    assert differing == []


def test_a_local_cluster_prices_a_book_in_chunks(client):
    pair = BY_NAME["rates.compound_continuous"]
    rng = np.random.default_rng(26)
    book = [
        rng.uniform(1e3, 1e6, 200_000),
        rng.uniform(-0.01, 0.08, 200_000),
        rng.uniform(0.0, 30.0, 200_000),
    ]
    lazy = pair.fn(*(da.from_array(column, chunks=25_000) for column in book))
    assert same_array(pair.fn(*book), client.compute(lazy).result())


def test_a_check_failing_on_a_local_cluster_raises_from_result(client):
    shares = da.from_array(np.array([4.0, 2.0, 0.0, 1.0]), chunks=2)
    future = client.compute(BY_NAME["equity.ownership_fraction"].fn(1.0, shares))
    with pytest.raises(ValueError, match=r"^shares_outstanding must be > 0$"):
        future.result()


# xarray.


def test_xarray_data_array_in_data_array_out():
    pair = BY_NAME["rates.compound_continuous"]
    args = draw(pair, np.random.default_rng(27), shapes=(3, 4))
    arrays = [xr.DataArray(a, dims=("book", "trade")) for a in args]
    with np.errstate(all="ignore"):
        got = pair.fn(*arrays)
    assert isinstance(got, xr.DataArray)
    assert got.dims == ("book", "trade")
    assert same_array(numpy_call(pair, args), got.to_numpy())
