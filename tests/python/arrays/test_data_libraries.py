"""pyquorvant_ufunc where users' data lives: pandas' nullable and pyarrow columns, polars Series
and expressions (eager, lazy, streaming), pyarrow arrays, dask DataFrames, xarray's apply_ufunc
over dask, DuckDB's arrow functions. A missing value is never computed (no check, no warning)
and is missing in the result, of the nullable dtype; every present value has the bits of the
numpy call on the same values."""

import itertools
import os
import re
import resource
import warnings

import dask
import dask.dataframe as dd
import duckdb
import numpy as np
import pandas as pd
import polars as pl
import pyarrow as pa
import pyarrow.compute
import pytest
import xarray as xr
from catalog import INT, SEQUENCE
from oracle import PAIRS, draw, mend, same_bits

from pyquorvant_ufunc import _ufuncs, equity, options, rates

ELEMENTWISE = [pair for pair in PAIRS if not pair.has(SEQUENCE)]
EW_IDS = [pair.qualname for pair in ELEMENTWISE]
N = 40


def numpy_call(pair, args, **kwargs):
    with np.errstate(all="ignore"):
        got = pair.fn(*args, **kwargs)
    return got if isinstance(got, tuple) else (got,)


def numpy_present(pair, args, missing):
    """numpy's results on the rows that are not missing, zeros on the others."""
    dtype = bool if pair.result == "bool" else float
    out = tuple(np.zeros(N, dtype) for _ in range(pair.ufunc.nout))
    return numpy_call(pair, args, where=~missing, out=out)


def book(pair, seed=31):
    """Arguments of N rows for pair, and the rows to make missing: every third."""
    args = draw(pair, np.random.default_rng(seed), shapes=(N,), special=0.1)
    missing = np.arange(N) % 3 == 1
    return args, missing


def hide_failures(pair, args, missing):
    """Values under the mask (one for all arguments, or one each) that would fail a check if
    they were computed: zeros (a divisor, shares_outstanding), inf for g (g < r fails), 2**40
    for m."""
    masks = np.broadcast_to(missing, (len(args), *np.shape(missing)[-1:]))
    for a, kind, m in zip(args, pair.kinds(), masks, strict=True):
        if kind == INT:
            a[m] = 2**40
        else:
            a[m] = 0.0 if pair.qualname != "equity.ddm_gordon_growth" else np.inf
    return args


# pandas' nullable columns.


@pytest.mark.parametrize("flavour", ["masked", "pyarrow"])
@pytest.mark.parametrize("pair", ELEMENTWISE, ids=EW_IDS)
def test_a_missing_row_of_a_nullable_column_is_never_computed(pair, flavour):
    args, missing = book(pair)
    want = numpy_present(pair, args, missing)
    hidden = hide_failures(pair, [a.copy() for a in args], missing)
    columns = []
    for a, kind in zip(hidden, pair.kinds(), strict=True):
        # Built from values and mask, so that a NaN stays a value (pandas reads NaN as <NA>).
        if flavour == "pyarrow":
            array = pd.arrays.ArrowExtensionArray(pa.array(a, mask=missing))
        elif kind == INT:
            array = pd.arrays.IntegerArray(a, missing.copy())
        else:
            array = pd.arrays.FloatingArray(a, missing.copy())
        columns.append(pd.Series(array, index=pd.RangeIndex(100, 100 + N), name="x"))
    with np.errstate(all="ignore"):  # a missing row computed would fail a check (hidden)
        got = pair.fn(*columns)
    got = got if isinstance(got, tuple) else (got,)
    for w, g in zip(want, got, strict=True):
        assert g.index.equals(columns[0].index)
        assert g.name == "x"
        kind = "bool" if pair.result == "bool" else "float"
        names = {
            ("masked", "bool"): "boolean",
            ("masked", "float"): "Float64",
            ("pyarrow", "bool"): "bool[pyarrow]",
            ("pyarrow", "float"): "double[pyarrow]",
        }
        assert str(g.dtype) == names[flavour, kind]
        assert g.isna().to_numpy().tolist() == missing.tolist()
        present = g[~missing].to_numpy(dtype=w.dtype)
        assert same_bits(present, np.asarray(w)[~missing])


def test_the_reproducers_of_masked_columns():
    s = pd.Series([4.0, 0.0, 2.0], dtype="Float64")
    for masked in (s.mask(s <= 0), s.where(s > 0), s.replace(0.0, pd.NA)):
        got = equity.ownership_fraction(1.0, masked)
        assert got.dtype == "Float64"
        assert got.isna().tolist() == [False, True, False]
    m = pd.Series([12, 2**40, 4], dtype="Int64")
    got = rates.compound_discrete(1000.0, 0.05, m.mask(m > 2**31), 1.0)
    assert got.isna().tolist() == [False, True, False]
    pa_m = pd.Series([12, None, 4], dtype="int64[pyarrow]")
    assert rates.compound_discrete(1000.0, 0.05, pa_m, 1.0).isna().tolist() == [False, True, False]


def test_pd_na_as_a_number_is_missing_in_the_result():
    assert equity.ownership_fraction(1.0, pd.NA) is pd.NA
    got = equity.ownership_fraction(pd.Series([1.0, 2.0]), pd.NA)
    assert got.dtype == "Float64"
    assert got.isna().all()


def test_a_present_failing_value_of_a_nullable_column_raises_with_its_position():
    s = pd.Series([4.0, None, -1.0, 0.0], dtype="Float64")
    with pytest.raises(
        ValueError,
        match=r"^shares_outstanding must be > 0 \(first at index "
        r"\(2,\)\)$",
    ):
        equity.ownership_fraction(1.0, s)


def test_nullable_series_are_aligned_by_their_labels():
    left = pd.Series([1.0, 2.0, None], index=["a", "b", "c"], dtype="Float64")
    right = pd.Series([4.0, 8.0], index=["b", "d"], dtype="Float64")
    got = equity.ownership_fraction(left, right)
    assert list(got.index) == ["a", "b", "c", "d"]
    assert got.isna().tolist() == [True, False, True, True]
    assert got["b"] == 0.5


def test_a_dataframe_of_nullable_columns_gives_a_dataframe():
    frame = pd.DataFrame({"x": [100.0, None], "y": [50.0, 10.0]}, dtype="Float64")
    got = equity.market_cap(frame, 2.0)
    assert isinstance(got, pd.DataFrame)
    assert list(got.columns) == ["x", "y"]
    assert got.isna().to_numpy().tolist() == [[False, False], [True, False]]


# pyarrow arrays.


def test_a_pyarrow_array_gives_a_pyarrow_array_with_its_nulls():
    shares = pa.array([4.0, None, 0.5])
    got = equity.ownership_fraction(1.0, shares)
    assert isinstance(got, pa.Array)
    assert got.type == pa.float64()
    assert got.to_pylist() == [0.25, None, 2.0]
    chunked = pa.chunked_array([[120.0, None], [80.0]])
    up, down = options.payoff_binomial_call(chunked, 90.0, 100.0)
    assert up.to_pylist() == [20.0, None, 0.0]
    assert down.to_pylist() == [0.0, None, 0.0]


# A value under a missing element that would warn if it were computed (exp overflows at a
# rate of 1e3 over 10 years) or fail a check: the call neither warns nor raises, while the same
# value present still does, as numpy gives it for the present elements alone.
HIDDEN_OVERFLOW = [np.array([0.05, 1e3, 0.03]), [True, False, True]]


def nullable(library, values, present):
    values = np.asarray(values, float)
    if library == "pandas":
        return pd.Series(pd.arrays.FloatingArray(values, ~np.asarray(present)))
    if library == "pyarrow":
        return pa.array(values, mask=~np.asarray(present))
    return pl.Series(values).scatter(np.flatnonzero(~np.asarray(present)), None)


@pytest.mark.parametrize("library", ["pandas", "pyarrow", "polars"])
def test_a_missing_element_neither_warns_nor_fails_a_check(library):
    rates_, present = HIDDEN_OVERFLOW
    with np.errstate(all="raise"):
        got = rates.compound_continuous(100.0, nullable(library, rates_, present), 10.0)
        shares = equity.ownership_fraction(
            1.0, nullable(library, [4.0, 0.0, -1.0], [True, False, False])
        )
        with pytest.raises(FloatingPointError, match="overflow"):
            rates.compound_continuous(100.0, nullable(library, rates_, [True, True, False]), 10.0)
        with pytest.raises(ValueError, match=r"\(first at index \(2,\)\)"):
            equity.ownership_fraction(1.0, nullable(library, [4.0, 0.0, -1.0], [True, False, True]))
    want = rates.compound_continuous(100.0, rates_[[0, 2]], 10.0)
    values = pl.Series(got).to_numpy() if library != "pandas" else got.to_numpy(float, na_value=0)
    assert values[[0, 2]].tobytes() == want.tobytes()
    assert pl.Series(shares).is_null().to_list() == [False, True, True]


# polars.


def polars_columns(pair, hidden, missing):
    return {
        f"a{i}": pl.Series(f"a{i}", a).scatter(np.flatnonzero(missing), None)
        for i, a in enumerate(hidden)
    }


def polars_result_bits(pair, got, missing, want):
    got = [got.struct.field(field) for field in ("up", "down")] if pair.ufunc.nout == 2 else [got]
    for w, g in zip(want, got, strict=True):
        assert g.is_null().to_list() == missing.tolist()
        present = g.filter(~pl.Series(missing)).to_numpy().astype(w.dtype)
        assert same_bits(present, np.asarray(w)[~missing])


# polars runs a lazy query's batches in threads of its own, which np.errstate does not reach.
@pytest.mark.filterwarnings("ignore::RuntimeWarning")
@pytest.mark.parametrize("pair", ELEMENTWISE, ids=EW_IDS)
def test_polars_series_eager_lazy_and_streaming(pair):
    args, missing = book(pair, seed=32)
    want = numpy_present(pair, args, missing)
    columns = polars_columns(pair, hide_failures(pair, [a.copy() for a in args], missing), missing)
    with np.errstate(all="ignore"):
        eager = pair.fn(*columns.values())
        frame = pl.DataFrame(columns)
        expression = pair.fn(*(pl.col(name) for name in columns)).alias("r")
        lazy = frame.lazy().select(expression).collect()["r"]
        streamed = frame.lazy().select(expression).collect(engine="streaming")["r"]
    dtype = {"float": pl.Float64, "bool": pl.Boolean}.get(pair.result)
    for got in (eager, lazy, streamed):
        assert isinstance(got, pl.Series)
        if dtype is not None:
            assert got.dtype == dtype
        else:
            assert got.dtype == pl.Struct({"up": pl.Float64, "down": pl.Float64})
        polars_result_bits(pair, got, missing, want)


def test_polars_float32_columns_and_python_numbers_between_columns():
    frame = pl.DataFrame({"p0": pl.Series([1.0, 2.0], dtype=pl.Float32), "t": [1.0, 2.0]})
    got = frame.select(rates.compound_continuous(pl.col("p0"), 0.05, pl.col("t")).alias("v"))
    want = rates.compound_continuous(np.array([1.0, 2.0], np.float32), 0.05, np.array([1.0, 2.0]))
    assert got["v"].dtype == pl.Float64
    assert got["v"].to_numpy().tobytes() == want.tobytes()


def test_polars_sequence_functions_take_array_and_list_columns_row_by_row():
    rows = np.array([[1.0, 2.0, 4.0], [3.0, 5.0, 7.0]])
    want = equity.index_price_weighted(rows, 2.0)
    for dtype in (pl.Array(pl.Float64, 3), pl.List(pl.Float64)):
        frame = pl.DataFrame({"prices": pl.Series(rows.tolist(), dtype=dtype)})
        got = frame.select(equity.index_price_weighted(pl.col("prices"), 2.0).alias("v"))["v"]
        assert got.to_numpy().tobytes() == want.tobytes()
    # A plain column given for a sequence is one row.
    assert equity.index_price_weighted(pl.Series([1.0, 2.0, 4.0]), 2.0) == 3.5


def test_a_failing_value_in_a_polars_expression_names_its_index_in_the_batch():
    frame = pl.DataFrame({"s": [4.0, 0.0, 2.0]})
    query = frame.lazy().select(equity.ownership_fraction(1.0, pl.col("s")))
    with pytest.raises(
        pl.exceptions.ComputeError,
        match=r"message: shares_outstanding must be > 0 \(first at index "
        r"\(\d+,\) of a batch of \d+ rows cut by polars\)",
    ):
        query.collect()
    # A Series, eager, raises the ufunc's own error, its index the Series'.
    with pytest.raises(
        ValueError, match=r"^shares_outstanding must be > 0 \(first at index \(1,\)\)$"
    ):
        equity.ownership_fraction(1.0, frame["s"])


def test_polars_checks_do_not_see_nulls_inside_when():
    frame = pl.DataFrame({"D": [1.0, 1.0], "r": [0.08, None], "g": [0.02, 0.5]})
    got = frame.select(
        pl.when(pl.col("r").is_not_null())
        .then(equity.ddm_gordon_growth(pl.col("D"), pl.col("r"), pl.col("g")))
        .alias("v")
    )["v"]
    assert got.is_null().to_list() == [False, True]


# polars expressions as a native plugin: the loops run in polars' threads on its Arrow columns.

PLUGIN_ROWS = 5000  # beyond a block of the plugin's, so that blocks cross chunks


def chunked(series, cuts):
    """series in chunks cut at the given fractions of its length."""
    at = [0, *sorted(int(len(series) * c) for c in cuts), len(series)]
    return pl.concat([series[a:b] for a, b in itertools.pairwise(at)], rechunk=False)


# Each column cut into chunks of its own boundaries, or the whole frame sliced at an offset that
# is not a multiple of 8, so that a validity bitmap is read from the middle of a byte.
LAYOUTS = {
    "one chunk": lambda columns: pl.DataFrame(list(columns)),
    "chunks differ": lambda columns: pl.DataFrame(
        [chunked(c, [0.1 * (i + 1), 0.33 + 0.05 * i, 0.41]) for i, c in enumerate(columns)]
    ),
    "sliced": lambda columns: pl.DataFrame(
        [chunked(c, [0.3 + 0.1 * i]) for i, c in enumerate(columns)]
    ).slice(13, PLUGIN_ROWS - 20),
}


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("pair", ELEMENTWISE, ids=EW_IDS)
def test_polars_plugin_reads_chunks_and_slices_with_nulls(pair, layout):
    args = draw(pair, np.random.default_rng(33), shapes=(PLUGIN_ROWS,), special=0.1)
    missing = np.random.default_rng(34).random((len(args), PLUGIN_ROWS)) < 0.05
    missing[:, 2000:4200] = False  # a block of the plugin's without a null
    hidden = hide_failures(pair, [a.copy() for a in args], missing)
    frame = LAYOUTS[layout](
        [
            pl.Series(f"a{i}", a).scatter(np.flatnonzero(m), None)
            for i, (a, m) in enumerate(zip(hidden, missing, strict=True))
        ]
    )
    rows = slice(13, PLUGIN_ROWS - 7) if layout == "sliced" else slice(None)
    absent = missing.any(axis=0)[rows]
    want = numpy_call(
        pair,
        [a[rows] for a in args],
        where=~absent,
        out=tuple(
            np.zeros(len(absent), bool if pair.result == "bool" else float)
            for _ in range(pair.ufunc.nout)
        ),
    )
    expression = pair.fn(*(pl.col(name) for name in frame.columns)).alias("r")
    for engine in ("in-memory", "streaming"):
        polars_result_bits(
            pair, frame.lazy().select(expression).collect(engine=engine)["r"], absent, want
        )


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
@pytest.mark.parametrize("pair", ELEMENTWISE, ids=EW_IDS)
def test_polars_plugin_takes_a_python_number_in_every_position(pair):
    args = draw(pair, np.random.default_rng(35), shapes=(N,), special=0.1)
    mend(pair, args)
    frame = pl.DataFrame({f"a{i}": a for i, a in enumerate(args)})
    for k, kind in enumerate(pair.kinds()):
        number = int(args[k][0]) if kind == INT else float(args[k][0])
        given = [number if i == k else pl.col(f"a{i}") for i in range(len(args))]
        query = frame.lazy().select(pair.fn(*given))
        try:
            want = numpy_call(pair, [number if i == k else a for i, a in enumerate(args)])
        except ValueError as error:  # the number fails a check beside another row
            with pytest.raises(
                pl.exceptions.ComputeError, match=re.escape(str(error).partition(" (first at")[0])
            ):
                query.collect()
            continue
        got = query.collect().to_series()
        assert got.name == ("a1" if k == 0 else "a0")
        polars_result_bits(pair, got, np.zeros(N, bool), want)


WHOLE_VALUES = [0, 1, 3, 12, 2**31 - 1, 2**53 + 1, 2**62 + 3]


@pytest.mark.parametrize(
    ("dtype", "values"),
    [
        (pl.Float32, [0.1, -2.5, 3e38, 1e-45]),
        (pl.Int32, [0, 1, -7, 2**31 - 1]),
        (pl.Int64, [*WHOLE_VALUES, -(2**63)]),
        (pl.UInt64, [*WHOLE_VALUES, 2**63 + 1, 2**64 - 1]),
        (pl.UInt8, [0, 1, 255, 7]),
        (pl.Boolean, [True, False, True, True]),
    ],
)
def test_polars_plugin_casts_columns_to_float64_as_numpy_does(dtype, values):
    column = pl.Series("p0", values, dtype=dtype)
    t = np.linspace(0.0, 3.0, len(values))
    want = rates.compound_continuous(column.to_numpy(), 0.05, t)
    got = (
        pl.DataFrame([column, pl.Series("t", t)])
        .lazy()
        .select(rates.compound_continuous(pl.col("p0"), 0.05, pl.col("t")))
        .collect()["p0"]
    )
    assert got.dtype == pl.Float64
    assert got.to_numpy().tobytes() == want.tobytes()


@pytest.mark.parametrize(
    ("dtype", "m", "error"),
    [
        (pl.Int64, [12, 1, -4, 2**31 - 1], None),
        (pl.Int8, [12, 1, -4, 127], None),
        (pl.UInt32, [12, 1, 4, 2**31 - 1], None),
        (pl.UInt64, [12, 1, 4, 2**31 - 1], None),
        (pl.Boolean, [True, False, True, True], None),
        (
            pl.Int64,
            [12, 1, 2**40, 4],
            (
                r"m = 1099511627776 does not fit in a 32-bit int \(first "
                r"at index \(\d+,\) of a batch of \d+ rows cut by polars\)"
            ),
        ),
        (
            pl.UInt64,
            [12, 2**64 - 1, 1, 4],
            r"m = 18446744073709551615 does not fit in a 32-bit int",
        ),
        (pl.UInt32, [12, 1, 2**32 - 1, 4], r"m = 4294967295 does not fit in a 32-bit int"),
        (
            pl.Float64,
            [12.0, 1.0, 4.0, 2.0],
            r"Cannot cast ufunc 'compound_discrete' input 2 from Float64 to int64",
        ),
    ],
)
def test_polars_plugin_takes_the_integer_m_of_any_integer_column(dtype, m, error):
    frame = pl.DataFrame({"p0": [100.0, 50.0, 7.0, 1e6], "m": pl.Series(m, dtype=dtype)})
    query = frame.lazy().select(rates.compound_discrete(pl.col("p0"), 0.05, pl.col("m"), 2.0))
    if error is not None:
        with pytest.raises(pl.exceptions.ComputeError, match=error):
            query.collect()
        return
    with np.errstate(divide="ignore"):  # m = 0 (False)
        want = rates.compound_discrete(frame["p0"].to_numpy(), 0.05, frame["m"].to_numpy(), 2.0)
    assert query.collect()["p0"].to_numpy().tobytes() == want.tobytes()


@pytest.mark.parametrize("nulls", [[10], [10, 2200]], ids=["whole block", "present rows"])
def test_polars_plugin_names_the_failing_row_of_a_block_past_the_failures_under_nulls(nulls):
    # A zero under the null at row 10 fails the first block computed whole, which is then
    # computed again on its present rows and passes; the second block fails at row 2500, computed
    # whole or, with a null of its own, on its present rows: the index is the row's in the batch.
    shares = np.ones(3000)
    shares[[10, 2500]] = 0.0
    frame = pl.DataFrame([pl.Series("s", shares).scatter(nulls, None)])
    query = frame.lazy().select(equity.ownership_fraction(1.0, pl.col("s")))
    with pytest.raises(
        pl.exceptions.ComputeError,
        match=re.escape(
            "message: shares_outstanding must be > 0 (first at index (2500,) of a batch of 3000 "
            "rows cut by polars)"
        ),
    ):
        query.collect(engine="in-memory")


def test_polars_plugin_on_empty_and_all_null_columns():
    empty = pl.DataFrame({"s": pl.Series([], dtype=pl.Float64)}).lazy()
    for function, dtype in (
        (equity.market_cap, pl.Float64),
        (options.check_put_call_parity, pl.Boolean),
    ):
        args = [pl.col("s")] * len(function.ufunc.types[0].partition("->")[0])
        got = empty.select(function(*args)).collect()["s"]
        assert got.dtype == dtype
        assert len(got) == 0
    nulls = pl.DataFrame(
        {"s": [None, None, None], "v": [1.0, 0.0, 2.0]}, schema={"s": pl.Float64, "v": pl.Float64}
    ).lazy()
    for expression in (
        equity.ownership_fraction(pl.col("v"), pl.col("s")),
        equity.ownership_fraction(pl.col("v"), pl.lit(None)),
        equity.ownership_fraction(1.0, pl.col("s")),
    ):
        got = nulls.select(expression.alias("r")).collect()["r"]
        assert got.dtype == pl.Float64
        assert got.null_count() == 3


def test_polars_plugin_in_group_by_and_over():
    frame = pl.DataFrame(
        {"g": [1, 2, 1, 2, 1], "a": [1.5, 2.0, 3.0, 4.0, 0.5], "b": [4.0, None, 6.0, 8.0, 3.0]}
    )
    cap = equity.market_cap(pl.col("a"), pl.col("b"))
    want = equity.market_cap(frame["a"].to_numpy(), frame["b"].fill_null(0.0).to_numpy())
    grouped = frame.group_by("g", maintain_order=True).agg(cap).explode("a")["a"]
    assert grouped.to_list() == [want[0], want[2], want[4], None, want[3]]
    summed = frame.select(cap.sum().over("g"))["a"].to_list()
    assert summed == [
        want[[0, 2, 4]].sum(),
        want[3],
        want[[0, 2, 4]].sum(),
        want[3],
        want[[0, 2, 4]].sum(),
    ]


# The sanitizers' allocator keeps freed memory aside (scripts/asan); LeakSanitizer is off there.
@pytest.mark.skipif("ASAN_OPTIONS" in os.environ, reason="freed memory is held in quarantine")
def test_polars_plugin_leaks_nothing_per_collect():
    frame = pl.DataFrame(
        {
            "a": np.linspace(1.0, 2.0, 100_000),
            "b": pl.Series(np.linspace(3.0, 4.0, 100_000)).scatter([5, 7], None),
        }
    )
    queries = [
        frame.lazy().select(f(pl.col("a"), pl.col("b")))
        for f in (equity.market_cap, lambda a, b: options.payoff_binomial_call(a, b, 3.5))
    ]

    def collect(times):
        for _ in range(times):
            for query in queries:
                query.collect()
        return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss

    start = collect(50)  # polars' pools and caches settle
    grown = collect(300) - start
    # Each round computes 2.4 MB of results; a leak of them would grow by 700 MB.
    assert grown < 64 * 1024, f"{grown} kB more after 300 rounds"


# dask DataFrames and xarray over dask.

GORDON = pd.DataFrame(
    {"D": [1.0, 2.0, 3.0, 4.0], "r": [0.08, 0.09, 0.1, 0.11], "g": [0.02, 0.03, 0.04, 0.05]}
)


def test_dask_dataframe_of_checked_functions_builds_without_a_trial_call():
    frame = dd.from_pandas(GORDON, npartitions=2)
    lazy = equity.ddm_gordon_growth(frame.D, frame.r, frame.g)
    assert isinstance(lazy, dd.Series)
    assert lazy.dtype == np.float64
    want = equity.ddm_gordon_growth(GORDON.D.to_numpy(), GORDON.r.to_numpy(), GORDON.g.to_numpy())
    assert lazy.compute(scheduler="sync").to_numpy().tobytes() == want.tobytes()


def test_dask_dataframe_of_nullable_columns_keeps_the_missing_rows():
    nullable = GORDON.astype("Float64")
    nullable.loc[1, "g"] = pd.NA
    frame = dd.from_pandas(nullable, npartitions=2)
    got = equity.ddm_gordon_growth(frame.D, frame.r, frame.g).compute(scheduler="sync")
    assert got.dtype == "Float64"
    assert got.isna().tolist() == [False, True, False, False]


def test_a_trial_call_by_dask_dataframe_fails_as_dask_has_it_asking_for_meta():
    # Made-up rows of ones fail g < r: no made-up result stands in for a pandas one.
    frame = dd.from_pandas(GORDON, npartitions=2)
    with pytest.raises(ValueError, match=r"(?s)^Metadata inference failed.*provide a meta="):
        dd.map_partitions(equity.ddm_gordon_growth, frame.D, frame.r, frame.g)


def test_dask_dataframe_pair_of_results():
    frame = dd.from_pandas(pd.DataFrame({"Su": [120.0, 90.0, 130.0]}), npartitions=2)
    up, down = options.payoff_binomial_call(frame.Su, 80.0, 100.0)
    assert isinstance(up, dd.Series)
    assert isinstance(down, dd.Series)
    assert dask.compute(up, down, scheduler="sync")[0].tolist() == [20.0, 0.0, 30.0]


def test_a_pair_has_the_fields_the_module_names_on_every_path():
    # The plugin's struct is made in C++, the other paths' in Python: all from pair_fields.
    su = [120.0, 90.0]
    frame = pl.DataFrame({"Su": su})
    plugin = frame.select(options.payoff_binomial_call(pl.col("Su"), 80.0, 100.0)).to_series()
    batch = frame.select(
        options.payoff_binomial_call(pl.col("Su"), 80.0, 100.0, casting="same_kind")
    ).to_series()
    eager = options.payoff_binomial_call(pl.Series("Su", su), 80.0, 100.0)
    lazy = options.payoff_binomial_call(dd.from_pandas(pd.Series(su), npartitions=1), 80.0, 100.0)
    computed = dask.compute(*lazy, scheduler="sync")
    fields = list(_ufuncs.pair_fields)
    assert [got.struct.fields for got in (plugin, batch, eager)] == [fields] * 3
    assert [series.name for series in (*lazy, *computed)] == fields * 2


@pytest.mark.parametrize(
    ("function", "args"),
    [
        pytest.param(equity.ownership_fraction, (10.0, "x"), id="ownership_fraction"),
        pytest.param(equity.ddm_gordon_growth, (1.0, "r", "g"), id="ddm_gordon_growth"),
        pytest.param(rates.compound_discrete, ("x", 0.05, 12, 1.0), id="compound_discrete"),
    ],
)
def test_xarray_apply_ufunc_parallelized_without_output_dtypes(function, args):
    values = {
        "x": np.array([1.0, 2.0, 4.0]),
        "r": np.array([0.1, 0.2, 0.3]),
        "g": np.array([0.01, 0.02, 0.03]),
    }
    lazy = [
        xr.DataArray(dask.array.from_array(values[a], chunks=2), dims="i")
        if isinstance(a, str)
        else a
        for a in args
    ]
    got = xr.apply_ufunc(function, *lazy, dask="parallelized")
    want = function(*(values[a] if isinstance(a, str) else a for a in args))
    assert got.dtype == np.float64
    assert got.compute().to_numpy().tobytes() == want.tobytes()


# DuckDB: an arrow function per formula keeps NULL rows NULL, with the numpy call's bits.


def test_duckdb_arrow_function_keeps_nulls_and_the_bits():
    con = duckdb.connect()
    double = duckdb.sqltypes.DOUBLE

    def compound_continuous(p0, r, t):  # DuckDB counts **kwargs among the parameters
        return rates.compound_continuous(p0, r, t)

    con.create_function(
        "compound_continuous", compound_continuous, [double, double, double], double, type="arrow"
    )
    rng = np.random.default_rng(33)
    p0, r, t = rng.uniform(1, 1e6, 1000), rng.uniform(-0.05, 0.1, 1000), rng.uniform(0, 30, 1000)
    table = pa.table({"p0": pa.array(p0, mask=np.arange(1000) % 7 == 0), "r": r, "t": t})
    con.register("book", table)
    got = con.sql("select compound_continuous(p0, r, t) as v from book").to_arrow_table()["v"]
    want = rates.compound_continuous(p0, r, t)
    valid = np.arange(1000) % 7 != 0
    assert got.is_null().to_numpy(zero_copy_only=False).tolist() == (~valid).tolist()
    assert got.drop_null().to_numpy().tobytes() == want[valid].tobytes()


def test_importing_pyquorvant_ufunc_imports_no_data_library():
    from arrays.test_module import run

    done = run("""
        import sys
        import numpy as np
        from pyquorvant_ufunc import equity, rates
        equity.ownership_fraction(np.ones(3), 2.0)
        rates.compound_discrete(1000.0, 0.05, [12, 4], 1.0)
        print(sorted({m.split(".")[0] for m in sys.modules}
                     & {"pandas", "polars", "pyarrow", "dask", "xarray", "duckdb"}))
    """)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "[]"


# Columns that hold no numbers are refused on every path, by the parameter's name and the type,
# as numpy's UFuncTypeError names an input: never computed on what their buffers hold (the codes
# of a Categorical, an extension type's storage), never an error of pyarrow's.

POLARS_NOT_NUMBERS = {
    "Categorical": pl.Series(["10.0", "20.0", "10.0"], dtype=pl.Categorical),
    "Enum": pl.Series(["10.0", "20.0", "10.0"], dtype=pl.Enum(["10.0", "20.0"])),
    "String": pl.Series(["10.0", "20.0", None]),
    "Binary": pl.Series([b"1", b"2", b"3"]),
    "Decimal": pl.Series([1, 2, 3], dtype=pl.Decimal(10, 2)),
    "Date": pl.Series([1, 2, 3], dtype=pl.Date),
    "Datetime": pl.Series([1, 2, 3], dtype=pl.Datetime("us")),
    "Duration": pl.Series([1, 2, 3], dtype=pl.Duration("ms")),
    "Time": pl.Series([1, 2, 3], dtype=pl.Time),
    "Int128": pl.Series([1, 2, 3], dtype=pl.Int128),
    "UInt128": pl.Series([1, 2, 3], dtype=pl.UInt128),
    "Extension 'my.money'": pl.Series([1.0, 2.0, 3.0]).cast(pl.Extension("my.money", pl.Float64)),
    "Struct": pl.Series([{"a": 1.0}] * 3),
}


@pytest.mark.parametrize("kind", POLARS_NOT_NUMBERS)
def test_a_polars_column_that_holds_no_numbers_is_refused_on_every_path(kind):
    column = POLARS_NOT_NUMBERS[kind].alias("c")
    message = re.escape(f"market_cap: input 1 (price) of type {kind} is not a number")
    with pytest.raises(TypeError, match=f"^{message}$"):
        equity.market_cap(2.0, column)
    frame = pl.DataFrame([column])
    plugin = equity.market_cap(2.0, pl.col("c"))
    for collect in (
        lambda: frame.select(plugin),
        lambda: frame.lazy().select(plugin).collect(),
        lambda: frame.lazy().select(plugin).collect(engine="streaming"),
    ):
        with pytest.raises(pl.exceptions.ComputeError, match=f"message: {message}"):
            collect()
    # A keyword makes it a batch function of polars Series, which raises the Series' error.
    with pytest.raises(TypeError, match=f"^{message}\n"):
        frame.select(equity.market_cap(2.0, pl.col("c"), casting="same_kind"))


def pyarrow_extension():
    return pa.ExtensionArray.from_storage(
        pa.opaque(pa.float64(), "money", "example"), pa.array([1.0, 2.0])
    )


@pytest.mark.parametrize(
    ("make", "kind"),
    [
        pytest.param(lambda: pd.Series(["1", "2"], dtype="string"), "string", id="pd-string"),
        pytest.param(lambda: pd.Series(["1", "2"]), "str", id="pd-str"),
        pytest.param(lambda: pd.Series(["1", "2"], dtype=object), "object", id="pd-object"),
        pytest.param(lambda: pd.Series(pd.Categorical([1.0, 2.0])), "category", id="pd-category"),
        pytest.param(
            lambda: pd.Series(pd.to_datetime(["2024-01-02"])), "datetime64[us]", id="pd-datetime"
        ),
        pytest.param(
            lambda: pd.DataFrame({"a": [1.0], "b": ["x"]}), "str (column 'b')", id="pd-frame"
        ),
        pytest.param(lambda: pa.array(["1", "2"]), "string", id="pa-string"),
        pytest.param(lambda: pa.array([1], pa.date32()), "date32[day]", id="pa-date"),
        pytest.param(
            lambda: pa.array([1], pa.decimal128(5, 2)), "decimal128(5, 2)", id="pa-decimal"
        ),
        pytest.param(
            lambda: pa.RunEndEncodedArray.from_arrays(pa.array([2], pa.int32()), [1.5]),
            "run_end_encoded<run_ends: int32, values: double>",
            id="pa-run-end-encoded",
        ),
        pytest.param(
            lambda: pa.DictionaryArray.from_arrays(pa.array([0, 0]), pa.array(["a"])),
            "dictionary<values=string, indices=int64, ordered=0>",
            id="pa-dictionary-of-text",
        ),
        pytest.param(
            pyarrow_extension,
            "extension<arrow.opaque[storage_type=double, type_name=money, vendor_name=example]>",
            id="pa-extension",
        ),
    ],
)
def test_a_pandas_or_pyarrow_column_that_holds_no_numbers_is_refused(make, kind):
    with pytest.raises(
        TypeError, match=f"^{re.escape(f'market_cap: input 0 (shares_outstanding) of type {kind}')}"
    ):
        equity.market_cap(make(), 2.0)


@pytest.mark.parametrize(
    "column",
    [
        pytest.param(lambda: pl.Series("s", [4.0]), id="polars-series"),
        pytest.param(lambda: pl.col("s"), id="polars-expression"),
        pytest.param(lambda: pd.Series([4.0], dtype="Float64"), id="pandas-nullable"),
        pytest.param(lambda: pa.array([4.0]), id="pyarrow"),
    ],
)
@pytest.mark.parametrize("other", [None, "0.05"], ids=["None", "str"])
def test_none_or_a_string_beside_a_column_is_refused_by_name(column, other):
    with pytest.raises(TypeError, match=r"^compound_continuous: input 1 \(r\) of type "):
        rates.compound_continuous(column(), other, 1.0)


def test_a_null_column_is_all_null_on_every_path_as_in_polars_arithmetic():
    nulls = pl.Series("s", [None, None, None])
    assert (nulls * 2.0).dtype == pl.Float64  # polars' own arithmetic
    frame = pl.DataFrame([nulls])
    for got in (
        equity.market_cap(2.0, nulls),
        frame.select(equity.market_cap(2.0, pl.col("s")))["s"],
        frame.select(equity.market_cap(2.0, pl.col("s"), casting="same_kind"))["s"],
        pl.Series(equity.market_cap(2.0, pa.array([None, None, None]))),
    ):
        assert got.dtype == pl.Float64
        assert got.null_count() == 3


def test_a_dictionary_of_numbers_is_decoded_as_pyarrows_arithmetic_decodes_it():
    coded = pa.DictionaryArray.from_arrays(pa.array([1, 0, None, 1]), pa.array([10.0, 0.5]))
    got = equity.market_cap(coded, 4.0)
    assert got.to_pylist() == pa.compute.multiply(coded, 4.0).to_pylist() == [2.0, 40.0, None, 2.0]


# Half floats, signalling NaNs and subnormals included: numpy's cast on every path.
HALVES = np.array(
    [0x7C01, 0xFE01, 0x7E00, 0x0001, 0x8001, 0x03FF, 0x3555, 0x7BFF, 0xFC00, 0x0000, 0x8000],
    np.uint16,
).view(np.float16)


def test_a_float16_column_is_taken_alike_on_every_path():
    t = np.linspace(0.0, 1.0, len(HALVES))
    frame = pl.DataFrame({"h": HALVES, "t": t})
    with np.errstate(invalid="ignore"):  # the signalling NaNs
        want = equity.market_cap(HALVES, 1.0)
        eager = equity.market_cap(frame["h"], 1.0).to_numpy()
        grown = rates.compound_continuous(HALVES, 0.05, t)
    plugin = frame.select(equity.market_cap(pl.col("h"), 1.0))["h"].to_numpy()
    assert want.tobytes() == eager.tobytes() == plugin.tobytes()
    plugin_grown = frame.select(rates.compound_continuous(pl.col("h"), 0.05, pl.col("t")))["h"]
    assert same_bits(plugin_grown.to_numpy(), grown)
    # As numpy refuses a float16 m, so does every path.
    m = pl.Series("m", [12.0], dtype=pl.Float16)
    with pytest.raises(TypeError, match="compound_discrete"):
        rates.compound_discrete(1.0, 0.05, m, 1.0)
    with pytest.raises(
        pl.exceptions.ComputeError, match="input 2 from Float16 to int64 with casting rule"
    ):
        pl.DataFrame([m]).select(rates.compound_discrete(1.0, 0.05, pl.col("m"), 1.0))


# Alignment: a row that pandas' alignment adds is missing, as pandas' own arithmetic and
# np.multiply give it, never NaN computed and counted present (a payoff of NaN is 0.0).


def test_a_row_that_alignment_adds_is_missing():
    left = pd.Series([1.0, 2.0], dtype="Float64", index=["a", "b"])
    right = pd.Series([10.0, 20.0], index=["b", "c"])
    for got in (equity.market_cap(left, right), np.multiply(left, right), left * right):
        assert got.dtype == "Float64"
        assert got.isna().tolist() == [True, False, True]
        assert got["b"] == 20.0
    paid = options.payoff_call(left, right)
    assert paid.isna().tolist() == [True, False, True]
    # Duplicate labels are joined as pandas joins them.
    twice = pd.Series([1.0, 2.0], index=["a", "a"], dtype="Float64")
    once = pd.Series([3.0], index=["a"])
    got = equity.market_cap(twice, once)
    assert got.equals(np.multiply(twice, once))


def test_two_nullable_dataframes_of_other_indexes_and_columns_are_aligned():
    left = pd.DataFrame({"x": [1.0, 2.0], "y": [5.0, None]}, index=["a", "b"], dtype="Float64")
    right = pd.DataFrame({"x": [10.0, 20.0], "z": [1.0, 1.0]}, index=["b", "c"], dtype="Float64")
    got = equity.market_cap(left, right)
    want = np.multiply(left, right)
    assert list(got.index) == list(want.index) == ["a", "b", "c"]
    assert list(got.columns) == list(want.columns) == ["x", "y", "z"]
    assert (got.dtypes == "Float64").all()
    assert got.isna().equals(want.isna())
    assert got.loc["b", "x"] == 20.0


def test_a_polars_dataframe_is_refused_never_a_numpy_array_of_nan():
    frame = pl.DataFrame({"s": [4.0, None]})
    for given in (frame, frame.lazy()):
        with pytest.raises(
            TypeError,
            match=r"^ownership_fraction: input 1 \(shares_outstanding\) is a polars "
            r"(Lazy|Data)Frame; pass its columns",
        ):
            equity.ownership_fraction(1.0, given)
    # Its columns, as Series or expressions, keep the nulls null.
    assert frame.select(equity.ownership_fraction(1.0, pl.col("s")))["s"].to_list() == [0.25, None]


@pytest.mark.parametrize("nullable", [False, True], ids=["float64", "Float64"])
def test_dask_series_of_other_partitions_are_aligned_as_dasks_own_ufuncs_align_them(nullable):
    dtype = "Float64" if nullable else "float64"
    s4 = pd.Series([1.0, 2.0, 3.0, 4.0], dtype=dtype)
    s3 = pd.Series([1.0, 2.0, 3.0], dtype=dtype)
    cases = [
        (dd.from_pandas(s4, npartitions=2), dd.from_pandas(s3, npartitions=1)),
        (dd.from_pandas(s4, npartitions=3), dd.from_pandas(s3, npartitions=2)),
        # Unknown divisions: shuffled on the index.
        (dd.from_pandas(s4, npartitions=2, sort=False), dd.from_pandas(s3, npartitions=1)),
    ]
    for a, b in cases:
        got = equity.market_cap(a, b).compute(scheduler="sync").sort_index()
        want = np.multiply(a, b).compute(scheduler="sync").sort_index()
        assert got.dtype == want.dtype == dtype
        assert got.isna().tolist() == want.isna().tolist() == [False, False, False, True]
        assert got.tolist()[:3] == want.tolist()[:3] == [1.0, 4.0, 9.0]
    up, down = options.payoff_binomial_call(*cases[0], 0.5)
    assert up.compute(scheduler="sync").tolist()[:3] == [0.5, 1.5, 2.5]
    assert down.compute(scheduler="sync").tolist()[:3] == [0.5, 1.5, 2.5]


# Where a row fails: its position among the rows as pandas aligned them, and its label where
# the index is not the positions themselves.


@pytest.mark.parametrize(
    ("index", "where"),
    [
        (None, "(1,)"),
        (pd.RangeIndex(100, 103), "(1,), label 101"),
        (["x", "y", "z"], "(1,), label 'y'"),
        (
            pd.to_datetime(["2024-01-01", "2024-01-02", "2024-01-03"]),
            "(1,), label Timestamp('2024-01-02 00:00:00')",
        ),
    ],
    ids=["positions", "range", "labels", "dates"],
)
@pytest.mark.parametrize("dtype", ["float64", "Float64", "double[pyarrow]"])
def test_a_failing_row_of_a_pandas_series_gives_its_position_and_label(index, where, dtype):
    shares = pd.Series([10.0, 0.0, -5.0], index=index, dtype=dtype)
    with pytest.raises(
        ValueError,
        match=f"^{re.escape(f'shares_outstanding must be > 0 (first at index {where})')}$",
    ):
        equity.ownership_fraction(1.0, shares)


@pytest.mark.parametrize("dtype", ["float64", "Float64"])
def test_a_failing_row_of_aligned_series_and_frames_gives_its_aligned_position(dtype):
    owned = pd.Series([1.0, 1.0], index=["a", "b"], dtype=dtype)
    outstanding = pd.Series([0.0, 1.0], index=["b", "c"], dtype=dtype)
    with pytest.raises(ValueError, match=r"\(first at index \(1,\), label 'b'\)$"):
        equity.ownership_fraction(owned, outstanding)
    frame = pd.DataFrame({"x": [1.0, 2.0], "y": [3.0, 0.0]}, index=["a", "b"], dtype=dtype)
    with pytest.raises(ValueError, match=r"\(first at index \(1, 1\), label \('b', 'y'\)\)$"):
        equity.ownership_fraction(1.0, frame)


@pytest.mark.parametrize("dtype", ["float64", "Float64"])
def test_a_failing_row_of_a_dask_partition_says_the_batch_and_gives_its_label(dtype):
    shares = pd.Series([4.0, 2.0, 0.0, 1.0], index=[10, 11, 12, 13], dtype=dtype)
    lazy = equity.ownership_fraction(1.0, dd.from_pandas(shares, npartitions=2))
    with pytest.raises(
        ValueError,
        match=r"^shares_outstanding must be > 0 \(first at index \(0,\) of a batch of 2 rows "
        r"cut by dask, label 12\)$",
    ):
        lazy.compute(scheduler="sync")


def test_a_failing_row_in_a_duckdb_function_says_the_batch():
    # DuckDB hands the function the non-NULL rows in batches of its own, on its own threads
    # or on the caller's: the index is the batch's, and the message says so.
    con = duckdb.connect()
    double = duckdb.sqltypes.DOUBLE

    def ownership_fraction(owned, outstanding):
        return equity.ownership_fraction(owned, outstanding)

    con.create_function(
        "ownership_fraction", ownership_fraction, [double, double], double, type="arrow"
    )
    query = (
        "select ownership_fraction(1.0, s) from (select case when i % 3 = 0 then null "
        "when i = 7654 then 0.0 else 1.0 end as s from range(10000) t(i))"
    )
    for _ in range(4):  # on whichever thread DuckDB runs it
        with pytest.raises(
            duckdb.InvalidInputException,
            match=r"shares_outstanding must be > 0 \(first at index \(\d+,\) of a batch of \d+ "
            r"rows cut by DuckDB\)",
        ):
            con.sql(query).fetchall()
    # A where on the failing predicate finds the row.
    assert con.sql(
        "select i from (select i, case when i % 3 = 0 then null when i = 7654 then 0.0 "
        "else 1.0 end as s from range(10000) t(i)) where not s > 0"
    ).fetchall() == [(7654,)]


# out= with a nullable column: the results of the present rows are written, the missing rows
# keep the caller's values, as numpy's where= keeps them; out itself is given back (pandas: a
# Series over it, as pandas' own dispatch gives it).

OUT_COLUMNS = {
    "pandas": lambda: pd.Series([120.0, None, 90.0], dtype="Float64"),
    "pyarrow": lambda: pa.array([120.0, None, 90.0]),
    "polars": lambda: pl.Series([120.0, None, 90.0]),
}


@pytest.mark.parametrize("library", OUT_COLUMNS)
def test_out_takes_the_present_rows_and_keeps_the_callers_values_elsewhere(library):
    out = np.full(3, -1.0)
    got = equity.market_cap(OUT_COLUMNS[library](), 2.0, out=out)
    assert out.tolist() == [240.0, -1.0, 180.0]
    assert np.shares_memory(np.asarray(got), out)
    pair = (np.full(3, -1.0), np.full(3, -1.0))
    options.payoff_binomial_call(OUT_COLUMNS[library](), 80.0, 50.0, out=pair)
    assert [o.tolist() for o in pair] == [[70.0, -1.0, 40.0], [30.0, -1.0, 30.0]]
    # where= leaves out more rows, as numpy's does.
    out = np.full(3, -1.0)
    equity.market_cap(OUT_COLUMNS[library](), 2.0, out=out, where=np.array([False, True, True]))
    assert out.tolist() == [-1.0, -1.0, 180.0]


@pytest.mark.parametrize(
    ("call", "what"),
    [
        (lambda out: equity.market_cap(pl.col("a"), 2.0, out=out), "polars expressions"),
        (
            lambda out: equity.market_cap(
                dd.from_pandas(pd.Series([1.0]), npartitions=1), 2.0, out=out
            ),
            "dask DataFrames",
        ),
        (
            lambda out: equity.market_cap(
                pd.DataFrame({"a": [1.0]}, dtype="Float64"), 2.0, out=out
            ),
            "pandas DataFrames of nullable columns",
        ),
    ],
    ids=["polars-expression", "dask", "pandas-frame"],
)
def test_out_is_refused_plainly_where_it_has_no_place(call, what):
    with pytest.raises(TypeError, match=f"^market_cap: out= is not taken with {what}"):
        call(np.zeros(1))


# A floating-point warning of the nullable paths names the caller's line, as the numpy path's.

OVERFLOWING = {
    "pandas": lambda: pd.Series([0.05, 1e3, None], dtype="Float64"),
    "pyarrow": lambda: pa.array([0.05, 1e3, None]),
    "polars": lambda: pl.Series([0.05, 1e3, None]),
    "polars-rows": lambda: pl.Series([[1.0, 2.0], [1e308, 1e308], None]),
}


@pytest.mark.parametrize("library", OVERFLOWING)
def test_a_warning_of_a_nullable_path_names_the_callers_line(library):
    column = OVERFLOWING[library]()
    if library == "polars-rows":
        call = lambda: equity.index_price_weighted(column, 1.0)
    else:
        call = lambda: rates.compound_continuous(100.0, column, 10.0)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        call()
    assert [(w.category, w.filename, w.lineno) for w in caught] == [
        (RuntimeWarning, __file__, call.__code__.co_firstlineno)
    ]
    with np.errstate(over="raise"), pytest.raises(FloatingPointError, match="overflow"):
        call()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with np.errstate(over="ignore"):
            call()


def test_a_null_row_of_a_sequence_column_is_missing():
    rows = [[1.0, 2.0], None, [3.0, 4.0]]
    for column in (pl.Series(rows), pa.array(rows)):
        assert pl.Series(equity.index_price_weighted(column, 2.0)).to_list() == [1.5, None, 3.5]
