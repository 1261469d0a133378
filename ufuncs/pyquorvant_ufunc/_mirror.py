"""The functions of the submodules: pyquorvant's signatures around the ufuncs of _ufuncs.

Names, parameters, defaults and docstrings are pyquorvant's own, as _registry reads them, so the
two modules cannot drift apart. Each function is
a _ufuncs.function, which binds the arguments in C and calls the ufunc from the caller's own
frame. The helpers below run only where a call needs them: _adapters when an argument is a
column of a data library; for a fallible function, _guard before the call when the caller chose
the loop or passed out=, and _relocate after it when it failed.
"""

import collections
import functools
import inspect
import textwrap

import numpy as np

from pyquorvant_ufunc import _adapters, _columns, _registry, _ufuncs

# The keywords that change which elements a call computes or how its core dimensions are found:
# there the position of a failure is not told.
_LAYOUT_KEYWORDS = ("axes", "axis", "keepdims")

_FLOAT64 = np.dtype(np.float64)

_INT_MIN, _INT_MAX = _ufuncs.int_bounds

# The argument types that numpy's own dispatch takes as they are; any other goes to _adapters
# first (Python's numbers, lists and tuples are known to the function already).
_PLAIN = frozenset({np.ndarray, *np.sctypeDict.values()})

# dask.array's trial call, which finds a function's result type by calling it on made-up
# values, one element of zeros per argument: the module and the function that make it. It runs
# where the caller of apply_gufunc, map_blocks or elemwise names no meta= or dtype=
# (output_dtypes=), as xarray's apply_ufunc(dask="parallelized") does without output_dtypes.
_TRIAL = ("dask.array.core", "apply_infer_dtype")

_NOTE = (
    "Element-wise over numpy array-likes, broadcast together as numpy does; every element "
    "has the bits of pyquorvant.{module}.{name} on the same values widened to float64.{core} "
    "Keywords of numpy ufuncs (out=, where=, casting=, ...) pass through to {name}.ufunc, "
    "the ufunc itself."
)

_CORE_NOTE = " Sequence parameters ({names}) run along the last axis, one result per row."


def _loop_shape(cores: tuple[int, ...], args: tuple) -> tuple[int, ...] | None:
    """The broadcast loop dimensions of numpy inputs; None for other objects (pandas, dask,
    ...), whose own alignment and laziness decide the positions, or where it cannot be told."""
    if any(
        hasattr(a, "__array_ufunc__") and not isinstance(a, np.ndarray | np.generic) for a in args
    ):
        return None
    try:
        shapes = [np.shape(a) for a in args]
        return np.broadcast_shapes(*(s[: len(s) - c] for s, c in zip(shapes, cores, strict=True)))
    except (TypeError, ValueError):
        return None


def _computed(kwargs: dict, shape: tuple[int, ...]) -> np.ndarray | None:
    """The elements of the loop a call computes, broadcast to its shape; None for all."""
    where = kwargs.get("where", True)
    if where is True:
        return None
    return np.broadcast_to(np.asarray(where, dtype=bool), shape)


def _nth(mask: np.ndarray | None, n: int) -> int:
    """The flat C-order position of the n-th (from 0) element that mask computes, read in
    buffers so that a broadcast mask is never copied whole."""
    if mask is None:
        return n
    seen = 0
    with np.nditer(
        mask, flags=["external_loop", "buffered", "zerosize_ok"], order="C", buffersize=1 << 16
    ) as chunks:
        for chunk in chunks:
            count = int(np.count_nonzero(chunk))
            if n < count:
                return seen + int(np.flatnonzero(chunk)[n])
            n -= count
            seen += chunk.size
    raise AssertionError("fewer computed elements than the loops counted")


def _position(flat: int, shape: tuple[int, ...]) -> tuple[int, ...]:
    return tuple(int(i) for i in np.unravel_index(flat, shape))


def _first_out_of_range(
    values: np.ndarray, shape: tuple[int, ...], mask: np.ndarray | None
) -> tuple[object, tuple[int, ...]] | None:
    """The first value of m outside 32 bits over the loop, in C order, with its position."""
    wide = np.frompyfunc(
        lambda v: type(v) is not bool and isinstance(v, int) and not _INT_MIN <= v <= _INT_MAX, 1, 1
    )
    if values.dtype == object:
        out_of_range = wide(values).astype(bool)
    elif values.dtype.kind in "iu":
        out_of_range = (values < _INT_MIN) | (values > _INT_MAX)
    else:
        return None
    if not out_of_range.any():
        return None
    culprits = np.broadcast_to(out_of_range, shape)
    if mask is not None:
        culprits = culprits & mask
    if not culprits.any():
        return None
    flat = int(
        np.argmax(
            culprits.reshape(-1)
            if culprits.flags.c_contiguous
            else np.ascontiguousarray(culprits).reshape(-1)
        )
    )
    position = _position(flat, shape)
    culprit = np.broadcast_to(values, shape)[position]
    return (culprit.item() if isinstance(culprit, np.generic) else culprit), position


def _refuse_wide_m(
    cores: tuple[int, ...], integers: tuple[tuple[int, str], ...], args: tuple, kwargs: dict
) -> None:
    """Raise OverflowError for the first m outside 32 bits that the call would compute, named,
    with its position over the loop where there is one."""
    shape = _loop_shape(cores, args)
    for position, name in integers:
        value = args[position]
        if type(value) is int:
            if not _INT_MIN <= value <= _INT_MAX:
                raise OverflowError(_ufuncs.does_not_fit(name, value))
            continue
        if shape is None:
            continue
        try:
            values = np.asarray(value)
            if values.dtype.kind in "fO" and isinstance(value, list | tuple):
                # numpy reads ints too wide for int64 beside others as float64 or as objects:
                # read them again, where all are ints; a float among them is refused as any
                # float m is.
                values = np.asarray(value, dtype=object)
                if not all(type(v) is int or type(v) is bool for v in values.flat):
                    continue
        except (TypeError, ValueError, OverflowError):
            continue
        try:
            found = _first_out_of_range(values, shape, _computed(kwargs, shape))
        except ValueError:
            continue  # shapes numpy refuses, which its own error reports
        if found is not None:
            culprit, index = found
            text = _ufuncs.does_not_fit(name, culprit)
            raise OverflowError(f"{text} (first at index {index})" if shape else text)


def _guard(
    cores: tuple[int, ...],
    integers: tuple[tuple[int, str], ...],
    nout: int,
    args: tuple,
    kwargs: dict,
) -> dict | None:
    """Before a call that names its loop (signature=, dtype=) or passes out=: refuse an m that
    numpy's own cast to the chosen loop would wrap; and where out= shares memory with an input,
    iterate in C order, so that the elements the loop has overwritten when it stops are those
    before the failing one in C order, which all passed (a second call could not see their
    values again)."""
    if (
        integers
        and ("signature" in kwargs or "dtype" in kwargs)
        and kwargs.get("casting") != "unsafe"
    ):
        _refuse_wide_m(cores, integers, args, kwargs)
    out = kwargs.get("out")
    if out is None:
        return None
    outs = out if isinstance(out, tuple) else (out,)
    inputs = [a for a in args if isinstance(a, np.ndarray)]
    if not any(
        isinstance(o, np.ndarray) and np.may_share_memory(o, a) for o in outs for a in inputs
    ):
        return None
    if len(outs) == nout and all(o is not None for o in outs):
        return {**kwargs, "order": "C"}
    return None


def _in_c_order(cores: tuple[int, ...], shape: tuple[int, ...], args: tuple, kwargs: dict) -> bool:
    """Whether numpy's iteration of an element-wise call is C order: every operand a scalar or
    C-contiguous of the whole loop shape, so that no stride orders the axes otherwise."""

    def whole(operand: object) -> bool:
        if isinstance(operand, np.ndarray):
            return operand.ndim == 0 or (operand.shape == shape and operand.flags.c_contiguous)
        return np.ndim(operand) == 0 or (
            isinstance(operand, list | tuple) and np.shape(operand) == shape
        )

    out = kwargs.get("out")
    outs = out if isinstance(out, tuple) else (out,)
    return (
        not any(cores)
        and all(whole(a) for a in args)
        and all(o is None or whole(o) for o in outs)
        and whole(kwargs.get("where", True))
    )


def _in_trial() -> bool:
    """Whether the published function was called by dask.array's trial call (_TRIAL), seen past
    the package's own frames.

    Where the package hands a call to dask, the result is named (a fallible function's dtype=,
    which dask's elemwise takes; meta= to map_partitions; output_dtypes= to apply_gufunc), and
    dask calls the function on no made-up value. The trial is made for a caller that names
    none: dask documents meta= and dtype= for the caller of its functions, but nothing by which
    the function called could name its own result type or learn that its values are made up,
    and they cannot be told from a caller's (zeros). So the trial is seen from the frame of
    dask's function that makes it. dask.dataframe's trial (map_partitions without meta=) is
    left to fail as dask has it fail, asking for meta=: it hands over pandas rows, whose result
    a made-up numpy value would misdescribe."""
    frame = inspect.currentframe()
    while frame is not None and frame.f_globals.get("__name__", "").startswith(__package__):
        frame = frame.f_back
    return frame is not None and (frame.f_globals.get("__name__"), frame.f_code.co_name) == _TRIAL


def _made_up(ufunc: np.ufunc, cores: tuple[int, ...], args: tuple) -> object:
    """What a trial call needs of the result: its type and shape (zeros)."""
    shape = _loop_shape(cores, args) or ()
    outs = tuple(
        np.zeros(shape, dtype) if shape else np.zeros((), dtype)[()]
        for dtype in _columns.result_dtypes(ufunc)
    )
    return outs if len(outs) > 1 else outs[0]


def _relocate(
    ufunc: np.ufunc,
    cores: tuple[int, ...],
    integers: tuple[tuple[int, str], ...],
    error: BaseException,
    count: int | None,
    args: tuple,
    kwargs: dict,
) -> object:
    """After a failed call: raise the error of a loop's check again with the position of the
    first failing element in C order over the broadcast loop dimensions (the Python part of the
    protocol that ufuncs/failure.hpp states for every path), or return None to let
    the exception propagate as it is (numpy's own errors, the caller's exceptions, a 0-d loop);
    for a library's trial call on made-up values, return what it needs of a result instead.

    count is the number of elements the loops finished before the failing one, in the order
    numpy called them, or None when no loop raised the error. That order follows the memory
    layout, which need not be C order: so unless the call ran in C order, the ufunc is called
    once more on the same inputs with order="C", and stops at the first failing element in C
    order, with that element's own error."""
    if count is not None and _in_trial():
        return _made_up(ufunc, cores, args)
    if count is None:
        # numpy's own refusals of an m too wide for it, before any loop ran: a Python int beyond
        # 64 bits (OverflowError), or a list of ints that it read as floats or objects (the
        # refused cast of that very input). Any other refusal is numpy's to report.
        if isinstance(error, OverflowError):
            scalars = tuple((i, n) for i, n in integers if type(args[i]) is int)
            _refuse_wide_m(cores, scalars, args, kwargs)
        elif isinstance(error, TypeError):
            refused = getattr(error, "in_i", None)
            lists = tuple(
                (i, n) for i, n in integers if i == refused and isinstance(args[i], list | tuple)
            )
            _refuse_wide_m(cores, lists, args, kwargs)
        return None
    if any(key in kwargs for key in _LAYOUT_KEYWORDS):
        return None
    shape = _loop_shape(cores, args)
    if shape is None:
        # A library's own __array_ufunc__ computed it (pandas aligns and cuts into blocks): its
        # adapter finds the failing row, where it can.
        located = _adapters.locate(ufunc, args, kwargs)
        if located is None:
            return None
        raise located from None
    if not shape:
        return None
    if kwargs.get("order") != "C" and not _in_c_order(cores, shape, args, kwargs):
        # Into the same out= (undefined after an error), which shares no memory with the
        # inputs here (_guard saw to that): every value the second call writes is a result.
        again = {key: value for key, value in kwargs.items() if key not in ("out", "order")}
        start = _ufuncs.elements_finished()
        try:
            with np.errstate(all="ignore"):
                ufunc(*args, out=kwargs.get("out"), order="C", **again)
        except (ValueError, OverflowError) as found:
            finished = _ufuncs.failure_position(found)
            if finished is None:
                return None
            count, error = finished - start, found
        else:
            return None
    position = _position(_nth(_computed(kwargs, shape), count), shape)
    raise type(error)(f"{error} (first at index {position})") from None


def _bound(registered: _registry.Function, ufunc: np.ufunc) -> object:
    """A _ufuncs.function over ufunc with the parameters, defaults and helpers of registered."""
    names = [p.name for p in registered.params]
    defaults = [p.default for p in registered.params if p.default is not None]
    cores = _columns.core_dimensions(ufunc)
    helpers = {}
    if registered.can_fail:
        ints = tuple((i, p.name) for i, p in enumerate(registered.params) if p.kind == "int")
        helpers = {
            "dtype": _FLOAT64,
            "relocate": functools.partial(_relocate, ufunc, cores, ints),
            "guard": functools.partial(_guard, cores, ints, ufunc.nout),
        }
    return _ufuncs.function(
        ufunc,
        tuple(names),
        tuple(defaults),
        adapt=functools.partial(_adapters.adapt, ufunc),
        plain=_PLAIN,
        **helpers,
    )


def _signature(registered: _registry.Function) -> inspect.Signature:
    first_default = sum(1 for p in registered.params if p.default is None)
    parameters = [
        inspect.Parameter(
            p.name,
            inspect.Parameter.POSITIONAL_OR_KEYWORD,
            default=p.default if i >= first_default else inspect.Parameter.empty,
        )
        for i, p in enumerate(registered.params)
    ]
    parameters.append(inspect.Parameter("kwargs", inspect.Parameter.VAR_KEYWORD))
    return inspect.Signature(parameters)


def _function(module: str, registered: _registry.Function) -> object:
    short, name, ufunc = registered.submodule, registered.name, registered.ufunc
    function = _bound(registered, ufunc)
    _columns.published[ufunc] = function
    cores = _columns.core_dimensions(ufunc)
    core = [p.name for p, c in zip(registered.params, cores, strict=True) if c]
    core_note = _CORE_NOTE.format(names=", ".join(core)) if core else ""
    note = textwrap.fill(_NOTE.format(module=short, name=name, core=core_note), width=92)
    function.__name__ = name
    function.__qualname__ = name
    function.__module__ = module
    function.__doc__ = f"{registered.summary}\n\n{note}\n"
    function.__signature__ = _signature(registered)
    function.ufunc = ufunc
    if registered.grad_ufunc is not None:
        function.grad = _grad(module, registered)
    return function


_GRAD_NOTE = (
    "The value of {name} and its partial derivative along each floating-point parameter, as a "
    "named tuple {fields}{pair}: forward-mode derivatives of the very steps that compute the "
    "value, whose bits are those of {name} itself. Arguments, broadcasting, out= (a tuple of "
    "one array per output, in the order of the fields{pair_out}) and the other keywords of "
    "ufuncs are those of {name}."
)


def _grad(module: str, registered: _registry.Function) -> object:
    """The function's .grad: the value and the partials from the ufunc <name>_grad."""
    name, ufunc = registered.name, registered.grad_ufunc
    fields = registered.grad_fields
    result = collections.namedtuple(f"{name}_grad", fields, module=module)
    result.__qualname__ = f"{name}.grad.result"
    # The ufunc bound to the parameters, which the data libraries' paths call; named where it
    # lives, so that it pickles (and dask tokenizes it) by reference, as the functions do.
    bound = _bound(registered, ufunc)
    bound.__name__ = "bound"
    bound.__qualname__ = f"{name}.grad.bound"
    bound.__module__ = module
    bound.__signature__ = _signature(registered)
    _columns.published[ufunc] = bound
    pair = registered.result == "tuple[float, float]"
    _columns.grad_fields[ufunc] = (
        tuple(f"{field}_{end}" for field in fields for end in _ufuncs.pair_fields)
        if pair
        else fields
    )

    def grad(*args: object, **kwargs: object) -> object:
        outputs = bound(*args, **kwargs)
        if not isinstance(outputs, tuple):  # a polars expression: one struct of the fields
            return outputs
        if pair:
            outputs = [tuple(outputs[k : k + 2]) for k in range(0, len(outputs), 2)]
        return result(*outputs)

    note = _GRAD_NOTE.format(
        name=name,
        fields="(" + ", ".join(fields) + ")",
        pair=", each an (up, down) pair" if pair else "",
        pair_out=", up then down" if pair else "",
    )
    grad.__name__ = "grad"
    grad.__qualname__ = f"{name}.grad"
    grad.__module__ = module
    grad.__doc__ = textwrap.fill(note, width=92) + "\n"
    grad.__signature__ = _signature(registered)
    grad.ufunc = ufunc
    grad.bound = bound
    grad.result = result
    return grad


def publish(namespace: dict[str, object]) -> None:
    """Fill the namespace of a submodule with its functions and __all__, in pyquorvant's order."""
    module = str(namespace["__name__"])
    functions = _registry.of(module.rpartition(".")[2])
    for registered in functions:
        namespace[registered.name] = _function(module, registered)
    namespace["__all__"] = [registered.name for registered in functions]
