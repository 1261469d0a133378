"""How Python arguments become doubles, ints and vectors: one table per parameter kind."""

import decimal
import fractions
import math
import os
import signal
import subprocess
import sys
import textwrap
import time
import types
import warnings
from array import array

import numpy as np
import pytest
from ieee import c_pow, same

import pyquorvant
from pyquorvant import equity, rates

REFUSED = TypeError


class FloatSub(float):
    pass


class IntSub(int):
    pass


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Floaty:
    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


class Raising:
    def __float__(self):
        raise RuntimeError("from __float__")

    def __index__(self):
        raise RuntimeError("from __index__")


DOUBLE_CASES = [
    pytest.param(1.25, 1.25, id="float"),
    pytest.param(FloatSub(2.5), 2.5, id="float-subclass"),
    pytest.param(-0.0, -0.0, id="negative-zero"),
    pytest.param(math.nan, math.nan, id="nan"),
    pytest.param(math.inf, math.inf, id="inf"),
    pytest.param(-math.inf, -math.inf, id="-inf"),
    pytest.param(7, 7.0, id="int"),
    pytest.param(2**53 + 1, float(2**53 + 1), id="int-rounded-to-nearest"),
    pytest.param(True, 1.0, id="bool"),
    pytest.param(IntSub(3), 3.0, id="int-subclass"),
    pytest.param(Index(4), 4.0, id="__index__"),
    pytest.param(Floaty(0.1), 0.1, id="__float__"),
    pytest.param(decimal.Decimal("1.5"), 1.5, id="decimal"),
    pytest.param(fractions.Fraction(1, 3), 1 / 3, id="fraction"),
    pytest.param(np.float64(0.1), 0.1, id="numpy-float64"),
    pytest.param(np.float32(0.1), float(np.float32(0.1)), id="numpy-float32"),
    pytest.param(np.int64(-9), -9.0, id="numpy-int64"),
    pytest.param(10**400, REFUSED, id="int-too-large"),
    pytest.param("1.5", REFUSED, id="str"),
    pytest.param("10", REFUSED, id="digit-str"),
    pytest.param(b"1", REFUSED, id="bytes"),
    pytest.param(None, REFUSED, id="none"),
    pytest.param(1 + 0j, REFUSED, id="complex"),
    pytest.param([1.0], REFUSED, id="list"),
    pytest.param(Floaty("1"), REFUSED, id="__float__-returns-str"),
    pytest.param(Raising(), REFUSED, id="raising-conversions"),
]


@pytest.mark.parametrize(("arg", "expected"), DOUBLE_CASES)
def test_double_parameter(arg, expected):
    # market_cap(x, 1.0) is x * 1.0, which keeps every double (sign of zero and NaN included).
    if expected is REFUSED:
        with pytest.raises(TypeError, match="incompatible function arguments"):
            equity.market_cap(arg, 1.0)
    else:
        assert same(expected, equity.market_cap(arg, 1.0))


def discrete_model(m: int) -> float:
    mm = float(m)
    return c_pow(0.05 / mm + 1.0, mm * 1.0) * 1.0


INT_CASES = [
    pytest.param(12, 12, id="int"),
    pytest.param(True, 1, id="bool"),
    pytest.param(IntSub(4), 4, id="int-subclass"),
    pytest.param(Index(6), 6, id="__index__"),
    pytest.param(np.int64(12), 12, id="numpy-int64"),
    pytest.param(2**31 - 1, 2**31 - 1, id="int32-max"),
    pytest.param(-(2**31), -(2**31), id="int32-min"),
    pytest.param(decimal.Decimal("12.7"), 12, id="decimal-truncates"),
    pytest.param(decimal.Decimal("-12.7"), -12, id="negative-decimal-truncates"),
    pytest.param(fractions.Fraction(25, 2), 12, id="fraction-truncates"),
    pytest.param(12.0, REFUSED, id="whole-float"),
    pytest.param(FloatSub(12.0), REFUSED, id="float-subclass"),
    pytest.param(np.float64(12.0), REFUSED, id="numpy-float64"),
    # numpy's other float types are no float subclasses: int() takes them, truncating.
    pytest.param(np.float32(12.7), 12, id="numpy-float32-truncates"),
    pytest.param(np.float32(-12.7), -12, id="numpy-negative-float32-truncates"),
    pytest.param(np.float16(12.5), 12, id="numpy-float16-truncates"),
    pytest.param(np.longdouble(12.7), 12, id="numpy-longdouble-truncates"),
    pytest.param(np.float32(3e9), REFUSED, id="numpy-float32-out-of-range"),
    pytest.param(np.float32("nan"), REFUSED, id="numpy-float32-nan"),
    pytest.param(2**31, REFUSED, id="int32-max-plus-one"),
    pytest.param(-(2**31) - 1, REFUSED, id="int32-min-minus-one"),
    pytest.param(2**70, REFUSED, id="beyond-long"),
    pytest.param(Index(2**31), REFUSED, id="__index__-out-of-range"),
    pytest.param(decimal.Decimal("1e20"), REFUSED, id="decimal-out-of-range"),
    pytest.param("12", REFUSED, id="str"),
    pytest.param(b"12", REFUSED, id="bytes"),
    pytest.param(None, REFUSED, id="none"),
    pytest.param(12 + 0j, REFUSED, id="complex"),
    pytest.param(Floaty(12.0), REFUSED, id="__float__-only"),
]


@pytest.mark.parametrize(("arg", "expected"), INT_CASES)
def test_int_parameter(arg, expected):
    if expected is REFUSED:
        with pytest.raises(TypeError, match="incompatible function arguments"):
            rates.compound_discrete(1.0, 0.05, arg, 1.0)
    else:
        assert same(discrete_model(expected), rates.compound_discrete(1.0, 0.05, arg, 1.0))


def gen(*items):
    yield from items


SEQUENCE_CASES = [
    pytest.param([1.0, 2.0, 4.0], 7.0, id="list"),
    pytest.param((1.0, 2.0, 4.0), 7.0, id="tuple"),
    pytest.param(range(4), 6.0, id="range"),
    pytest.param({1.0, 2.0, 4.0}, 7.0, id="set"),
    pytest.param(frozenset({1.0, 2.0}), 3.0, id="frozenset"),
    pytest.param(gen(1.0, 2.0, 4.0), 7.0, id="generator"),
    pytest.param({"a": 1.0, "b": 2.0}.values(), 3.0, id="dict-values"),
    pytest.param({1.0: "a", 2.0: "b"}.keys(), 3.0, id="dict-keys"),
    pytest.param(map(float, "12"), 3.0, id="map"),
    pytest.param(zip([1.0, 2.0]), REFUSED, id="zip-of-tuples"),
    pytest.param(bytearray(b"\x01\x02"), 3.0, id="bytearray"),
    pytest.param(array("d", [1.0, 2.0]), 3.0, id="array"),
    pytest.param(np.array([1.0, 2.0]), 3.0, id="numpy-array"),
    pytest.param([1, True, decimal.Decimal("0.5")], 2.5, id="mixed-numbers"),
    pytest.param([], 0.0, id="empty"),
    pytest.param("123", REFUSED, id="str"),
    pytest.param(b"\x01", REFUSED, id="bytes"),
    pytest.param({1.0: 2.0}, REFUSED, id="dict"),
    pytest.param({"a": 1.0}.items(), REFUSED, id="dict-items"),
    pytest.param(iter([1.0]), REFUSED, id="list-iterator"),
    pytest.param(1.0, REFUSED, id="number"),
    pytest.param(None, REFUSED, id="none"),
    pytest.param(list, REFUSED, id="class"),
    pytest.param([1.0, "2"], REFUSED, id="list-with-str"),
    pytest.param([1.0, None], REFUSED, id="list-with-none"),
    pytest.param([[1.0]], REFUSED, id="nested-list"),
]


@pytest.mark.parametrize(("arg", "expected"), SEQUENCE_CASES)
def test_sequence_parameter(arg, expected):
    if expected is REFUSED:
        with pytest.raises(TypeError, match="incompatible function arguments"):
            equity.index_price_weighted(arg, 1.0)
    else:
        assert same(expected, equity.index_price_weighted(arg, 1.0))


def test_generator_is_drained_before_any_item_converts():
    drawn = []

    def prices():
        for item in (1.0, "bad", 3.0):
            drawn.append(item)
            yield item

    with pytest.raises(TypeError):
        equity.index_price_weighted(prices(), 1.0)
    assert drawn == [1.0, "bad", 3.0]


class Boom(Exception):
    pass


class BadLength(list):
    def __len__(self):
        raise Boom("len")


def failing_generator():
    yield 1.0
    raise ValueError("from the generator")


@pytest.mark.parametrize(
    ("arg", "error", "message"),
    [
        pytest.param(failing_generator(), ValueError, "from the generator", id="generator"),
        pytest.param(BadLength([1.0]), Boom, "len", id="length"),
    ],
)
def test_errors_of_the_argument_itself_pass_through(arg, error, message):
    with pytest.raises(error, match=f"^{message}$"):
        equity.index_price_weighted(arg, 1.0)


def test_sequence_too_large_to_copy_is_a_memory_error():
    # The vector is reserved to the sequence's length before any item is read: 2**59 doubles
    # exceed every address space, so the allocation fails at once instead of after a long loop.
    with pytest.raises(MemoryError):
        equity.index_price_weighted(range(2**59), 1.0)


# Interrupts and exhausted memory: never discarded, never retried, whichever path converts.


class Interrupting:
    """Each conversion method records its call and raises a new `error`, kept as `raised`."""

    def __init__(self, error, log):
        self.error, self.log, self.raised = error, log, None

    def fail(self, method):
        self.log.append(method)
        self.raised = self.error(method)
        return self.raised

    def __float__(self):
        raise self.fail("__float__")

    def __index__(self):
        raise self.fail("__index__")

    def __int__(self):
        raise self.fail("__int__")


class Counted:
    """An item after the interrupted one: converting it would show in the log."""

    def __init__(self, log):
        self.log = log

    def __float__(self):
        self.log.append("next item")
        return 1.0


class ListSub(list):
    pass


def one_of_many(container):
    """container([1.0, item, a Counted]) for index_price_weighted: the list and tuple read in
    place, the list subclass through the iterator protocol, the others drained into a tuple."""

    def call(item, log):
        return equity.index_price_weighted(container([1.0, item, Counted(log)]), 1.0)

    return call


# (call, the conversion methods that an ordinary exception makes run: the first and the retry)
PATHS = [
    pytest.param(lambda item, log: equity.market_cap(item, 1.0), ["__float__"] * 2, id="double"),
    pytest.param(
        lambda item, log: equity.market_cap(1.0, price=item),
        ["__float__"] * 2,
        id="double-by-keyword",
    ),
    pytest.param(
        lambda item, log: rates.compound_discrete(1.0, 0.05, item, 1.0),
        ["__index__", "__int__"],
        id="int",
    ),
    pytest.param(one_of_many(list), ["__float__"] * 2, id="list"),
    pytest.param(one_of_many(tuple), ["__float__"] * 2, id="tuple"),
    pytest.param(one_of_many(ListSub), ["__float__"] * 2, id="list-subclass"),
    pytest.param(one_of_many(lambda items: (x for x in items)), ["__float__"] * 2, id="generator"),
    pytest.param(
        one_of_many(lambda items: dict(enumerate(items)).values()),
        ["__float__"] * 2,
        id="dict-values",
    ),
    pytest.param(
        one_of_many(lambda items: np.array(items, dtype=object)),
        ["__float__"] * 2,
        id="object-array",
    ),
    pytest.param(
        lambda item, log: equity.index_price_weighted({item}, 1.0), ["__float__"] * 2, id="set"
    ),
]


class OwnBaseException(BaseException):
    pass


class OwnMemoryError(MemoryError):
    pass


PROPAGATING = [
    pytest.param(KeyboardInterrupt, id="KeyboardInterrupt"),
    pytest.param(SystemExit, id="SystemExit"),
    pytest.param(OwnBaseException, id="BaseException-subclass"),
    pytest.param(MemoryError, id="MemoryError"),
    pytest.param(OwnMemoryError, id="MemoryError-subclass"),
]


@pytest.mark.parametrize("error", PROPAGATING)
@pytest.mark.parametrize(("call", "methods"), PATHS)
def test_interrupts_and_memory_errors_leave_the_call_unchanged(call, methods, error):
    log = []
    item = Interrupting(error, log)
    with pytest.raises(error) as raised:
        call(item, log)
    assert raised.value is item.raised  # the very exception, not a copy or a translation
    assert raised.value.__cause__ is None
    # Raised once, by the first conversion method, and not retried; no later item converted.
    assert log == methods[:1]


@pytest.mark.parametrize(
    ("first", "then"),
    [
        pytest.param(ValueError, KeyboardInterrupt, id="KeyboardInterrupt"),
        pytest.param(ArithmeticError, MemoryError, id="MemoryError"),
    ],
)
@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda x: equity.market_cap(x, 1.0), id="double"),
        pytest.param(lambda x: equity.index_price_weighted([x], 1.0), id="list"),
    ],
)
def test_an_interrupt_in_the_retry_propagates_too(call, first, then):
    class FailsThenInterrupted:
        calls = 0

        def __float__(self):
            FailsThenInterrupted.calls += 1
            raise (first if FailsThenInterrupted.calls == 1 else then)()

    with pytest.raises(then):
        call(FailsThenInterrupted())
    assert FailsThenInterrupted.calls == 2


@pytest.mark.parametrize(
    "error", [pytest.param(RuntimeError, id="RuntimeError"), pytest.param(Warning, id="Warning")]
)
@pytest.mark.parametrize(("call", "methods"), PATHS)
def test_ordinary_exceptions_are_still_discarded_and_retried(call, methods, error):
    log = []
    with pytest.raises(TypeError, match="incompatible function arguments"):
        call(Interrupting(error, log), log)
    assert log == methods


@pytest.fixture
def alarm():
    """A SIGALRM handler that raises KeyboardInterrupt, as Ctrl-C does, in whatever Python code
    is running when the timer rings; the state records that it rang, and where."""
    state = types.SimpleNamespace(rang=False, where=None)

    def ring(signum, frame):
        state.rang, state.where = True, frame.f_code.co_name
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, ring)
    try:
        yield state
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


class Slow:
    """A conversion that works until the alarm rings (or a few seconds pass), then gives 1.0."""

    def __init__(self, alarm):
        self.alarm = alarm

    def __float__(self):
        deadline = time.monotonic() + 5.0
        while not self.alarm.rang and time.monotonic() < deadline:
            pass
        return 1.0


@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda items: equity.market_cap(items[0], 1.0), id="double"),
        pytest.param(lambda items: equity.index_price_weighted(items, 1.0), id="list"),
        pytest.param(lambda items: equity.index_price_weighted(tuple(items), 1.0), id="tuple"),
        pytest.param(
            lambda items: equity.index_price_weighted((x for x in items), 1.0), id="generator"
        ),
    ],
)
def test_ctrl_c_during_a_long_conversion_interrupts_the_call(call, alarm):
    # Once the interrupt was swallowed, the retried __float__ found that the alarm had rung and
    # gave 1.0 at once, and so did every later item: the call returned as if nothing happened.
    items = [Slow(alarm) for _ in range(10_000)]
    signal.setitimer(signal.ITIMER_REAL, 0.05)
    with pytest.raises(KeyboardInterrupt):
        call(items)
    assert alarm.rang
    assert alarm.where == "__float__"


# Complex numbers, numpy's included: refused without a ComplexWarning.


class ComplexSub(complex):
    def __float__(self):  # what numpy's complex128 does: the real part
        return self.real

    def __index__(self):
        return int(self.real)


class Complex64Sub(np.complex64):
    pass


COMPLEX_SCALARS = [
    pytest.param(lambda z: z, id="complex"),
    pytest.param(ComplexSub, id="complex-subclass-with-__float__"),
    pytest.param(np.complex128, id="numpy-complex128"),
    pytest.param(np.complex64, id="numpy-complex64"),
    pytest.param(np.clongdouble, id="numpy-clongdouble"),
    pytest.param(Complex64Sub, id="numpy-complex64-subclass"),
]


@pytest.mark.parametrize("value", [pytest.param(3 + 4j, id="3+4j"), pytest.param(12 + 0j, id="12")])
@pytest.mark.parametrize("make", COMPLEX_SCALARS)
@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda z: equity.market_cap(z, 1.0), id="double"),
        pytest.param(lambda z: rates.compound_discrete(1.0, 0.05, z, 1.0), id="int"),
        pytest.param(lambda z: equity.index_price_weighted([1.0, z], 1.0), id="list-item"),
        pytest.param(lambda z: equity.index_price_weighted((z,), 1.0), id="tuple-item"),
        pytest.param(lambda z: equity.index_price_weighted(ListSub([z]), 1.0), id="generic-item"),
        pytest.param(
            lambda z: equity.index_price_weighted((x for x in [z]), 1.0), id="generator-item"
        ),
    ],
)
def test_complex_numbers_are_refused(call, make, value):
    arg = make(value)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(TypeError, match="incompatible function arguments"):
            call(arg)
    assert caught == []


@pytest.mark.parametrize(
    "make",
    [
        pytest.param(lambda: np.array([3 + 4j, 1.0]), id="complex128"),
        pytest.param(lambda: np.array([3 + 4j, 1.0], dtype=np.complex64), id="complex64"),
        pytest.param(lambda: np.array([3 + 4j, 1.0], dtype=np.clongdouble), id="clongdouble"),
        pytest.param(lambda: np.array([12 + 0j]), id="zero-imaginary"),
        pytest.param(lambda: np.array([1.0, 3 + 4j], dtype=object), id="object"),
        pytest.param(lambda: np.array([3 + 4j, 1.0])[::-1], id="strided"),
    ],
)
def test_complex_arrays_are_refused(make):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(TypeError, match="incompatible function arguments"):
            equity.index_price_weighted(make(), 1.0)
    assert caught == []


def test_conversions_never_import_numpy():
    # numpy's complex scalars are recognised by their static base type, found without numpy.
    code = textwrap.dedent(
        """
        import array, decimal, sys
        from pyquorvant import equity, rates
        equity.market_cap(decimal.Decimal("1.5"), 1.0)
        rates.compound_discrete(1.0, 0.05, decimal.Decimal("12.7"), 1.0)
        equity.index_price_weighted(array.array("d", [1.0]), 1.0)
        equity.index_price_weighted(memoryview(array.array("d", [1.0])), 1.0)
        for refused in (lambda: equity.market_cap(1j, 1.0), lambda: equity.market_cap("1", 1.0)):
            try:
                refused()
            except TypeError:
                pass
        print("numpy" in sys.modules)
        """
    )
    out = subprocess.run(
        [sys.executable, "-c", code],
        capture_output=True,
        text=True,
        check=True,
        env={**os.environ, "PYTHONPATH": os.path.dirname(pyquorvant.__file__)},
    ).stdout
    assert out == "False\n"


# A length that cannot be reserved: MemoryError, before any item is read.


class Claimed:
    """A sequence (__len__ and __getitem__ only) that claims a length and logs every read."""

    def __init__(self, length):
        self.length, self.reads = length, []

    def __len__(self):
        return self.length

    def __getitem__(self, i):
        self.reads.append(i)
        if i >= 1:
            raise IndexError(i)
        return 1.0


class ClaimedList(list):
    def __init__(self, length):
        super().__init__([1.0])
        self.length, self.reads = length, []

    def __len__(self):
        return self.length

    def __iter__(self):
        self.reads.append("__iter__")
        return super().__iter__()


@pytest.mark.parametrize(
    "length",
    [
        pytest.param(2**60, id="2**60"),
        pytest.param(2**62, id="2**62"),
        pytest.param(2**63 - 1, id="2**63-1"),
    ],
)
@pytest.mark.parametrize("make", [Claimed, ClaimedList])
def test_a_length_too_large_to_reserve_is_a_memory_error(make, length):
    # Once a ValueError("vector::reserve"), which reads like a failed check.
    seq = make(length)
    with pytest.raises(MemoryError):
        equity.index_price_weighted(seq, 1.0)
    assert seq.reads == []


def test_a_range_too_large_to_reserve_is_a_memory_error():
    with pytest.raises(MemoryError):
        equity.index_price_weighted(range(2**60), 1.0)
