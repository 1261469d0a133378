"""polars: Series and expressions, eager, lazy and streaming.

A Series is read without a copy (numpy's view, or pyarrow's values and validity); a null is
never seen and is null in the result. A List or Array column is a sequence argument, one row
per element; a plain column given for a sequence is one row. Results: Float64, Boolean
(check_put_call_parity), or a struct of the fields "up" and "down" (payoff_binomial_call). An
expression becomes pl.map_batches over the expressions among the arguments, typed and, for the
element-wise functions, elementwise, so that lazy and streaming engines call it per batch; the
other arguments (Python numbers, numpy arrays) are bound in the function, in any position.
"""

import numpy as np
import polars as pl

from pyquorvant_ufunc import _adapters, _mirror

def _dtype(ufunc: np.ufunc) -> object:
    dtypes = _adapters.result_dtypes(ufunc)
    if len(dtypes) == 2:
        return pl.Struct({field: pl.Float64 for field in _adapters.PAIR_FIELDS})
    return pl.Boolean if dtypes[0] == bool else pl.Float64


def _series(values: np.ndarray, valid: np.ndarray | None, name: str) -> object:
    if valid is None and values.dtype != bool:
        return pl.Series(name, values)
    return pl.from_arrow(_adapters.arrow_result(values, valid)).rename(name)


def _values(series: pl.Series) -> tuple[np.ndarray, np.ndarray | None]:
    # A numeric column without nulls is read in place, ten times faster than through arrow.
    numeric = series.dtype.is_float() or series.dtype.is_integer()
    if numeric and series.null_count() == 0 and series.n_chunks() == 1:
        return series.to_numpy(), None
    return _adapters.arrow_values(series.to_arrow())


def call(ufunc: np.ufunc, args: tuple, kwargs: dict) -> object:
    if any(isinstance(a, pl.Expr) for a in args):
        return _expression(ufunc, args, kwargs)
    if any(isinstance(a, pl.DataFrame | pl.LazyFrame) for a in args):
        return NotImplemented
    values, valid, name = [], [], None
    for a in args:
        if isinstance(a, pl.Series):
            v, m = _values(a)
            name = a.name if name is None else name
        else:
            v, m = a, None
        values.append(v)
        valid.append(m)
    outs, where = _adapters.compute(ufunc, values, valid, kwargs)
    if np.ndim(outs[0]) == 0:  # every Series was one row of a sequence: numbers, or None
        found = tuple(None if where is not None and not where else o.item() for o in outs)
        return found if len(found) > 1 else found[0]
    if len(outs) == 1:
        return _series(np.asarray(outs[0]), where, name or "")
    fields = [_series(np.asarray(out), where, field)
              for out, field in zip(outs, _adapters.PAIR_FIELDS, strict=True)]
    return pl.DataFrame(fields).to_struct(name or "")


def _expression(ufunc: np.ufunc, args: tuple, kwargs: dict) -> object:
    expressions = [a for a in args if isinstance(a, pl.Expr)]

    def batch(columns):
        given = iter(columns)
        try:
            return call(ufunc, tuple(next(given) if isinstance(a, pl.Expr) else a for a in args),
                        kwargs)
        except (ValueError, OverflowError) as error:
            # polars cuts an element-wise expression's column into batches of its choosing, so
            # an index is the batch's own, not the frame's: say so rather than mislead.
            text = str(error)
            if not elementwise or " (first at index " not in text or not text.endswith(")"):
                raise
            rows = len(columns[0]) if columns else 0
            raise type(error)(f"{text[:-1]} of a batch of {rows} rows cut by polars)") from None

    elementwise = not any(_mirror._core_dimensions(ufunc))
    return pl.map_batches(expressions, batch, return_dtype=_dtype(ufunc),
                          is_elementwise=elementwise)
