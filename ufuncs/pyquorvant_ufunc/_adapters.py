"""Columns of the data libraries, where numpy's own dispatch falls short.

A published function hands its arguments here when one of them is not a Python number, list,
tuple or numpy array (_mirror's `plain`). What a library's own `__array_ufunc__` does well stays
with it (a pandas Series of float64, a dask array, an xarray DataArray: `NotImplemented`); the
rest is computed here, each library imported only from the module of an object the caller
handed over:

- missing values (pandas' masked and pyarrow columns, polars' nulls, pyarrow arrays) are never
  seen: neither checked nor able to warn, and missing in the result, whose dtype is the
  nullable one;
- polars Series and expressions (eager, lazy, streaming), in _polars;
- dask DataFrames and Series, whose result types are named instead of found by a trial call,
  and a pair of results from dask arrays, in _dask.

Every value computed goes through the published function itself on numpy arrays, so that the
bits, the checks and their positions are those of a numpy call; polars expressions of the
element-wise functions run the ufunc's own loops in polars' plugin (_polars), with those bits.
"""

import functools

import numpy as np

from pyquorvant_ufunc import _mirror

# The fields of a pair of results (payoff_binomial_call's up and down payoffs) in a struct or
# a frame.
PAIR_FIELDS = ("up", "down")


def library(value: object) -> str:
    """The library an argument comes from: the top-level name of its type's module."""
    return type(value).__module__.partition(".")[0]


def adapt(ufunc: np.ufunc, args: tuple, kwargs: dict) -> object:
    found = {library(a) for a in args}
    if "polars" in found:
        from pyquorvant_ufunc import _polars

        return _polars.call(ufunc, args, kwargs)
    if "dask" in found:
        from pyquorvant_ufunc import _dask

        return _dask.call(ufunc, args, kwargs)
    if "pandas" in found:
        from pyquorvant_ufunc import _pandas

        return _pandas.call(ufunc, args, kwargs)
    if "pyarrow" in found and not kwargs:
        return arrow_call(ufunc, args)
    return NotImplemented


def published(ufunc: np.ufunc) -> object:
    """The published function of a ufunc."""
    return _mirror.published[ufunc]


@functools.cache
def result_dtypes(ufunc: np.ufunc) -> tuple[np.dtype, ...]:
    """The dtypes of the ufunc's results: float64 or bool, one or two."""
    return tuple(np.dtype(code) for code in ufunc.types[0].partition("->")[2])


def compute(
    ufunc: np.ufunc, values: list, valid: list, kwargs: dict | None = None
) -> tuple[tuple[np.ndarray, ...], np.ndarray | None]:
    """The published function over numpy values, computing only the elements where every
    argument is valid: (results, valid over the loop, or None where all are). values holds
    numpy arrays and scalars, valid a bool array or None for each; a sequence argument's valid
    covers its rows' elements, and a row is valid where all its elements are. An element-wise
    call computes every element at once where no missing one would be seen (_unseen), else
    under where=; numpy takes no where= with core dimensions, so a call with rows computes the
    valid rows alone."""
    function = published(ufunc)
    cores = _mirror._core_dimensions(ufunc)
    kwargs = dict(kwargs or {})
    masks = [
        (mask.all(axis=-1) if core else mask)
        for mask, core in zip(valid, cores, strict=True)
        if mask is not None
    ]
    if masks:
        shape = np.broadcast_shapes(
            *(np.shape(v)[: np.ndim(v) - c] for v, c in zip(values, cores, strict=True)),
            *(m.shape for m in masks),
        )
        where = np.broadcast_to(
            masks[0]
            if len(masks) == 1
            else np.logical_and.reduce([np.broadcast_to(m, shape) for m in masks]),
            shape,
        )
        if where.all():
            masks = []
    if not masks:
        results = function(*values, **kwargs)
        return (results if isinstance(results, tuple) else (results,)), None
    outs = tuple(np.zeros(shape, dtype) for dtype in result_dtypes(ufunc))
    out = outs if len(outs) > 1 else outs[0]
    if not any(cores):
        if not _unseen(function, values, out, kwargs):
            function(*values, out=out, where=where, **kwargs)
        return outs, where
    keep = np.flatnonzero(where.reshape(-1))
    picked = []
    for value, c in zip(values, cores, strict=True):
        v = np.asarray(value)
        core_shape = v.shape[v.ndim - c :]
        picked.append(np.broadcast_to(v, shape + core_shape).reshape(-1, *core_shape)[keep])
    results = function(*picked, **kwargs)
    for out, result in zip(
        outs, results if isinstance(results, tuple) else (results,), strict=True
    ):
        out.reshape(-1)[keep] = result
    return outs, where


def _unseen(function, values: list, out, kwargs: dict) -> bool:
    """Every element computed at once, the values under the missing ones included, where that
    can't be seen: True if no element failed a check or raised a floating-point flag, else
    False, with out to be computed again under where= (which gives the present elements' own
    error or warning, or none). One call over the buffers as they are beats where= by a wide
    margin: numpy calls the loop once per run of present elements, a run of about three when
    a tenth of each of three columns is missing."""
    flagged = []
    try:
        with np.errstate(all="call", call=lambda *_: flagged.append(True)):
            function(*values, out=out, **kwargs)
    except (ValueError, OverflowError):
        return False
    return not flagged


# pyarrow arrays: a column of values and its validity.


def arrow_values(array: object) -> tuple[np.ndarray, np.ndarray | None]:
    """A pyarrow Array or ChunkedArray as (values, valid or None); a list column of one length
    per row becomes rows (2-d). The values under a null are whatever the buffer holds."""
    import pyarrow as pa

    if isinstance(array, pa.ChunkedArray):
        array = array.combine_chunks()
    if (
        pa.types.is_list(array.type)
        or pa.types.is_large_list(array.type)
        or pa.types.is_fixed_size_list(array.type)
    ):
        return _arrow_rows(array)
    if pa.types.is_integer(array.type) or pa.types.is_floating(array.type):
        # The values buffer itself, read-only, without a copy (to_numpy may copy).
        dtype = np.dtype(array.type.to_pandas_dtype())
        buffer = array.buffers()[1]
        values = np.frombuffer(buffer, dtype, count=len(array) + array.offset)[array.offset :]
    else:
        values = array.fill_null(False if pa.types.is_boolean(array.type) else 0).to_numpy(
            zero_copy_only=False
        )
    if array.null_count == 0:
        return values, None
    return values, _validity(array)


def _validity(array) -> np.ndarray:
    """The validity bitmap of an array with nulls, unpacked to bools: twenty times faster than
    is_valid(), which builds a boolean array first."""
    bitmap = np.frombuffer(array.buffers()[0], np.uint8)
    bits = np.unpackbits(bitmap, count=len(array) + array.offset, bitorder="little")
    return bits[array.offset :].view(bool)


def _arrow_rows(array) -> tuple[np.ndarray, np.ndarray | None]:
    import pyarrow as pa

    lengths = array.value_lengths().fill_null(0).to_numpy(zero_copy_only=False)
    width = int(lengths.max()) if len(lengths) else 0
    if len(lengths) and (lengths != width).any():
        raise ValueError(
            "the rows of a sequence column must be of one length, "
            f"found lengths {sorted(set(lengths.tolist()))[:5]}"
        )
    flat = (
        array.flatten()
        if not isinstance(array, pa.FixedSizeListArray)
        else array.values[array.offset * width : (array.offset + len(array)) * width]
    )
    values, valid = arrow_values(flat)
    rows_valid = array.is_valid().to_numpy(zero_copy_only=False)
    if array.null_count:
        # A null row holds no elements: give it width harmless ones, never computed.
        full = np.zeros((len(array), width), values.dtype)
        full[rows_valid] = values.reshape(-1, width) if width else values.reshape(0, 0)
        element_valid = np.zeros((len(array), width), bool)
        element_valid[rows_valid] = True if valid is None else valid.reshape(-1, width)
        return full, element_valid
    values = values.reshape(len(array), width)
    return values, None if valid is None else valid.reshape(len(array), width)


def arrow_result(values: np.ndarray, valid: np.ndarray | None) -> object:
    """A 1-d result as a pyarrow Array, null where not valid."""
    import pyarrow as pa

    values = np.ascontiguousarray(values).reshape(-1)
    if valid is None:
        return pa.array(values)
    valid = np.ascontiguousarray(valid).reshape(-1)
    nulls = int(valid.size - np.count_nonzero(valid))
    if values.dtype == bool:
        return pa.array(values, mask=~valid)
    bitmap = pa.py_buffer(np.packbits(valid, bitorder="little"))
    kind = pa.float64()
    return pa.Array.from_buffers(kind, values.size, [bitmap, pa.py_buffer(values)], nulls)


def arrow_call(ufunc: np.ufunc, args: tuple) -> object:
    """Arguments among which are pyarrow arrays: a pyarrow array (a tuple of two for a pair)."""
    import pyarrow as pa

    values, valid = [], []
    for a in args:
        if isinstance(a, pa.Array | pa.ChunkedArray):
            v, m = arrow_values(a)
        else:
            v, m = a, None
        values.append(v)
        valid.append(m)
    outs, where = compute(ufunc, values, valid)
    results = tuple(arrow_result(out, where) for out in outs)
    return results if len(results) > 1 else results[0]
