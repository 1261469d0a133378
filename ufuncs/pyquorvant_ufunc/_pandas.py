"""pandas columns with missing values: the masked dtypes (Float64, Int64, boolean, ...) and
pyarrow's (double[pyarrow], int64[pyarrow], ...). pandas hands numpy a masked column's whole data
buffer, values under <NA> included, so numpy's dispatch would compute, check and warn about the
rows the user left out. Here they are never seen, and the result has the nullable dtype:
Float64 or boolean, or double[pyarrow] and bool[pyarrow] where an argument is of pyarrow's.

Series and DataFrames are aligned as pandas aligns them for a ufunc (an outer join of the
indexes, and of the columns of frames); a row or a column that the alignment adds is missing,
as in pandas' own arithmetic on nullable columns. Series keep the common name. A column of
text, dates or categories is refused by its parameter's name. Columns of numpy's dtypes alone
stay with pandas' own __array_ufunc__; where a call there fails, locate finds the failing row.
A failure's position is the row's among the aligned rows, and its label follows it where the
index is not the positions themselves.
"""

import functools

import numpy as np
import pandas as pd

from pyquorvant_ufunc import _columns

_MASKED = (pd.arrays.FloatingArray, pd.arrays.IntegerArray, pd.arrays.BooleanArray)


def _array(value: object) -> object:
    return value.array if isinstance(value, pd.Series | pd.Index) else value


def _nullable(value: object) -> bool:
    return value is pd.NA or isinstance(_array(value), (*_MASKED, pd.arrays.ArrowExtensionArray))


def _number(dtype: object) -> bool:
    if isinstance(dtype, np.dtype):  # numpy's own, at a fraction of pandas' test's cost
        return dtype.kind in "biufc"
    return pd.api.types.is_numeric_dtype(dtype) or pd.api.types.is_bool_dtype(dtype)


def _refuse_non_numbers(ufunc: np.ufunc, args: tuple) -> None:
    for k, a in enumerate(args):
        if isinstance(a, pd.DataFrame):
            for column, dtype in a.dtypes.items():
                if not _number(dtype):
                    raise _columns.not_a_number(ufunc, k, f"{dtype} (column {column!r})")
        elif isinstance(a, pd.Series | pd.Index | pd.api.extensions.ExtensionArray) and not _number(
            a.dtype
        ):
            raise _columns.not_a_number(ufunc, k, str(a.dtype))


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
        import pyarrow as pa  # a pandas column of pyarrow's: pyarrow is imported already

        return _columns.arrow_values(pa.array(array))
    if isinstance(array, pd.api.extensions.ExtensionArray) or isinstance(value, pd.Series):
        return np.asarray(value), None
    return value, None


def _alignment(axes: list) -> tuple[pd.Index, list]:
    """The axis that pandas aligns these to for a ufunc (an outer join of two, which takes
    duplicate labels, the union of more), and each one's positions on it: -1 where the
    alignment adds the label, None where the axis is the aligned one itself."""
    first = axes[0]
    if all(axis.equals(first) for axis in axes[1:]):
        return first, [None] * len(axes)
    if len(axes) == 2:
        joined, left, right = first.join(axes[1], how="outer", return_indexers=True)
        return joined, [left, right]
    union = functools.reduce(lambda a, b: a.union(b), axes)
    return union, [None if axis.equals(union) else axis.get_indexer(union) for axis in axes]


def _taken(values: object, valid: np.ndarray | None, positions: np.ndarray | None) -> tuple:
    """Values and validity at positions, where a position of -1 (a row the alignment adds)
    is missing."""
    if positions is None:
        return values, valid
    values = np.asarray(values)
    added = positions < 0
    if len(values) == 0:
        return np.zeros(len(positions), values.dtype), np.zeros(len(positions), bool)
    at = np.where(added, 0, positions)
    taken = ~added if valid is None else valid[at] & ~added
    return values[at], (None if taken.all() else taken)


def _labelled(error: BaseException, axes: tuple) -> BaseException:
    """error again, its position over the aligned axes followed by the row's label (a frame's
    row and column), where an axis is not the positions themselves."""
    position = _columns.position(error)
    if position is None or len(position) != len(axes):
        return error
    if all(isinstance(a, pd.RangeIndex) and a.start == 0 and a.step == 1 for a in axes):
        return error
    labels = tuple(_label(axis[i]) for axis, i in zip(axes, position, strict=True))
    note = f", label {labels[0]}" if len(labels) == 1 else f", label ({', '.join(labels)})"
    return _columns.reposition(error, note=note)


def _label(label: object) -> str:
    return repr(label.item() if isinstance(label, np.generic) else label)


def call(ufunc: np.ufunc, args: tuple, kwargs: dict) -> object:
    _refuse_non_numbers(ufunc, args)
    frames = [a for a in args if isinstance(a, pd.DataFrame)]
    if frames:
        return _frame_call(ufunc, args, kwargs, frames)
    if not any(_nullable(a) for a in args):
        return NotImplemented
    series = [a for a in args if isinstance(a, pd.Series)]
    index, positions = _alignment([s.index for s in series]) if series else (None, [])
    at = iter(positions)
    values, valid = zip(
        *(_taken(*_values(a), next(at)) if isinstance(a, pd.Series) else _values(a) for a in args),
        strict=True,
    )
    arrow = any(isinstance(_array(a), pd.arrays.ArrowExtensionArray) for a in args)
    try:
        outs, where = _columns.compute(ufunc, list(values), list(valid), kwargs)
    except (ValueError, OverflowError) as error:
        raise (error if index is None else _labelled(error, (index,))) from None
    names = {s.name for s in series}
    name = names.pop() if len(names) == 1 else None
    if "out" in kwargs:
        # As pandas' own dispatch gives out=: Series over the caller's arrays.
        results = (
            outs
            if index is None
            else tuple(pd.Series(out, index=index, name=name, copy=False) for out in outs)
        )
    else:
        results = tuple(_result(np.asarray(out), where, arrow) for out in outs)
        if index is not None:
            results = tuple(pd.Series(r, index=index, name=name) for r in results)
    return results if len(results) > 1 else results[0]


def _result(out: np.ndarray, valid: np.ndarray | None, arrow: bool) -> object:
    if out.ndim == 0:  # pd.NA among numbers: one value, or pd.NA
        return pd.NA if valid is not None and not valid else out[()]
    missing = np.zeros(out.shape, bool) if valid is None else ~valid
    if arrow:
        return pd.arrays.ArrowExtensionArray(
            _columns.arrow_result(out, None if valid is None else valid)
        )
    if out.dtype == bool:
        return pd.arrays.BooleanArray(out, missing)
    return pd.arrays.FloatingArray(out, missing)


def _frame_call(ufunc: np.ufunc, args: tuple, kwargs: dict, frames: list) -> object:
    """DataFrames beside scalars, aligned on both axes: column by column."""
    plain = all(isinstance(a, pd.DataFrame) or np.ndim(a) == 0 for a in args)
    unique = all(f.columns.is_unique for f in frames)
    nullable = any(_nullable(f.iloc[:, j]) for f in frames for j in range(f.shape[1]))
    if not (plain and unique and nullable):
        return NotImplemented
    if "out" in kwargs:
        raise _columns.refuse_out(ufunc, "pandas DataFrames of nullable columns")
    index, rows = _alignment([f.index for f in frames])
    columns, places = _alignment([f.columns for f in frames])
    arrow = any(
        isinstance(f.iloc[:, j].array, pd.arrays.ArrowExtensionArray)
        for f in frames
        for j in range(f.shape[1])
    )
    computed = [{} for _ in range(ufunc.nout)]
    for j, column in enumerate(columns):
        values, valid = [], []
        frame = iter(zip(frames, rows, places, strict=True))
        for a in args:
            if not isinstance(a, pd.DataFrame):
                v, m = _values(a)
            else:
                f, at, place = next(frame)
                c = j if place is None else place[j]
                if c < 0:  # a column the alignment adds: every row missing
                    v, m = np.zeros(len(index)), np.zeros(len(index), bool)
                else:
                    v, m = _taken(*_values(f.iloc[:, c]), at)
            values.append(v)
            valid.append(m)
        try:
            outs, where = _columns.compute(ufunc, values, valid, kwargs)
        except (ValueError, OverflowError) as error:
            position = _columns.position(error)
            if position is None:
                raise
            located = _columns.reposition(error, (*position, j))
            raise _labelled(located, (index, columns)) from None
        for found, out in zip(computed, outs, strict=True):
            found[column] = pd.Series(_result(np.asarray(out), where, arrow), index=index)
    results = tuple(pd.DataFrame(found, index=index, columns=columns) for found in computed)
    return results if len(results) > 1 else results[0]


def locate(ufunc: np.ufunc, args: tuple, kwargs: dict) -> BaseException | None:
    """The error of a failed call that pandas' own __array_ufunc__ computed (columns of numpy's
    dtypes), with the failing row's position and label: the call again on the numpy arrays of
    the inputs as pandas aligned them; None where it cannot be told."""
    types = {type(a) for a in args}
    alignable = [a for a in args if isinstance(a, pd.Series | pd.DataFrame)]
    if not alignable or {pd.Series, pd.DataFrame} <= types:
        return None
    try:
        if len(alignable) == 2:
            aligned = iter(alignable[0].align(alignable[1], join="outer"))
        else:
            axes = [
                functools.reduce(lambda a, b: a.union(b), parts)
                for parts in zip(*(a.axes for a in alignable), strict=True)
            ]
            names = ("index", "columns")
            aligned = iter(a.reindex(**dict(zip(names, axes, strict=False))) for a in alignable)
        inputs = [next(aligned) if isinstance(a, pd.Series | pd.DataFrame) else a for a in args]
    except (ValueError, TypeError):
        return None
    axes = next(a for a in inputs if isinstance(a, pd.Series | pd.DataFrame)).axes
    arrays = [np.asarray(a) if isinstance(a, pd.Series | pd.DataFrame) else a for a in inputs]
    again = {key: value for key, value in kwargs.items() if key != "out"}
    try:
        with np.errstate(all="ignore"):
            _columns.published[ufunc](*arrays, **again)
    except (ValueError, OverflowError) as error:
        return _labelled(error, tuple(axes))
    except TypeError:
        return None
    return None
