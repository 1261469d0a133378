"""pyquorvant's sequence conversion against pybind11's own, side by side.

pyquorvant reads exact lists and tuples in place and copies contiguous buffers of native doubles
(bindings/sequence_caster.hpp). quorvant_standard.pyquorvant is the same registration tables
compiled with pybind11's standard sequence conversion instead (tests/CMakeLists.txt builds it).
Every case is built afresh for each module and passed to both; the two must agree on the result
to the bit, or on the exception's type and message, and on everything the argument's own code saw
or did on the way: which methods ran in which order, and what the list holds afterwards.
"""

import decimal
import fractions
import gc
import math
import re
import struct
from array import array

import numpy as np
import pytest
from hypothesis import given
from hypothesis import strategies as st
from ieee import PROPERTY, bits

import pyquorvant

standard = pytest.importorskip(
    "quorvant_standard.pyquorvant",
    reason="the reference module is missing: CMake builds it (tests/CMakeLists.txt), and ctest and"
    " scripts/package (from the build of scripts/test) put it on the path",
)

# Each call converts the argument once, or (index_cap_weighted) twice in a row, the second time
# seeing whatever the first left behind. ddm_multi_period weighs item i by 2**-(i + 1) and adds
# 0.5 * 2**-n, so both the order and the count of the converted items show in its result.
CALLS = [
    pytest.param("index_price_weighted", lambda x: (x, 1.0), id="sum"),
    pytest.param("ddm_multi_period", lambda x: (x, 0.5, 1.0), id="weighted"),
    pytest.param("index_cap_weighted", lambda x: (1.0, x, x), id="twice"),
]


def run(module, function, make_args, make_case):
    """What one call does: its result or exception, and what the case recorded."""
    arg, observe = make_case()
    try:
        got = getattr(module.equity, function)(*make_args(arg))
        result = ("returned", bits(got))
    except (Exception, KeyboardInterrupt) as error:  # noqa: BLE001  part of the outcome
        # The message repeats the arguments; default reprs differ between runs by address only.
        result = ("raised", type(error).__name__, re.sub(r" at 0x[0-9a-f]+", "", str(error)))
    if observe is None:
        return result, None
    gc.collect()  # release what the call left behind before the case is observed
    return result, observe()


def assert_same_outcome(function, make_args, make_case):
    want = run(standard, function, make_args, make_case)
    got = run(pyquorvant, function, make_args, make_case)
    assert got == want


def fixed(value):
    """A case whose argument nothing can change: only the outcome is compared."""
    return lambda: (value(), None)


class Log:
    """Items that record, in one shared list, every conversion method that Python calls on them."""

    def __init__(self):
        self.calls = []

    def item(self, cls, *args):
        return cls(self, *args)


class Floaty:
    def __init__(self, log, value):
        self.log, self.value = log, value

    def __float__(self):
        self.log.calls.append(("__float__", self.value))
        return self.value

    def __repr__(self):
        return f"Floaty({self.value!r})"


class Indexy:
    def __init__(self, log, value):
        self.log, self.value = log, value

    def __index__(self):
        self.log.calls.append(("__index__", self.value))
        return self.value

    def __repr__(self):
        return f"Indexy({self.value!r})"


class RaisingFloat(Floaty):
    def __float__(self):
        self.log.calls.append(("__float__", "raise"))
        raise ArithmeticError("from __float__")


class InterruptedFloat(Floaty):
    """A Ctrl-C, or memory running out, inside __float__: the conversion stops at this item."""

    def __float__(self):
        self.log.calls.append(("__float__", self.value.__name__))
        raise self.value()


class FloatSub(float):
    def __repr__(self):
        return f"FloatSub({float(self)!r})"


class Mutator:
    """An item whose first __float__ runs `action` on the list it sits in; each returns 1.0."""

    def __init__(self, log, seq, action):
        self.log, self.seq, self.action = log, seq, action

    def __float__(self):
        self.log.calls.append(("__float__", len(self.seq)))
        action, self.action = self.action, lambda seq: None
        action(self.seq)
        return 1.0

    def __repr__(self):
        return "Mutator()"


def mutating(prefix, action, suffix):
    """A list of prefix floats, one Mutator running action, then suffix floats."""

    def make():
        log = Log()
        seq = list(prefix)
        seq.append(Mutator(log, seq, action))
        seq.extend(suffix)
        return seq, lambda: (log.calls, [x if isinstance(x, float) else repr(x) for x in seq])

    return make


def remove_self(seq):
    for i, x in enumerate(seq):
        if isinstance(x, Mutator):
            del seq[i]
            return


def replace_rest(value):
    def action(seq):
        i = next(i for i, x in enumerate(seq) if isinstance(x, Mutator))
        seq[i + 1 :] = [value] * (len(seq) - i - 1)

    return action


MUTATIONS = [
    pytest.param(
        mutating([1.0, 2.0], lambda s: s.extend([0.25] * 100), [4.0]), id="grows-past-the-reserve"
    ),
    pytest.param(mutating([1.0, 2.0], lambda s: s.clear(), [4.0, 8.0]), id="clears"),
    pytest.param(mutating([1.0, 2.0], remove_self, [4.0, 8.0]), id="removes-itself"),
    pytest.param(mutating([1.0], lambda s: s.pop(), [4.0, 8.0]), id="pops-the-last"),
    pytest.param(mutating([1.0], lambda s: s.insert(0, 0.5), [4.0]), id="inserts-before"),
    pytest.param(mutating([1.0], replace_rest("x"), [4.0, 8.0]), id="replaces-the-rest-with-str"),
    pytest.param(
        mutating([1.0], replace_rest(FloatSub(0.5)), [4.0, 8.0]), id="replaces-with-float-subclass"
    ),
    pytest.param(mutating([1.0], replace_rest(3), [4.0, 8.0]), id="replaces-with-int"),
    pytest.param(mutating([], lambda s: s.append(s[0]), [2.0]), id="appends-itself"),
]


@pytest.mark.parametrize("make_case", MUTATIONS)
@pytest.mark.parametrize(("function", "make_args"), CALLS)
def test_list_changed_by_its_own_item(function, make_args, make_case):
    assert_same_outcome(function, make_args, make_case)


class Dying:
    """An item whose __del__ changes the list: the conversion holds the last item it fetched until
    it fetches the next, so where the list changes depends on exactly when that reference goes."""

    def __init__(self, log, seq, action):
        self.log, self.seq, self.action = log, seq, action

    def __float__(self):
        self.log.calls.append(("__float__", len(self.seq)))
        self.seq.remove(self)  # from here on, only the conversion keeps this item alive
        return 2.0

    def __del__(self):
        self.log.calls.append(("__del__", len(self.seq)))
        self.action(self.seq)

    def __repr__(self):
        return "Dying()"


def dying(action, suffix):
    def make():
        log = Log()
        seq = [1.0]
        seq.append(Dying(log, seq, action))
        seq.extend(type(x)(x) for x in suffix)  # fresh objects: the list holds the only reference
        return seq, lambda: (log.calls, [x if isinstance(x, float) else repr(x) for x in seq])

    return make


DYING = [
    pytest.param(
        dying(lambda s: s.__setitem__(slice(None), [0.5] * 4), [4.0, 8.0, 16.0]), id="refills"
    ),
    pytest.param(
        dying(lambda s: s.__setitem__(slice(None), [0.5] * 4), [4.0, FloatSub(4.0), 8.0]),
        id="refills-after-an-object-is-fetched",
    ),
    pytest.param(dying(lambda s: s.clear(), [4.0, 8.0]), id="clears"),
    pytest.param(dying(lambda s: s.extend([0.25, 0.125]), [4.0]), id="extends"),
    pytest.param(dying(lambda s: s.extend([0.25, 0.125]), []), id="extends-after-the-end"),
    pytest.param(dying(lambda s: s.__setitem__(slice(None), ["x"] * 4), [4.0, 8.0]), id="poisons"),
]


@pytest.mark.parametrize("make_case", DYING)
@pytest.mark.parametrize(("function", "make_args"), CALLS)
def test_list_changed_when_an_item_is_released(function, make_args, make_case):
    assert_same_outcome(function, make_args, make_case)


def logged(container, *specs):
    """container(items) where each spec is a plain value or a (class, value) to log."""

    def make():
        log = Log()
        items = [log.item(*s) if isinstance(s, tuple) else s for s in specs]
        return container(items), lambda: log.calls

    return make


ITEMS = [
    pytest.param(fixed(lambda: [1.0, 2.5, -0.0]), id="floats"),
    pytest.param(
        fixed(lambda: [math.nan, math.inf, -math.inf, 5e-324, 1.7976931348623157e308]),
        id="specials",
    ),
    pytest.param(
        fixed(lambda: [struct.unpack("<d", struct.pack("<Q", 0x7FF4000000000001))[0]]),
        id="signalling-nan",
    ),
    pytest.param(fixed(lambda: [1, True, False, -(2**53) - 1]), id="ints-and-bools"),
    pytest.param(fixed(lambda: [1.0, 2**1100]), id="int-too-large"),
    pytest.param(
        fixed(lambda: [1.0, FloatSub(0.5), np.float64(0.25), np.float32(0.1), np.int64(3)]),
        id="number-types",
    ),
    pytest.param(
        fixed(lambda: [decimal.Decimal("0.1"), fractions.Fraction(1, 3)]), id="decimal-fraction"
    ),
    pytest.param(fixed(lambda: [1.0, "2"]), id="str-item"),
    pytest.param(fixed(lambda: [1.0, None, 2.0]), id="none-item"),
    pytest.param(fixed(lambda: [1.0, [2.0]]), id="nested"),
    pytest.param(fixed(lambda: [1.0, 1j]), id="complex-item"),
    pytest.param(fixed(list), id="empty-list"),
    pytest.param(fixed(tuple), id="empty-tuple"),
    pytest.param(logged(list, 1.0, (Floaty, 0.5), 2.0, (Indexy, 3)), id="float-and-index-methods"),
    pytest.param(logged(tuple, 1.0, (Floaty, 0.5), (Floaty, 0.25)), id="tuple-float-methods"),
    pytest.param(
        logged(list, 1.0, (RaisingFloat, 0), (Floaty, 2.0)), id="raising-item-stops-the-list"
    ),
    pytest.param(
        logged(tuple, (Floaty, 1.0), (RaisingFloat, 0), (Floaty, 2.0)),
        id="raising-item-stops-the-tuple",
    ),
    pytest.param(
        logged(list, 1.0, (InterruptedFloat, KeyboardInterrupt), (Floaty, 2.0)),
        id="interrupted-item-stops-the-list",
    ),
    pytest.param(
        logged(tuple, (Floaty, 1.0), (InterruptedFloat, KeyboardInterrupt), (Floaty, 2.0)),
        id="interrupted-item-stops-the-tuple",
    ),
    pytest.param(
        logged(list, (Floaty, 1.0), (InterruptedFloat, MemoryError), 2.0),
        id="memory-error-item-stops-the-list",
    ),
    pytest.param(
        fixed(lambda: [1.0, np.complex128(1 + 2j), np.complex64(3)]), id="numpy-complex-items"
    ),
    pytest.param(fixed(lambda: (np.clongdouble(1),)), id="numpy-clongdouble-item"),
    pytest.param(logged(list, (Floaty, FloatSub(0.5))), id="__float__-returns-subclass"),
    pytest.param(logged(list, (Floaty, "0.5")), id="__float__-returns-str"),
]


@pytest.mark.parametrize("make_case", ITEMS)
@pytest.mark.parametrize(("function", "make_args"), CALLS)
def test_items(function, make_args, make_case):
    assert_same_outcome(function, make_args, make_case)


class LyingLength(list):
    def __init__(self, items, length):
        super().__init__(items)
        self.length = length

    def __len__(self):
        if isinstance(self.length, Exception):
            raise self.length
        return self.length


class OwnIter(list):
    def __iter__(self):
        return iter([x * 2 for x in list.__iter__(self)])


class OwnGetitem(list):
    def __getitem__(self, i):
        return 7.0


class RaisingIter(tuple):
    def __iter__(self):
        yield 1.0
        raise LookupError("mid-way")


class ArraySub(np.ndarray):
    def __iter__(self):
        return iter([9.0] * len(self))


class ArrayGetitem(np.ndarray):
    def __getitem__(self, i):
        if i >= len(self):
            raise IndexError(i)
        return -1.0


class StdArraySub(array):
    def __iter__(self):
        return iter([3.0])


def failing_generator():
    yield 1.0
    raise LookupError("mid-way")


def released_view():
    view = memoryview(array("d", [1.0]))
    view.release()
    return view


def unaligned(values):
    raw = bytearray(8 * len(values) + 1)
    raw[1:] = np.array(values, dtype=np.float64).tobytes()
    return np.frombuffer(raw, dtype=np.float64, offset=1)


def readonly(values):
    a = np.array(values)
    a.setflags(write=False)
    return a


VALUES = [1.0, 0.5, math.nan, -math.inf, 1e30, -0.0]  # float32 holds every one

CONTAINERS = [
    pytest.param(lambda: LyingLength([1.0, 2.0, 4.0], 1), id="len-too-small"),
    pytest.param(lambda: LyingLength([1.0, 2.0], 50), id="len-too-large"),
    pytest.param(lambda: LyingLength([1.0], 2**60), id="len-just-beyond-max-size"),
    pytest.param(lambda: LyingLength([1.0], 2**62), id="len-beyond-memory"),
    pytest.param(lambda: LyingLength([1.0], 2**63 - 1), id="len-beyond-max-size"),
    pytest.param(lambda: LyingLength([1.0], -1), id="len-negative"),
    pytest.param(lambda: LyingLength([1.0], LookupError("len")), id="len-raises"),
    pytest.param(lambda: OwnIter([1.0, 2.0]), id="list-subclass-own-iter"),
    pytest.param(lambda: OwnGetitem([1.0, 2.0]), id="list-subclass-own-getitem"),
    pytest.param(lambda: RaisingIter((1.0, 2.0)), id="tuple-subclass-raising-iter"),
    pytest.param(failing_generator, id="generator-raising"),
    pytest.param(lambda: (x for x in VALUES), id="generator"),
    pytest.param(lambda: range(5), id="range"),
    pytest.param(lambda: np.array(VALUES), id="ndarray"),
    pytest.param(lambda: np.array([], dtype=np.float64), id="ndarray-empty"),
    pytest.param(lambda: np.array([2.5]), id="ndarray-one"),
    pytest.param(lambda: np.array(1.5), id="ndarray-0d"),
    pytest.param(lambda: np.ones((2, 3)), id="ndarray-2d"),
    pytest.param(lambda: np.ones((3, 1)), id="ndarray-column"),
    pytest.param(lambda: np.arange(8.0)[::2], id="ndarray-strided"),
    pytest.param(lambda: np.arange(8.0)[::-1], id="ndarray-reversed"),
    pytest.param(lambda: np.arange(12.0).reshape(3, 4)[:, 1], id="ndarray-column-view"),
    pytest.param(lambda: np.array(VALUES, dtype=np.float32), id="ndarray-float32"),
    pytest.param(lambda: np.arange(5, dtype=np.int64), id="ndarray-int64"),
    pytest.param(lambda: np.arange(5, dtype=np.int8), id="ndarray-int8"),
    pytest.param(lambda: np.array([True, False]), id="ndarray-bool"),
    pytest.param(lambda: np.array(VALUES, dtype=">f8"), id="ndarray-byteswapped"),
    pytest.param(lambda: np.array(VALUES, dtype="<f8"), id="ndarray-little-endian"),
    pytest.param(lambda: np.array(VALUES, dtype=np.longdouble), id="ndarray-longdouble"),
    pytest.param(lambda: np.array([1 + 2j]), id="ndarray-complex"),
    pytest.param(lambda: np.array([1 + 2j], dtype=np.complex64), id="ndarray-complex64"),
    pytest.param(lambda: (x for x in [1.0, np.complex64(2)]), id="generator-complex64"),
    pytest.param(
        lambda: np.array([1.0, decimal.Decimal("0.5")], dtype=object), id="ndarray-object"
    ),
    pytest.param(lambda: np.array([(1.0,)], dtype=[("x", "f8")]), id="ndarray-structured"),
    pytest.param(lambda: unaligned(VALUES), id="ndarray-unaligned"),
    pytest.param(lambda: readonly(VALUES), id="ndarray-readonly"),
    pytest.param(lambda: np.array(VALUES).view(ArraySub), id="ndarray-subclass-own-iter"),
    pytest.param(lambda: np.array(VALUES).view(ArrayGetitem), id="ndarray-subclass-own-getitem"),
    pytest.param(lambda: np.ma.masked_array(VALUES, mask=[0, 1, 0, 0, 0, 1]), id="masked-array"),
    pytest.param(lambda: array("d", VALUES), id="array-d"),
    pytest.param(lambda: array("d"), id="array-d-empty"),
    pytest.param(lambda: array("f", VALUES), id="array-f"),
    pytest.param(lambda: array("q", [1, 2]), id="array-q"),
    pytest.param(lambda: StdArraySub("d", [1.0, 2.0]), id="array-subclass-own-iter"),
    pytest.param(lambda: memoryview(array("d", VALUES)), id="memoryview-d"),
    pytest.param(lambda: memoryview(array("d", VALUES))[::2], id="memoryview-strided"),
    pytest.param(lambda: memoryview(bytes(16)).cast("d"), id="memoryview-cast-d"),
    pytest.param(lambda: memoryview(bytes(32)).cast("d", (2, 2)), id="memoryview-2d"),
    pytest.param(lambda: memoryview(np.array(VALUES, dtype=">f8")), id="memoryview-byteswapped"),
    pytest.param(lambda: memoryview(bytes(8)).cast("B").cast("d")[:0], id="memoryview-empty"),
    pytest.param(lambda: memoryview(array("i", [1, 2])), id="memoryview-int"),
    pytest.param(released_view, id="memoryview-released"),
    pytest.param(lambda: bytearray(b"\x01\x02"), id="bytearray"),
]


@pytest.mark.parametrize("make_container", CONTAINERS)
@pytest.mark.parametrize(("function", "make_args"), CALLS)
def test_containers(function, make_args, make_container):
    assert_same_outcome(function, make_args, lambda: (make_container(), None))


ITEM_VALUES = st.one_of(
    st.floats(),
    st.integers(-(2**1030), 2**1030),
    st.booleans(),
    st.builds(FloatSub, st.floats()),
    st.builds(np.float64, st.floats()),
    st.decimals(allow_nan=False),
    st.sampled_from(["1", None, 1j, [1.0]]),
)
FLOAT_LISTS = st.lists(st.floats(), max_size=40)
CONTAINER_KINDS = {
    "list": list,
    "tuple": tuple,
    "ndarray": lambda v: np.array(v, dtype=np.float64),
    "array": lambda v: array("d", v),
    "memoryview": lambda v: memoryview(array("d", v)),
}


@PROPERTY
@given(items=st.lists(ITEM_VALUES, max_size=40))
def test_any_mix_of_items(items):
    for container in (list, tuple):
        case = fixed(lambda container=container: container(items))
        assert_same_outcome("ddm_multi_period", lambda x: (x, 0.5, 1.0), case)


@PROPERTY
@given(values=FLOAT_LISTS, kind=st.sampled_from(sorted(CONTAINER_KINDS)))
def test_any_floats_in_any_fast_container(values, kind):
    make = CONTAINER_KINDS[kind]
    assert_same_outcome("ddm_multi_period", lambda x: (x, 0.5, 1.0), fixed(lambda: make(values)))
