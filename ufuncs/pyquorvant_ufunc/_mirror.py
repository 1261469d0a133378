"""The functions of the submodules: pyquorvant's signatures around the ufuncs of _ufuncs.

Names, parameters, defaults and docstrings are read from pyquorvant itself, from the signature
line that starts each function's __doc__, so the two modules cannot drift apart. Each function is
compiled from a short generated definition, as dataclasses does for its methods: a plain Python
function binds keywords and defaults fastest, and inspect.signature sees the real parameters.
"""

import ast
import math
import re
import textwrap

import numpy as np
import pyquorvant

from pyquorvant_ufunc import _ufuncs

# The keywords that change which elements a call computes or how its core dimensions are found;
# the others (out=, where=, casting=, dtype=, ...) pass through unchanged.
_LAYOUT_KEYWORDS = ("axes", "axis", "keepdims", "signature")

_FLOAT64 = np.dtype(np.float64)

_NOTE = ("Element-wise over numpy array-likes, broadcast together as numpy does; every element "
         "has the bits of pyquorvant.{module}.{name} on the same values widened to float64.{core} "
         "Keywords of numpy ufuncs (out=, where=, casting=, ...) pass through to {name}.ufunc, "
         "the ufunc itself.")

_CORE_NOTE = " Sequence parameters ({names}) run along the last axis, one result per row."


def _literal(node: ast.expr) -> object:
    if isinstance(node, ast.Name) and node.id == "nan":
        return math.nan
    return ast.literal_eval(node)


def _signature(scalar: object) -> tuple[list[str], list[object], list[int], str]:
    """Parameter names, defaults, the positions of the int parameters and the docstring of a
    pyquorvant function."""
    text = scalar.__doc__ or ""
    line, _, doc = text.partition("\n")
    definition = ast.parse(f"def {line}: pass").body[0]
    assert isinstance(definition, ast.FunctionDef)
    names = [arg.arg for arg in definition.args.args]
    defaults = [_literal(node) for node in definition.args.defaults]
    integers = [i for i, arg in enumerate(definition.args.args)
                if arg.annotation and ast.unparse(arg.annotation) == "typing.SupportsInt"]
    return names, defaults, integers, doc.strip()


def _core_dimensions(ufunc: np.ufunc) -> list[int]:
    """How many core dimensions each input of ufunc has (0 or 1 here)."""
    if ufunc.signature is None:
        return [0] * ufunc.nin
    inputs = ufunc.signature.partition("->")[0]
    return [0 if part == "" else 1 for part in re.findall(r"\(([^)]*)\)", inputs)]


def _first_failure(ufunc: np.ufunc, args: tuple, kwargs: dict
                   ) -> tuple[tuple[int, ...], Exception] | None:
    """The index (over the broadcast loop dimensions) of the first element for which ufunc
    raises, in C order, with that element's own error; None where that cannot be told from
    numpy arrays alone.

    The loops stop at the first failing element they meet, in numpy's iteration order, which
    follows the memory layout and need not be C order: its error may name another value of m
    than the first element's. The inputs are broadcast and flattened in C order, the shortest
    failing prefix is found by bisection (about log2(n) calls, each stopping at its own first
    failure), and the element that ends it is called alone for its error."""
    if any(key in kwargs for key in _LAYOUT_KEYWORDS):
        return None
    if any(hasattr(a, "__array_ufunc__") and not isinstance(a, np.ndarray | np.generic)
           for a in args):
        return None  # pandas, dask, ...: their own alignment and laziness decide the positions
    try:
        arrays = [np.asarray(a) for a in args]
        cores = _core_dimensions(ufunc)
        loop_shape = np.broadcast_shapes(
            *(a.shape[: a.ndim - c] for a, c in zip(arrays, cores, strict=True)))
        if loop_shape == ():
            return None
        count = math.prod(loop_shape)  # not -1, which numpy cannot resolve for empty rows
        flat = [np.broadcast_to(a, loop_shape + a.shape[a.ndim - c:]).reshape(
            (count, *a.shape[a.ndim - c:])) for a, c in zip(arrays, cores, strict=True)]
        where = kwargs.get("where", True)
        mask = None if where is True else np.broadcast_to(where, loop_shape).reshape(-1)
    except (TypeError, ValueError):
        return None
    options = {key: kwargs[key] for key in ("casting",) if key in kwargs}

    def failure(start: int, stop: int) -> Exception | None:
        try:
            if mask is None:
                ufunc(*(f[start:stop] for f in flat), **options)
            else:
                # out=None: the elements masked out are not read, and numpy need not warn so.
                ufunc(*(f[start:stop] for f in flat), where=mask[start:stop], out=None,
                      **options)
        except (ValueError, OverflowError) as exc:
            return exc
        return None

    with np.errstate(all="ignore"):
        total = len(flat[0])
        try:
            if failure(0, total) is None:
                return None
        except TypeError:
            return None  # a Python int beyond 64 bits became an object array
        low, high = 1, total
        while low < high:
            middle = (low + high) // 2
            if failure(0, middle) is not None:
                high = middle
            else:
                low = middle + 1
        error = failure(low - 1, low)
    if error is None:
        return None
    return tuple(int(i) for i in np.unravel_index(low - 1, loop_shape)), error


def _relocate(exc: Exception, ufunc: np.ufunc, integers: tuple[tuple[int, str], ...],
              args: tuple, kwargs: dict) -> None:
    """Raise exc again with the position of the first failing element, where it can be told."""
    first = _first_failure(ufunc, args, kwargs)
    if first is not None:
        index, error = first
        raise type(error)(f"{error} (first at index {index})") from None
    if isinstance(exc, OverflowError):
        # numpy refused a Python int too wide for the int64 loop, before any loop ran: name it.
        # Only an int parameter can be the cause; a wide int for a double becomes a double.
        for position, name in integers:
            value = args[position]
            if type(value) is int and not -(2**31) <= value < 2**31:
                raise OverflowError(f"{name} = {value} does not fit in a 32-bit int") from None


_TEMPLATE_SAFE = """\
def {name}({parameters}, **kwargs):
    return _ufunc({arguments}, **kwargs)
"""

# A formula that can fail names its result type (float64) unless the caller chose one: a library
# that finds it by a trial call instead would call on zeros (dask's elemwise does), where a check
# such as shares_outstanding > 0 fails, and would then decline the call.
_TEMPLATE_FALLIBLE = """\
def {name}({parameters}, **kwargs):
    if "signature" not in kwargs:
        kwargs.setdefault("dtype", _float64)
    try:
        return _ufunc({arguments}, **kwargs)
    except (ValueError, OverflowError) as exc:
        _relocate(exc, _ufunc, _integers, ({arguments},), kwargs)
        raise
"""


def _function(module: str, name: str, can_fail: bool) -> object:
    short = module.rpartition(".")[2]
    ufunc = getattr(_ufuncs, name)
    names, defaults, integers, doc = _signature(getattr(getattr(pyquorvant, short), name))
    first_default = len(names) - len(defaults)
    parameters = ", ".join(
        n if i < first_default else f"{n}=_default_{i}" for i, n in enumerate(names))
    scope: dict[str, object] = {f"_default_{first_default + i}": d for i, d in enumerate(defaults)}
    scope.update(_ufunc=ufunc, _relocate=_relocate, _float64=_FLOAT64,
                 _integers=tuple((i, names[i]) for i in integers))
    template = _TEMPLATE_FALLIBLE if can_fail else _TEMPLATE_SAFE
    # The definition is built from pyquorvant's own names only, never from a caller's input.
    source = template.format(name=name, parameters=parameters, arguments=", ".join(names))
    exec(source, scope)  # noqa: S102
    function = scope[name]
    cores = [n for n, c in zip(names, _core_dimensions(ufunc), strict=True) if c]
    core = _CORE_NOTE.format(names=", ".join(cores)) if cores else ""
    function.__module__ = module
    function.__qualname__ = name
    note = textwrap.fill(_NOTE.format(module=short, name=name, core=core), width=92)
    function.__doc__ = f"{doc}\n\n{note}\n"
    function.ufunc = ufunc
    return function


def publish(namespace: dict[str, object]) -> None:
    """Fill the namespace of a submodule with its functions and __all__, in pyquorvant's order."""
    module = str(namespace["__name__"])
    rows = _ufuncs.tables[module.rpartition(".")[2]]
    for name, can_fail in rows:
        namespace[name] = _function(module, name, can_fail)
    namespace["__all__"] = [name for name, _ in rows]


