"""Leak checks: every function, called CALLS times (100,000 by default, QUORVANT_LEAK_CALLS) with
each kind of argument the conversion accepts and down each path that refuses or raises, leaves
the reference count of every argument and of every item inside one unchanged, leaves fewer than
1,000 more Python blocks (sys.getallocatedblocks; a leak of one per call would leave CALLS) and
less than 1 MiB more resident memory; over a tenth as many calls, tracemalloc (started after a
warm-up, so it sees only what those calls allocated and kept) traces less than a tenth of 1 MiB.
Importing the module again and reloading it give back the same objects, with no growth either.

Run on the release build, not under a sanitizer, whose allocator keeps freed memory aside."""

import array
import dataclasses
import decimal
import fractions
import gc
import importlib
import os
import sys
import tracemalloc
from collections.abc import Callable

import numpy as np
import pytest
from catalog import FLOAT, FUNCTIONS, INT, SEQUENCE, Function, falling
from oracle import CHECKED

import pyquorvant

CALLS = int(os.environ.get("QUORVANT_LEAK_CALLS", "100000"))
WARM_UP = 1000
MIB = 1 << 20
BLOCKS = 1000  # a leak of one block per call would be CALLS


class OwnError(Exception):
    pass


class FloatSub(float):
    pass


class IntSub(int):
    pass


class ListSub(list):
    pass


class TupleSub(tuple):
    __slots__ = ()


class Floaty:
    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Raising:
    def __float__(self):
        raise OwnError("__float__")

    def __index__(self):
        raise OwnError("__index__")


class Interrupting:
    """A conversion that raises a new `error` each time: KeyboardInterrupt or MemoryError, which
    leave the call unchanged instead of refusing the argument."""

    def __init__(self, error):
        self.error = error

    def __float__(self):
        raise self.error("__float__")

    def __index__(self):
        raise self.error("__index__")


class BadLength(list):
    def __len__(self):
        raise OwnError("__len__")


class LongLength(list):
    """Claims more items than it yields: the copy reserves for the claim, then takes the items."""

    def __len__(self):
        return super().__len__() + 5


class HugeLength(list):
    def __len__(self):
        return 2**59


class BeyondMaxSize(list):
    """A length beyond the vector's max_size: no allocation is even tried."""

    def __len__(self):
        return 2**60


def failing(items):
    yield from items[:2]
    raise OwnError("generator")


class Fresh:
    """An argument made anew for every call: generators and maps are used up by one."""

    def __init__(self, make, source):
        self.make, self.source = make, source


# Each double of falling() turned into another kind of number of the same value.
SCALAR_KINDS = {
    "float": lambda x: x,
    "int": int,
    "float-subclass": FloatSub,
    "decimal": decimal.Decimal,
    "fraction": fractions.Fraction,
    "numpy-float64": np.float64,
    "numpy-float32": np.float32,
    "numpy-int64": lambda x: np.int64(int(x)),
    "__float__": Floaty,
    "__index__": lambda x: Index(int(x)),
}

INT_KINDS = {
    "int": 12,
    "bool": True,
    "int-subclass": IntSub(12),
    "__index__": Index(12),
    "numpy-int64": np.int64(12),
    "decimal-truncated": decimal.Decimal("12.7"),
    "fraction-truncated": fractions.Fraction(25, 2),
}

SEQUENCE_KINDS = {
    "list": list,
    "tuple": tuple,
    "list-subclass": ListSub,
    "tuple-subclass": TupleSub,
    "generator": lambda xs: Fresh(lambda s: (x for x in s), xs),
    "map": lambda xs: Fresh(lambda s: map(float, s), xs),
    "set": set,
    "frozenset": frozenset,
    "dict-keys": lambda xs: dict.fromkeys(xs).keys(),
    "dict-values": lambda xs: dict(enumerate(xs)).values(),
    "range": lambda xs: range(1, len(xs) + 1),
    "numpy-float64": np.array,
    "numpy-float32": lambda xs: np.array(xs, dtype=np.float32),
    "numpy-int64": lambda xs: np.array(xs).astype(np.int64),
    "numpy-strided": lambda xs: np.repeat(np.array(xs), 2)[::2],
    "array-d": lambda xs: array.array("d", xs),
    "array-i": lambda xs: array.array("i", [int(x) for x in xs]),
    "memoryview": lambda xs: memoryview(array.array("d", xs)),
    "bytearray": lambda xs: bytearray(int(x) for x in xs),
    "items-with-__float__": lambda xs: [Floaty(x) for x in xs],
    "items-decimal": lambda xs: [decimal.Decimal(x) for x in xs],
    "longer-than-it-says": LongLength,
}


@dataclasses.dataclass
class Case:
    id: str
    function: Function
    args: list
    kwargs: dict = dataclasses.field(default_factory=dict)
    error: type | tuple | None = None


def retyped(function, scalar=None, sequence=None, m=None):
    """falling()'s arguments with the doubles, the sequences or the int swapped for other kinds."""
    args = []
    for value, kind in zip(falling(function), function.kinds(), strict=True):
        if kind == SEQUENCE:
            args.append(sequence(value) if sequence else value)
        elif kind == INT:
            args.append(m if m is not None else value)
        else:
            args.append(scalar(value) if scalar else value)
    return args


# Arguments that trip the check of each function over sequences that has one: a prices_prev
# shorter than prices_now. The element-wise functions trip theirs at the failing element of the
# array suites (oracle.CHECKED). tests/python/tooling/test_hand_lists.py names a checked function
# missing from either.
SHORT_PREV = {
    "equity.index_value_line_geo": [1.0, [1.0, 2.0], [1.0]],
    "equity.index_value_line_arith": [1.0, [1.0, 2.0], (1.0,)],
}


def checked_arguments():
    """Each checked function's name and arguments that trip its check."""
    by_name = {f.qualname: f for f in FUNCTIONS}
    element_wise = {
        name: replaced(by_name[name], at, value) for name, (at, value) in CHECKED.items()
    }
    return {**element_wise, **SHORT_PREV}


def replaced(function, index, value):
    args = falling(function)
    args[index] = value
    return args


def first(function, kind):
    return function.kinds().index(kind)


def cases():
    made = []
    for f in FUNCTIONS:
        name = f.qualname
        for kind, make in SCALAR_KINDS.items():
            made.append(Case(f"{name}-{kind}", f, retyped(f, scalar=make)))
        names = [param for param, _ in f.params]
        made.append(Case(f"{name}-by-keyword", f, [], dict(zip(names, falling(f), strict=True))))
        errors = {
            "str-first": (replaced(f, 0, "1"), {}, TypeError),
            # The earlier arguments, sequences included, are converted before the last refuses.
            "str-last": (replaced(f, len(names) - 1, "1"), {}, TypeError),
            "raising-first": (replaced(f, 0, Raising()), {}, TypeError),
            "too-many": ([*falling(f), 1.0], {}, TypeError),
            "unknown-keyword": (falling(f), {"unknown": 1.0}, TypeError),
            "none": ([], {}, TypeError),
        }
        for kind, (args, kwargs, error) in errors.items():
            made.append(Case(f"{name}-{kind}", f, args, kwargs, error))
        if INT in f.kinds():
            for kind, m in INT_KINDS.items():
                made.append(Case(f"{name}-m-{kind}", f, retyped(f, m=m)))
            at = first(f, INT)
            for kind, m in {"float": 12.0, "out-of-range": 2**40, "raising": Raising()}.items():
                args = replaced(f, at, m)
                made.append(Case(f"{name}-m-{kind}-refused", f, args, error=TypeError))
        if SEQUENCE in f.kinds():
            for kind, make in SEQUENCE_KINDS.items():
                made.append(Case(f"{name}-{kind}", f, retyped(f, sequence=make)))
            at = first(f, SEQUENCE)
            xs = falling(f)[at]
            sequence_errors = {
                "none-item": ([*xs, None], TypeError),
                "raising-item": ([*xs, Raising()], TypeError),
                "str": ("12", TypeError),
                "dict-items": (dict(enumerate(xs)).items(), TypeError),
                "raising-__len__": (BadLength(xs), OwnError),
                "raising-generator": (Fresh(failing, xs), OwnError),
                "too-large": (range(2**59), MemoryError),
                "huge-__len__": (HugeLength(xs), MemoryError),
            }
            for kind, (value, error) in sequence_errors.items():
                made.append(Case(f"{name}-{kind}", f, replaced(f, at, value), error=error))
    by_name = {f.qualname: f for f in FUNCTIONS}
    for name, args in checked_arguments().items():
        made.append(Case(f"{name}-check", by_name[name], args, error=ValueError))
    for name in SHAPES:
        made.extend(raising_through_the_casters(by_name[name]))
    return made


# The paths by which a call raises out of the casters (an interrupt, MemoryError) or refuses a
# complex number are the same code whatever the function: they are checked on one function of
# each shape of parameters, which keeps the step short.
# (doubles only; the int; a sequence first; a double, then two sequences and a default).
SHAPES = (
    "equity.market_cap",
    "rates.compound_discrete",
    "equity.index_price_weighted",
    "equity.index_cap_weighted",
)


def raising_through_the_casters(f):
    name = f.qualname
    doubles = [i for i, kind in enumerate(f.kinds()) if kind == FLOAT]
    made = [
        # At the last double, every argument before it, sequences included, is converted first.
        Case(
            f"{name}-interrupted-last-double",
            f,
            replaced(f, doubles[-1], Interrupting(KeyboardInterrupt)),
            error=KeyboardInterrupt,
        ),
        Case(
            f"{name}-memory-error-first-double",
            f,
            replaced(f, doubles[0], Interrupting(MemoryError)),
            error=MemoryError,
        ),
        Case(
            f"{name}-complex-last-double",
            f,
            replaced(f, doubles[-1], np.complex128(1.0)),
            error=TypeError,
        ),
        Case(
            f"{name}-numpy-complex64-first-double",
            f,
            replaced(f, doubles[0], np.complex64(1.0)),
            error=TypeError,
        ),
    ]
    if INT in f.kinds():
        at = first(f, INT)
        made.append(
            Case(
                f"{name}-m-interrupted",
                f,
                replaced(f, at, Interrupting(KeyboardInterrupt)),
                error=KeyboardInterrupt,
            )
        )
        made.append(
            Case(
                f"{name}-m-numpy-complex128-refused",
                f,
                replaced(f, at, np.complex128(12.0)),
                error=TypeError,
            )
        )
    if SEQUENCE in f.kinds():
        at = first(f, SEQUENCE)
        xs = falling(f)[at]
        sequence_errors = {
            # Beyond max_size, reserve() throws std::length_error, which becomes MemoryError.
            "beyond-max-size": (range(2**60), MemoryError),
            "beyond-max-size-__len__": (BeyondMaxSize(xs), MemoryError),
            "interrupted-item": ([*xs, Interrupting(KeyboardInterrupt)], KeyboardInterrupt),
            "interrupted-tuple-item": ((*xs, Interrupting(KeyboardInterrupt)), KeyboardInterrupt),
            "memory-error-item": (ListSub([*xs, Interrupting(MemoryError)]), MemoryError),
            "interrupted-generator-item": (
                Fresh(lambda s: (x for x in s), [*xs, Interrupting(KeyboardInterrupt)]),
                KeyboardInterrupt,
            ),
            "complex-item": ([*xs, np.complex64(1.0)], TypeError),
            "complex-item-of-a-subclass": (ListSub([*xs, np.complex128(1.0)]), TypeError),
        }
        for kind, (value, error) in sequence_errors.items():
            made.append(Case(f"{name}-{kind}", f, replaced(f, at, value), error=error))
    return made


CASES = cases()
# Everything alive now is left out of every later collection, which then costs microseconds
# instead of tens of milliseconds per case.
gc.freeze()


def runner(case) -> Callable[[int], None]:
    fn, args, kwargs, error = case.function.fn, case.args, case.kwargs, case.error
    fresh = [i for i, a in enumerate(args) if isinstance(a, Fresh)]

    def arguments():
        made = list(args)
        for i in fresh:
            made[i] = args[i].make(args[i].source)
        return made

    if error is None and not fresh:

        def run(n):
            for _ in range(n):
                fn(*args, **kwargs)
    elif error is None:

        def run(n):
            for _ in range(n):
                fn(*arguments(), **kwargs)
    else:

        def run(n):
            for _ in range(n):
                try:
                    fn(*arguments(), **kwargs)
                except error:
                    pass
                else:
                    raise AssertionError(f"{case.id} raised no {error}")

    return run


def tracked(case):
    """The objects whose reference counts the calls must leave as they were: the function, each
    argument and each item of an argument that holds items (numpy arrays hold no objects)."""
    objects = [case.function.fn]
    for arg in [*case.args, *case.kwargs.values()]:
        source = arg.source if isinstance(arg, Fresh) else arg
        objects.append(source)
        if isinstance(source, list | tuple | set | frozenset):
            objects.extend(iter(source))  # not list(source): some lie about their length
    return objects


def resident():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def counts(objects):
    return [sys.getrefcount(o) for o in objects]


def measure(run, objects, calls):
    """Growth of reference counts, blocks and resident bytes over calls calls, then of the bytes
    that tracemalloc traces over a tenth as many: tracing makes a call about four times as
    slow, and a tenth of the limit over a tenth of the calls keeps the same ten bytes a call."""
    run(WARM_UP)
    gc.collect()
    refs, blocks, rss = counts(objects), sys.getallocatedblocks(), resident()
    run(calls)
    gc.collect()
    grown = {
        # Either way: a reference lost is as bad as one kept, the object freed while still used.
        "references": max(abs(n - before) for n, before in zip(counts(objects), refs, strict=True)),
        "blocks": sys.getallocatedblocks() - blocks,
        "resident bytes": resident() - rss,
    }
    tracemalloc.start()
    try:
        run(calls // 10)
        gc.collect()
        grown["traced bytes in a tenth of the calls"] = tracemalloc.get_traced_memory()[0]
    finally:
        tracemalloc.stop()
    return grown


def check(grown, case_id, growth, known=""):
    for measure_name, value in grown.items():
        growth(measure_name + known, value, case_id)
    assert grown["references"] == 0
    assert grown["blocks"] < BLOCKS
    assert grown["resident bytes"] < MIB
    assert grown["traced bytes in a tenth of the calls"] < MIB // 10


@pytest.mark.parametrize("case", CASES, ids=[c.id for c in CASES])
def test_calls_leak_nothing(case, growth):
    check(measure(runner(case), tracked(case), CALLS), case.id, growth)


def reimport(n):
    module = sys.modules["pyquorvant"]
    for _ in range(n):
        del sys.modules["pyquorvant"]
        try:
            again = importlib.import_module("pyquorvant")
        finally:
            sys.modules["pyquorvant"] = module
        assert again is module


def reload(n):
    for _ in range(n):
        assert importlib.reload(pyquorvant) is pyquorvant


# A re-import runs the import machinery, about a millisecond; a tenth as many still shows a leak
# of one block each.
IMPORTS = max(CALLS // 10, 2 * BLOCKS)

REIMPORT_LEAKS = pytest.mark.xfail(
    strict=True,
    reason=(
        "pybind11's create step returns the cached module, on which CPython 3.12's"
        " PyModule_FromDefAndSpec2 sets md_state to NULL; the exec step then allocates a new"
        " PyMem_Malloc(0) marker, so every import after the first loses one 16-byte block"
    ),
)


@pytest.mark.parametrize(
    ("repeat", "known"),
    [
        pytest.param(
            reimport, " (the known leak of re-imports)", marks=REIMPORT_LEAKS, id="import"
        ),
        pytest.param(reload, "", id="reload"),
    ],
)
def test_importing_again_gives_the_same_objects_and_leaks_nothing(repeat, known, growth):
    functions = [f.fn for f in FUNCTIONS]
    submodules = [getattr(pyquorvant, name) for name in ("equity", "options", "forwards", "rates")]
    grown = measure(repeat, [pyquorvant, *submodules, *functions], IMPORTS)
    again = [
        getattr(getattr(pyquorvant, f.qualname.split(".")[0]), f.fn.__name__) for f in FUNCTIONS
    ]
    assert all(a is b for a, b in zip(again, functions, strict=True))
    assert all(sys.modules[s.__name__] is s for s in submodules)
    check(grown, f"{IMPORTS} {repeat.__name__}s", growth, known)
