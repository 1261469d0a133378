"""pyarrow arrays: a pyarrow array (or chunked array) gives a pyarrow array, its nulls null.

A null is never seen: neither checked nor able to warn, and null in the result; out= keeps the
caller's values at the null elements, as where= keeps them. A list column is a sequence
argument, one row per element. A column of a type that holds no numbers (text, dates,
decimals, run-end encoded and extension types, as for pyarrow's own arithmetic) is a TypeError
naming the parameter.
"""

import numpy as np
import pyarrow as pa

from pyquorvant_ufunc import _columns

_ARRAYS = (pa.Array, pa.ChunkedArray)


def _holds_numbers(kind: object) -> bool:
    """Whether a pyarrow type holds numbers: bools, integers and floats of up to 64 bits, nulls
    (a column of them is all missing, as in pyarrow's own arithmetic), a dictionary of those
    (which pyarrow's arithmetic decodes), or a list of those (rows). Text, dates, decimals,
    run-end encoded and extension types hold none that the functions take, as for pyarrow's
    arithmetic."""
    if pa.types.is_list(kind) or pa.types.is_large_list(kind) or pa.types.is_fixed_size_list(kind):
        kind = kind.value_type
    if pa.types.is_dictionary(kind):
        kind = kind.value_type
    return (
        pa.types.is_boolean(kind)
        or pa.types.is_integer(kind)
        or pa.types.is_floating(kind)
        or pa.types.is_null(kind)
    )


def call(ufunc: np.ufunc, args: tuple, kwargs: dict) -> object:
    """Arguments among which are pyarrow arrays: a pyarrow array (a tuple of two for a pair),
    or out= itself."""
    for k, a in enumerate(args):
        if isinstance(a, _ARRAYS) and not _holds_numbers(a.type):
            raise _columns.not_a_number(ufunc, k, str(a.type))
    values, valid = _columns.values_and_validity(args, _ARRAYS, _columns.arrow_values)
    outs, where = _columns.compute(ufunc, values, valid, kwargs)
    if "out" in kwargs:
        return _columns.given_out(kwargs)
    results = tuple(_columns.arrow_result(out, where) for out in outs)
    return results if len(results) > 1 else results[0]
