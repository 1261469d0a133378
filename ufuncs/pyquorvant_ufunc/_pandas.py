"""pandas columns with missing values: the masked dtypes (Float64, Int64, boolean, ...) and
pyarrow's (double[pyarrow], int64[pyarrow], ...). pandas hands numpy a masked column's whole data
buffer, values under <NA> included, so numpy's dispatch would compute, check and warn about the
rows the user left out. Here they are never seen, and the result has the nullable dtype:
Float64 or boolean, or double[pyarrow] and bool[pyarrow] where an argument is of pyarrow's.
Series keep pandas' alignment (the union of their indexes) and the common name. Columns of
numpy's dtypes alone stay with pandas' own __array_ufunc__."""

import functools

import numpy as np
import pandas as pd

from pyquorvant_ufunc import _adapters

_MASKED = (pd.arrays.FloatingArray, pd.arrays.IntegerArray, pd.arrays.BooleanArray)


def _array(value: object) -> object:
    return value.array if isinstance(value, pd.Series | pd.Index) else value


def _nullable(value: object) -> bool:
    return value is pd.NA or isinstance(_array(value), (*_MASKED, pd.arrays.ArrowExtensionArray))


def _values(value: object) -> tuple[object, np.ndarray | None]:
    """An argument as numpy values and their validity (None: all valid)."""
    if value is pd.NA:
        return 0.0, np.zeros((), bool)
    array = _array(value)
    if isinstance(array, _MASKED):
        # The two arrays a masked column holds, without a copy; numpy_dtype and na_value where
        # a pandas without them would hide them.
        data, mask = getattr(array, "_data", None), getattr(array, "_mask", None)
        if data is None or mask is None:
            mask = np.asarray(array.isna())
            data = array.to_numpy(dtype=array.dtype.numpy_dtype, na_value=0)
        return data, (~mask if mask.any() else None)
    if isinstance(array, pd.arrays.ArrowExtensionArray):
        import pyarrow as pa

        return _adapters.arrow_values(pa.array(array))
    if isinstance(array, pd.api.extensions.ExtensionArray) or isinstance(value, pd.Series):
        return np.asarray(value), None
    return value, None


def _result(out: np.ndarray, valid: np.ndarray | None, arrow: bool) -> object:
    if out.ndim == 0:  # pd.NA among numbers: one value, or pd.NA
        return pd.NA if valid is not None and not valid else out[()]
    missing = np.zeros(out.shape, bool) if valid is None else ~valid
    if arrow:
        return pd.arrays.ArrowExtensionArray(
            _adapters.arrow_result(out, None if valid is None else valid)
        )
    if out.dtype == bool:
        return pd.arrays.BooleanArray(out, missing)
    return pd.arrays.FloatingArray(out, missing)


def call(ufunc: np.ufunc, args: tuple, kwargs: dict) -> object:
    frames = [a for a in args if isinstance(a, pd.DataFrame)]
    if frames:
        return _frame_call(ufunc, args, kwargs, frames)
    if not any(_nullable(a) for a in args):
        return NotImplemented
    series = [a for a in args if isinstance(a, pd.Series)]
    index = None
    if series:
        index = series[0].index
        if not all(s.index.equals(index) for s in series[1:]):
            index = functools.reduce(lambda a, b: a.union(b), (s.index for s in series))
            args = tuple(a.reindex(index) if isinstance(a, pd.Series) else a for a in args)
    values, valid = zip(*(_values(a) for a in args), strict=True)
    arrow = any(isinstance(_array(a), pd.arrays.ArrowExtensionArray) for a in args)
    outs, where = _adapters.compute(ufunc, list(values), list(valid), kwargs)
    results = tuple(_result(np.asarray(out), where, arrow) for out in outs)
    if index is not None:
        names = {s.name for s in series}
        name = names.pop() if len(names) == 1 else None
        results = tuple(pd.Series(r, index=index, name=name) for r in results)
    return results if len(results) > 1 else results[0]


def _frame_call(ufunc: np.ufunc, args: tuple, kwargs: dict, frames: list) -> object:
    """DataFrames of one index and one set of columns, beside scalars: column by column."""
    first = frames[0]
    same = all(f.index.equals(first.index) and f.columns.equals(first.columns) for f in frames)
    plain = all(isinstance(a, pd.DataFrame) or np.ndim(a) == 0 for a in args)
    nullable = any(_nullable(f[c]) for f in frames for c in f.columns)
    if not (same and plain and nullable):
        return NotImplemented
    function = _adapters.published(ufunc)
    columns = {}
    for column in first.columns:
        columns[column] = function(
            *(a[column] if isinstance(a, pd.DataFrame) else a for a in args), **kwargs
        )
    if ufunc.nout == 1:
        return pd.DataFrame(columns, index=first.index)
    return tuple(
        pd.DataFrame({c: r[k] for c, r in columns.items()}, index=first.index)
        for k in range(ufunc.nout)
    )
