"""polars: Series and expressions, eager, lazy and streaming.

A Series is read without a copy (numpy's view, or pyarrow's values and validity); a null is
never seen and is null in the result, and a Null column is all null, as in polars' own
arithmetic. A List or Array column is a sequence argument, one row per element; a plain column
given for a sequence is one row. A column that holds no numbers (String, Categorical, Enum,
Decimal, dates, Int128, an extension type: polars' own arithmetic refuses most of them with a
float) is a TypeError naming the parameter. Results: Float64, Boolean (check_put_call_parity),
or a struct of the two fields of _ufuncs.pair_fields (payoff_binomial_call); the value and
partials of a .grad are a Series each, or for an expression one struct named by its fields.

A DataFrame is refused: polars has no ufuncs on frames (numpy would make one 2-d array of it,
its nulls NaN), and its own arithmetic pairs the columns of two frames by position, which a
function of many parameters, some of them sequences, has no use for; its columns are Series,
or expressions within DataFrame.select, whose results polars names and places itself.

An expression of an element-wise function over expressions and Python numbers is a native
polars plugin exported by the extension module itself: polars calls the ufunc's own loops in
its threads, on its Arrow columns, without Python; a failed check is polars' ComputeError. Any
other expression (sequence functions, numpy arrays among the arguments, keywords) becomes
pl.map_batches over the expressions among the arguments, typed and, for the element-wise
functions, elementwise, so that lazy and streaming engines call it per batch; the other
arguments are bound in the function, in any position.
"""

import numpy as np
import polars as pl

from pyquorvant_ufunc import _columns, _ufuncs

# The plugin's function for each kind of result.
_PLUGIN_FUNCTIONS = {(1, False): "float64", (1, True): "bool", (2, False): "pair"}


def _dtype(ufunc: np.ufunc) -> object:
    dtypes = _columns.result_dtypes(ufunc)
    if len(dtypes) > 1:
        # A row of partials (a .grad over sequences) is a List: its length is the rows'.
        rows = _columns.core_dimensions(ufunc, outputs=True)
        return pl.Struct(
            {
                field: pl.List(pl.Float64) if row else pl.Float64
                for field, row in zip(_columns.result_fields(ufunc), rows, strict=True)
            }
        )
    return pl.Boolean if dtypes[0] == bool else pl.Float64


def _series(values: np.ndarray, valid: np.ndarray | None, name: str) -> object:
    if valid is None and values.dtype != bool:
        return pl.Series(name, values)
    return pl.from_arrow(_columns.arrow_result(values, valid)).rename(name)


def _holds_numbers(dtype: object) -> bool:
    """Whether a polars dtype holds numbers the functions take: Boolean, the integers of up to
    64 bits, the floats, Null; a List or Array of those (rows)."""
    if isinstance(dtype, pl.List | pl.Array):
        dtype = dtype.inner
    return (
        dtype in (pl.Boolean, pl.Null)
        or dtype.is_float()
        or (dtype.is_integer() and dtype not in (pl.Int128, pl.UInt128))
    )


def _name(dtype: object) -> str:
    """A dtype's name in a refusal, without the parameters that make it long (an Enum's
    categories), but with an extension type's own name, as the plugin gives them."""
    if hasattr(dtype, "ext_name"):
        return f"Extension {dtype.ext_name()!r}"
    return dtype.base_type().__name__


def _values(series: pl.Series) -> tuple[np.ndarray, np.ndarray | None]:
    if series.dtype == pl.Null:
        return np.zeros(len(series)), np.zeros(len(series), bool)
    # A numeric column without nulls is read in place, ten times faster than through arrow.
    numeric = series.dtype.is_float() or series.dtype.is_integer()
    if numeric and series.null_count() == 0 and series.n_chunks() == 1:
        return series.to_numpy(), None
    return _columns.arrow_values(series.to_arrow())


def call(ufunc: np.ufunc, args: tuple, kwargs: dict, struct: bool = False) -> object:
    """The function over polars' Series and expressions; the outputs of a .grad as a tuple of
    Series, or for struct (a batch of an expression) as one struct Series, as a pair's are."""
    for k, a in enumerate(args):
        if isinstance(a, pl.DataFrame | pl.LazyFrame):
            raise TypeError(
                f"{ufunc.__name__}: input {k} ({_columns.parameters(ufunc)[k]}) is a polars "
                f"{type(a).__name__}; pass its columns: Series, or pl.col() expressions "
                "within DataFrame.select"
            )
        if isinstance(a, pl.Series) and not _holds_numbers(a.dtype):
            raise _columns.not_a_number(ufunc, k, _name(a.dtype))
    if any(isinstance(a, pl.Expr) for a in args):
        return _expression(ufunc, args, kwargs)
    values, valid = _columns.values_and_validity(args, pl.Series, _values)
    name = next((a.name for a in args if isinstance(a, pl.Series)), None)
    outs, where = _columns.compute(ufunc, values, valid, kwargs)
    if "out" in kwargs:
        return _columns.given_out(kwargs)
    if np.ndim(outs[0]) == 0:  # every Series was one row of a sequence: numbers, or None
        found = tuple(None if where is not None and not where else o.item() for o in outs)
        return found if len(found) > 1 else found[0]
    if len(outs) == 1:
        return _series(np.asarray(outs[0]), where, name or "")
    fields = [
        _series(np.asarray(out), where, field)
        for out, field in zip(outs, _columns.result_fields(ufunc), strict=True)
    ]
    if ufunc in _columns.grad_fields and not struct:  # a named tuple of Series (_mirror)
        return tuple(field.rename(name or "") for field in fields)
    if struct:  # as _dtype declares it
        fields = [f.cast(pl.List(pl.Float64)) if f.dtype == pl.Array else f for f in fields]
    return pl.DataFrame(fields).to_struct(name or "")


def _number(value: float, code: str) -> object:
    """A Python number as the one-row column the plugin takes for an operand of type code: a
    float64 one as numpy converts it, and the integer m as Int64 (UInt64 above), a float given
    for it as Float64, which the plugin refuses as numpy does."""
    if isinstance(value, bool):
        return pl.lit(value, dtype=pl.Boolean)
    if code == "d" or isinstance(value, float):
        return pl.lit(float(value), dtype=pl.Float64)
    return pl.lit(value, dtype=pl.Int64 if value < 2**63 else pl.UInt64)


def _plugin(ufunc: np.ufunc, args: tuple) -> object:
    operands = ufunc.types[0].partition("->")[0]
    results = _columns.result_dtypes(ufunc)
    function = _PLUGIN_FUNCTIONS[len(results), results[0] == bool]
    # The plugin finds the function by the last argument's name, a literal's, and its messages
    # name the parameters from it; the literal's value is not read.
    signature = f"{ufunc.__name__}({', '.join(_columns.parameters(ufunc))})"
    inputs = [
        a if isinstance(a, pl.Expr) else _number(a, code)
        for a, code in zip(args, operands, strict=True)
    ]
    expression = pl.plugins.register_plugin_function(
        plugin_path=_ufuncs.__file__,
        function_name=function,
        args=[*inputs, pl.lit(0, dtype=pl.UInt32).alias(signature)],
        is_elementwise=True,
        use_abs_path=True,
    )
    # polars names the result after the first argument; after the first expression, where a
    # number comes first, as a batch function over the expressions would be named.
    if not isinstance(args[0], pl.Expr):
        first = next(a for a in args if isinstance(a, pl.Expr))
        name = first.meta.output_name(raise_if_undetermined=False)
        if name is not None:
            expression = expression.alias(name)
    return expression


def _plugin_takes(ufunc: np.ufunc, args: tuple, kwargs: dict) -> bool:
    """Whether the plugin computes this call: an element-wise function of expressions and
    Python numbers (an int beyond 64 bits is numpy's OverflowError, raised when called)."""
    return (
        not kwargs
        and ufunc.nout <= 2
        and not any(_columns.core_dimensions(ufunc))
        and all(
            isinstance(a, pl.Expr | float) or (isinstance(a, int) and -(2**63) <= a < 2**64)
            for a in args
        )
    )


def _expression(ufunc: np.ufunc, args: tuple, kwargs: dict) -> object:
    if "out" in kwargs:
        raise _columns.refuse_out(ufunc, "polars expressions")
    if _plugin_takes(ufunc, args, kwargs):
        return _plugin(ufunc, args)
    expressions = [a for a in args if isinstance(a, pl.Expr)]

    def batch(columns):
        given = iter(columns)
        try:
            return call(
                ufunc,
                tuple(next(given) if isinstance(a, pl.Expr) else a for a in args),
                kwargs,
                struct=True,
            )
        except (ValueError, OverflowError) as error:
            # polars cuts an element-wise expression's column into batches of its choosing, so
            # an index is the batch's own, not the frame's: say so rather than mislead.
            batched = elementwise and _columns.in_batch(
                error, len(columns[0]) if columns else 0, "polars"
            )
            if not batched:
                raise
            raise batched from None

    elementwise = not any(_columns.core_dimensions(ufunc))
    return pl.map_batches(
        expressions, batch, return_dtype=_dtype(ufunc), is_elementwise=elementwise
    )
