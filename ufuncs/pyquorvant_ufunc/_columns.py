"""What every library's path shares: the published functions over numpy values and their
validity, the messages and positions of a failure, and pyarrow's buffers read and written.

Below _pandas, _polars, _dask and _arrow, which import it, and below _adapters, which picks one
of them for a call: it imports none of them. It imports no data library itself: pyarrow is
imported by the functions that read or write its arrays, when a path calls them: for pyarrow's
arrays and pandas' columns of pyarrow's, and for polars' columns and results where numpy's view
of them falls short (nulls, bools, several chunks).
"""

import contextlib
import functools
import os
import re
import warnings
from collections.abc import Callable

import numpy as np

from pyquorvant_ufunc import _ufuncs

# The published function of each ufunc, filled by _mirror as it publishes them: every value a
# path computes goes through it, so that the bits, the checks and their positions are those of a
# numpy call.
published: dict[np.ufunc, object] = {}

# The names of the outputs of each ufunc of partials (<name>_grad), filled by _mirror: "value"
# and the floating-point parameters, each as "<name>_up" and "<name>_down" for a pair result.
# The frames and structs of several columns are named by them, as a pair's by _ufuncs.pair_fields.
grad_fields: dict[np.ufunc, tuple[str, ...]] = {}


def result_fields(ufunc: np.ufunc) -> tuple[str, ...]:
    """The names of a ufunc's outputs, for a result of more than one."""
    return grad_fields.get(ufunc, _ufuncs.pair_fields)


# A failure's position at the end of its message: "(first at index (3,))", or with what follows
# the position, "(first at index (3,), label 'x')".
_POSITION = re.compile(r" \(first at index (\([\d, ]*\))(.*)\)$", re.DOTALL)

# The package's own files, which a warning skips to name the caller's line.
_PACKAGE = os.path.dirname(__file__) + os.sep

# numpy's names of the floating-point flags, as its errcall callback receives them, and the
# np.errstate category of each.
_FLAGS = {
    "divide by zero": "divide",
    "overflow": "over",
    "underflow": "under",
    "invalid value": "invalid",
}


@functools.cache
def core_dimensions(ufunc: np.ufunc, outputs: bool = False) -> tuple[int, ...]:
    """How many core dimensions each input of ufunc has (0 or 1 here), or each output: a row of
    partials of a .grad has one."""
    if ufunc.signature is None:
        return (0,) * (ufunc.nout if outputs else ufunc.nin)
    inputs, _, results = ufunc.signature.partition("->")
    parts = re.findall(r"\(([^)]*)\)", results if outputs else inputs)
    return tuple(0 if part == "" else 1 for part in parts)


@functools.cache
def parameters(ufunc: np.ufunc) -> tuple[str, ...]:
    """The parameter names of the ufunc's published function, in order."""
    signature = published[ufunc].__signature__
    return tuple(name for name in signature.parameters if name != "kwargs")


@functools.cache
def result_dtypes(ufunc: np.ufunc) -> tuple[np.dtype, ...]:
    """The dtypes of the ufunc's results: float64 or bool, one or two."""
    return tuple(np.dtype(code) for code in ufunc.types[0].partition("->")[2])


# The messages of a refused call.


def not_a_number(ufunc: np.ufunc, k: int, kind: str) -> TypeError:
    """The refusal of an argument that holds no numbers: numpy's UFuncTypeError names the input
    by its position and its dtype; this names the parameter too, and the library's type."""
    return TypeError(
        f"{ufunc.__name__}: input {k} ({parameters(ufunc)[k]}) of type {kind} is not a number"
    )


def refuse_out(ufunc: np.ufunc, what: str) -> TypeError:
    return TypeError(f"{ufunc.__name__}: out= is not taken with {what}; assign the result instead")


def given_out(kwargs: dict) -> object:
    """What numpy returns for a call with out=: out, its array for a tuple of one."""
    out = kwargs["out"]
    return out[0] if isinstance(out, tuple) and len(out) == 1 else out


# The position of a failure, as its message gives it.


def position(error: BaseException) -> tuple[int, ...] | None:
    """The position a failure's message gives, or None."""
    found = _POSITION.search(str(error))
    return None if found is None else tuple(int(i) for i in re.findall(r"\d+", found[1]))


def reposition(
    error: BaseException, at: tuple[int, ...] | None = None, note: str = ""
) -> BaseException | None:
    """error again, its message's position replaced by at (None: kept) and note said after
    it, before what the message said after it already; None where it gives no position."""
    text = str(error)
    found = _POSITION.search(text)
    if found is None:
        return None
    where = found[1] if at is None else str(tuple(at))
    return type(error)(f"{text[: found.start()]} (first at index {where}{note}{found[2]})")


def in_batch(error: BaseException, rows: int, engine: str) -> BaseException | None:
    """error again, its position said to be within a batch of rows that engine cut, as polars'
    plugin says it; None where the message gives no position or says so already."""
    found = _POSITION.search(str(error))
    if found is None or found[2].startswith(" of a batch of "):
        return None
    return reposition(error, note=f" of a batch of {rows} rows cut by {engine}")


# The published function over numpy values and their validity.


def values_and_validity(
    args: tuple, column: type | tuple[type, ...], read: Callable
) -> tuple[list, list]:
    """compute's values and valid of args: read(a), (values, valid or None), for each column
    among them (an instance of column), and each other argument as it is, all valid."""
    pairs = [read(a) if isinstance(a, column) else (a, None) for a in args]
    return [values for values, _ in pairs], [valid for _, valid in pairs]


def compute(
    ufunc: np.ufunc, values: list, valid: list, kwargs: dict | None = None
) -> tuple[tuple[np.ndarray, ...], np.ndarray | None]:
    """The published function over numpy values, computing only the elements where every
    argument is valid: (results, valid over the loop, or None where all are). values holds
    numpy arrays and scalars, valid a bool array or None for each; a sequence argument's valid
    covers its rows' elements, and a row is valid where all its elements are. A caller's where=
    is one more validity. An element-wise call computes every element at once where no missing
    one would be seen (_unseen), else under where=; numpy takes no where= with core dimensions,
    so a call with rows computes the valid rows alone. A caller's out= receives the results of
    the valid elements and keeps its values elsewhere, as numpy's where= keeps them; the
    results are then its arrays."""
    function = published[ufunc]
    cores = core_dimensions(ufunc)
    kwargs = dict(kwargs or {})
    given = kwargs.pop("out", None)
    masks = [
        (mask.all(axis=-1) if core else mask)
        for mask, core in zip(valid, cores, strict=True)
        if mask is not None
    ]
    if "where" in kwargs and not any(cores):
        masks.append(np.asarray(kwargs.pop("where"), bool))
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
        with _warnings_at_caller(ufunc):
            results = function(*values, **kwargs, **({} if given is None else {"out": given}))
        return (results if isinstance(results, tuple) else (results,)), None
    outs = tuple(np.zeros(shape, dtype) for dtype in result_dtypes(ufunc))
    out = outs if len(outs) > 1 else outs[0]
    if not any(cores):
        if not _unseen(function, values, out, kwargs):
            with _warnings_at_caller(ufunc):
                function(*values, out=out, where=where, **kwargs)
    else:
        keep = np.flatnonzero(where.reshape(-1))
        picked = []
        for value, c in zip(values, cores, strict=True):
            v = np.asarray(value)
            core_shape = v.shape[v.ndim - c :]
            picked.append(np.broadcast_to(v, shape + core_shape).reshape(-1, *core_shape)[keep])
        with _warnings_at_caller(ufunc):
            results = function(*picked, **kwargs)
        for o, result in zip(
            outs, results if isinstance(results, tuple) else (results,), strict=True
        ):
            o.reshape(-1)[keep] = result
    if given is None:
        return outs, where
    targets = given if isinstance(given, tuple) else (given,)
    casting = kwargs.get("casting", "same_kind")
    for target, result in zip(targets, outs, strict=True):
        np.copyto(target, result, casting=casting, where=where)
    return targets, where


@contextlib.contextmanager
def _warnings_at_caller(ufunc: np.ufunc):
    """numpy gives a loop's floating-point warning from the Python frame that called the ufunc,
    here the package's own: under "warn", the warning is given again from the first frame
    outside the package, the caller's line, as the numpy path's are. np.errstate is the
    context's own, so threads do not see each other's. The other modes stay numpy's ("log"
    writes to the errcall object, which the warning's callback would replace: left as it is)."""
    modes = np.geterr()
    if "warn" not in modes.values() or "log" in modes.values():
        yield
        return
    theirs = np.geterrcall()

    def handle(kind: str, flag: int) -> None:
        if modes[_FLAGS[kind]] == "warn":
            warnings.warn(
                f"{kind} encountered in {ufunc.__name__}",
                RuntimeWarning,
                skip_file_prefixes=(_PACKAGE,),
            )
        else:
            theirs(kind, flag)

    with np.errstate(call=handle, **{k: "call" for k, m in modes.items() if m == "warn"}):
        yield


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


# pyarrow's buffers: a column of values and its validity, read without a copy where they can
# be, and a result written as an array. pandas' pyarrow-backed columns and polars' columns with
# nulls come this way as well as pyarrow's own arrays.


def arrow_values(array: object) -> tuple[np.ndarray, np.ndarray | None]:
    """A pyarrow Array or ChunkedArray of numbers (bools, integers, floats, nulls, a dictionary
    of those, or a list of those) as (values, valid or None); a list column of one length per
    row becomes rows (2-d). The values under a null are whatever the buffer holds."""
    import pyarrow as pa

    if isinstance(array, pa.ChunkedArray):
        array = array.combine_chunks()
    if pa.types.is_dictionary(array.type):
        array = array.dictionary_decode()
    if pa.types.is_null(array.type):
        return np.zeros(len(array)), np.zeros(len(array), bool)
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

    # A null row has no length: it is missing whatever the others' is.
    lengths = array.value_lengths().drop_null().to_numpy(zero_copy_only=False)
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
