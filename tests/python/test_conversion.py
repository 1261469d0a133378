"""How Python arguments become doubles, ints and vectors: one table per parameter kind."""

import decimal
import fractions
import math
from array import array

import numpy as np
import pytest
from ieee import c_pow, same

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
