"""Columns of the data libraries, where numpy's own dispatch falls short: which path a call takes.

A published function hands its arguments here when one of them is not a Python number, list,
tuple or numpy array (_mirror's `plain`). This module decides, once, what kind of argument the
call holds and which path computes it; each path is a module of its library, which computes
through the helpers of _columns below it:

- polars Series and expressions (eager, lazy, streaming), in _polars;
- dask DataFrames and Series, whose result types are named instead of found by a trial call,
  and a pair of results from dask arrays, in _dask;
- pandas' masked and pyarrow-backed columns, in _pandas;
- pyarrow arrays, in _arrow.

What a library's own `__array_ufunc__` does well stays with it (a pandas Series of float64, a
dask array, an xarray DataArray: `NotImplemented`). Missing values (pandas' masked and pyarrow
columns, polars' nulls, pyarrow arrays) are never seen: neither checked nor able to warn, and
missing in the result, whose dtype is the nullable one; out= keeps the caller's values at the
missing elements, as where= keeps them. A column that holds no numbers (text, dates,
categories, an extension type), or None or a string beside a column, is a TypeError naming the
parameter and the type.

Every value computed goes through the published function itself on numpy arrays, so that the
bits, the checks and their positions are those of a numpy call; polars expressions of the
element-wise functions run the ufunc's own loops in polars' plugin (_polars), with those bits.
A failure's position is the one in the columns handed over; where an engine cut them into
batches (polars, dask, DuckDB, Spark), the message says so.

Each path's module imports its library when it is imported, so it is imported here, in the
function that takes the path: a library is imported only once the caller has handed over one of
its objects.
"""

import inspect
import sys
import threading

import numpy as np

from pyquorvant_ufunc import _columns

# The libraries whose columns are computed here, by the top-level names of their modules.
_LIBRARIES = frozenset({"polars", "dask", "pandas", "pyarrow"})

# The engines that cut a column into batches and call a function of the user's on each, by the
# top-level names of their modules, whose frames lie below that call: DuckDB's and Spark's
# arrow and pandas functions, dask's partitions (threaded, synchronous or distributed).
_ENGINES = {"duckdb": "DuckDB", "pyspark": "Spark", "dask": "dask", "distributed": "dask"}

# The engines that also call such a function with pyarrow arrays from threads of their own,
# which Python did not start and where no frame lies below it: DuckDB runs a query's functions
# on its worker threads.
_THREAD_ENGINES = {"duckdb": "DuckDB"}

# The libraries of the batches that an engine hands over, whose length is the batch's.
_BATCHES = frozenset({"pandas", "polars", "pyarrow"})


def library(value: object) -> str:
    """The library an argument comes from: the top-level name of its type's module."""
    return type(value).__module__.partition(".")[0]


def adapt(ufunc: np.ufunc, args: tuple, kwargs: dict) -> object:
    found = {library(a) for a in args}
    if not found & _LIBRARIES:
        return NotImplemented
    for k, a in enumerate(args):
        if a is None or isinstance(a, str | bytes):
            raise _columns.not_a_number(ufunc, k, type(a).__name__)
    try:
        return _route(ufunc, found, args, kwargs)
    except (ValueError, OverflowError) as error:
        batched = engine_batch(error, args)
        if batched is None:
            raise
        raise batched from None


def _route(ufunc: np.ufunc, found: set, args: tuple, kwargs: dict) -> object:
    """The path of the first library found in this order: a polars or dask argument beside
    pandas' or pyarrow's is theirs to take, and a pandas column beside a pyarrow array."""
    if "polars" in found:
        from pyquorvant_ufunc import _polars

        return _polars.call(ufunc, args, kwargs)
    if "dask" in found:
        from pyquorvant_ufunc import _dask

        return _dask.call(ufunc, args, kwargs)
    if "pandas" in found:
        from pyquorvant_ufunc import _pandas

        return _pandas.call(ufunc, args, kwargs)
    from pyquorvant_ufunc import _arrow

    return _arrow.call(ufunc, args, kwargs)


def locate(ufunc: np.ufunc, args: tuple, kwargs: dict) -> BaseException | None:
    """After a call that a library's own __array_ufunc__ computed failed, where numpy's loop
    positions cannot be read back to the library's rows (pandas aligns and cuts into blocks):
    the error again with the failing row's position and label, or None where it cannot be
    told."""
    if "pandas" not in {library(a) for a in args}:
        return None
    from pyquorvant_ufunc import _pandas

    error = _pandas.locate(ufunc, args, kwargs)
    return None if error is None else (engine_batch(error, args) or error)


def engine_batch(error: BaseException, args: tuple) -> BaseException | None:
    """error in_batch, where an engine called the function on a batch of its rows: seen from
    its frames below this call (_ENGINES), or from a thread of its own (_THREAD_ENGINES), on
    this path of a failed call only."""
    batches = [a for a in args if library(a) in _BATCHES and hasattr(a, "__len__")]
    engine = _calling_engine(any(library(a) == "pyarrow" for a in batches))
    if engine is None or not batches:
        return None
    return _columns.in_batch(error, len(batches[0]), engine)


def _calling_engine(arrow: bool) -> str | None:
    """The engine that called the function on a batch of its rows, or None.

    No engine tells the function it calls that it runs on a batch, nor offers a public way to
    ask: DuckDB's and Spark's arrow and pandas functions, and dask's partitions, are called with
    the batch alone. What shows it is the call's stack: the engine's own frames below this call,
    or, on one of DuckDB's worker threads, a stack that Python's threading did not start. Python
    names no public test of such a thread: it is neither the main thread nor one whose oldest
    frame is threading's own, where a Thread's run is called from (current_thread() would make a
    dummy Thread object for it, which threading keeps in its table of threads)."""
    frame = inspect.currentframe()
    oldest = frame
    while frame is not None:
        engine = _ENGINES.get(str(frame.f_globals.get("__name__", "")).partition(".")[0])
        if engine is not None:
            return engine
        oldest, frame = frame, frame.f_back
    foreign = (
        threading.get_ident() != threading.main_thread().ident
        and oldest is not None
        and oldest.f_globals.get("__name__") != "threading"
    )
    if arrow and foreign:
        return next((e for m, e in _THREAD_ENGINES.items() if m in sys.modules), None)
    return None
