"""atheris harness over the installed pyquorvant, built with AddressSanitizer and libFuzzer's
coverage so that the fuzzer steers by the edges of the casters and the core:

    LD_PRELOAD=$(python -c 'import atheris; print(atheris.path())')/asan_with_fuzzer.so \\
      python fuzz_bindings.py -runs=1000000

Each input picks one function and builds its arguments from the fuzzer's bytes: floats of any
bits, integers of any size, strings, bytes, None, complex, Decimal, Fraction, numpy scalars and
arrays of many dtypes and layouts, array.array, memoryviews, subclasses, objects whose __float__,
__index__, __len__ or iteration raise or lie, items that change the list holding them while it is
converted, generators, sets, dict views, nested lists, passed by position or by keyword, with
arguments missing, doubled or extra now and then. The only outcomes allowed are a result of the
registered type, TypeError, ValueError, OverflowError, MemoryError, or OwnError, the exception the
arguments raise themselves; anything else is raised on, and atheris reports it as a finding, as
ASan does any memory error.
"""

import array
import decimal
import fractions
import os
import struct
import sys
import warnings

import atheris
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
from catalog import FUNCTIONS, INT, SEQUENCE

RESULT_TYPES = {"float": float, "bool": bool, "tuple[float, float]": tuple}
RESULTS = [RESULT_TYPES[f.result] for f in FUNCTIONS]


class OwnError(Exception):
    """Raised by the arguments' own methods: the call must let it through or refuse the call."""


ALLOWED = (TypeError, ValueError, OverflowError, MemoryError, OwnError)

SPECIAL = (
    0.0,
    -0.0,
    1.0,
    -1.0,
    0.5,
    2.0,
    12.0,
    float("inf"),
    float("-inf"),
    float("nan"),
    -float("nan"),
    5e-324,
    -5e-324,
    2.2250738585072014e-308,
    1.7976931348623157e308,
    709.79,
    -745.2,
    2.0**53,
    2.0**63,
    2.0**31,
)
INT_EDGES = (
    0,
    1,
    -1,
    12,
    2**31 - 1,
    2**31,
    -(2**31),
    -(2**31) - 1,
    2**53 + 1,
    2**63 - 1,
    2**63,
    2**64,
    2**1024,
    -(2**1024),
    10**400,
)
DECIMALS = (
    "sNaN",
    "-sNaN",
    "NaN",
    "NaN123",
    "Infinity",
    "-Infinity",
    "1e999999",
    "-1e-999999",
    "12.7",
    "-12.7",
    "0.1",
    "-0",
    "1e308",
    "2e308",
    "123456789012345678901234567890",
)
DTYPES = (
    np.float64,
    np.float32,
    np.float16,
    np.longdouble,
    np.int64,
    np.int8,
    np.uint64,
    np.bool_,
    np.complex128,
    object,
    ">f8",
    "<f8",
    "U4",
    "S4",
    "M8[s]",
)
TYPECODES = "dfbBhHiIlLqQu"


class FloatSub(float):
    pass


class IntSub(int):
    pass


class ListSub(list):
    pass


class TupleSub(tuple):
    __slots__ = ()


class Floaty:
    """__float__ returns what it is given (a float, or a lie: an int, a str, None) or raises."""

    def __init__(self, value, raises=False):
        self.value, self.raises = value, raises

    def __float__(self):
        if self.raises:
            raise OwnError("__float__")
        return self.value


class Indexy:
    def __init__(self, value, raises=False):
        self.value, self.raises = value, raises

    def __index__(self):
        if self.raises:
            raise OwnError("__index__")
        return self.value


class Inty:
    """Only __int__: the int parameter takes it through int(), the double parameter refuses."""

    def __init__(self, value):
        self.value = value

    def __int__(self):
        return self.value


class Both(Floaty, Indexy):
    def __init__(self, f, i, raises):
        Floaty.__init__(self, f, raises == 1)
        self.i, self.iraises = i, raises == 2

    def __index__(self):
        if self.iraises:
            raise OwnError("__index__")
        return self.i


class LyingLength(list):
    """A list whose length is anything but its length, or raises."""

    def __init__(self, items, length):
        super().__init__(items)
        self.length = length

    def __len__(self):
        if self.length is OwnError:
            raise OwnError("__len__")
        return self.length


class Indexed:
    """The old sequence protocol: __len__ and __getitem__, which may stop early, go on past the
    length, return anything or raise."""

    def __init__(self, items, length, fail_at):
        self.items, self.length, self.fail_at = items, length, fail_at

    def __len__(self):
        return self.length

    def __getitem__(self, i):
        if i == self.fail_at:
            raise OwnError("__getitem__")
        return self.items[i]  # IndexError ends the iteration


class Iterable:
    """Iterable but no sequence: __iter__ may raise, or yield then raise."""

    def __init__(self, items, fail_at):
        self.items, self.fail_at = items, fail_at

    def __iter__(self):
        for i, item in enumerate(self.items):
            if i == self.fail_at:
                raise OwnError("__iter__")
            yield item


class Mutator:
    """An item whose conversion changes the list that holds it: the conversion must keep every
    item it still reads alive, and read the length afresh."""

    OPS = ("clear", "append", "pop", "extend", "delslice", "replace", "reverse")

    def __init__(self, holder, op, value):
        self.holder, self.op, self.value = holder, op, value

    def __float__(self):
        h = self.holder
        if self.op == "clear":
            h.clear()
        elif self.op == "append":
            h.append(self.value)
        elif self.op == "pop" and h:
            h.pop()
        elif self.op == "extend":
            h.extend([self.value] * 64)
        elif self.op == "delslice":
            del h[: len(h) // 2]
        elif self.op == "replace":
            h[:] = [self.value, Floaty(self.value)]
        elif self.op == "reverse":
            h.reverse()
        self.holder = None  # no cycle left behind
        return self.value


def generator(items, fail_at):
    for i, item in enumerate(items):
        if i == fail_at:
            raise OwnError("generator")
        yield item


class Maker:
    """Builds Python objects from the fuzzer's bytes; depth bounds the nesting of containers."""

    def __init__(self, data):
        self.fdp = atheris.FuzzedDataProvider(data)
        self.own = ()  # exceptions that built-in arguments raise by themselves when iterated

    def pick(self, n):
        return self.fdp.ConsumeIntInRange(0, n - 1)

    def chance(self, in_256):
        return self.fdp.ConsumeIntInRange(0, 255) < in_256

    # Scalars.

    def raw(self):
        return struct.unpack("<d", self.fdp.ConsumeBytes(8).ljust(8, b"\0"))[0]

    def double(self):
        return self.raw() if self.chance(160) else SPECIAL[self.pick(len(SPECIAL))]

    def integer(self):
        if self.chance(128):
            return INT_EDGES[self.pick(len(INT_EDGES))]
        return self.fdp.ConsumeInt(self.fdp.ConsumeIntInRange(1, 140))

    def numpy_scalar(self):
        kind = self.pick(9)
        with np.errstate(all="ignore"):
            if kind == 0:
                return np.float64(self.double())
            if kind == 1:
                return np.float32(self.double())
            if kind == 2:
                return np.float16(self.double())
            if kind == 3:
                return np.longdouble(self.double())
            if kind == 4:
                return np.int64(self.fdp.ConsumeInt(8))
            if kind == 5:
                return np.uint64(self.fdp.ConsumeUInt(8))
            if kind == 6:
                return np.bool_(self.chance(128))
            if kind == 7:
                return np.complex128(complex(self.double(), self.double()))
            return np.array(self.double())  # 0-d array

    def scalar(self, depth):
        if self.chance(128):  # half plain doubles, so that most calls reach the core
            return self.double()
        kind = self.pick(20)
        if kind <= 4:
            return self.double()
        if kind == 5:
            return self.integer()
        if kind == 6:
            return self.chance(128)
        if kind == 7:
            return FloatSub(self.double())
        if kind == 8:
            return IntSub(self.integer())
        if kind == 9:
            text = DECIMALS[self.pick(len(DECIMALS))] if self.chance(128) else repr(self.raw())
            return decimal.Decimal(text)
        if kind == 10:
            return fractions.Fraction(self.integer(), self.integer() or 1)
        if kind == 11:
            return self.numpy_scalar()
        if kind == 12:
            lie = self.pick(5)
            value = (self.double(), self.integer(), "1.5", None, FloatSub(self.double()))[lie]
            return Floaty(value, raises=self.chance(48))
        if kind == 13:
            value = self.integer() if self.chance(224) else self.double()
            return Indexy(value, raises=self.chance(48))
        if kind == 14:
            return Both(self.double(), self.integer(), self.pick(3))
        if kind == 15:
            return Inty(self.integer())
        if kind == 16:
            return complex(self.double(), self.double())
        if kind == 17:
            return self.text()
        if kind == 18:
            return None
        return self.anything(depth)

    def text(self):
        kind = self.pick(4)
        if kind == 0:
            return repr(self.double())
        if kind == 1:
            return self.fdp.ConsumeUnicodeNoSurrogates(self.pick(8))
        if kind == 2:
            return self.fdp.ConsumeBytes(self.pick(16))
        return bytearray(self.fdp.ConsumeBytes(self.pick(16)))

    # Sequences.

    def items(self, depth):
        count = self.pick(40) if self.chance(224) else self.pick(600)
        if depth <= 0 or self.chance(160):
            return [self.double() for _ in range(count)]
        return [
            self.double() if self.chance(192) else self.scalar(depth - 1)
            for _ in range(min(count, 24))
        ]

    def sequence(self, depth):
        kind = self.pick(24)
        items = self.items(depth)
        fail_at = self.pick(len(items) + 2) if self.chance(64) else -1
        if kind <= 3:
            return items
        if kind == 4:
            return tuple(items)
        if kind == 5:
            return ListSub(items)
        if kind == 6:
            return TupleSub(items)
        if kind == 7:
            return generator(items, fail_at)
        if kind == 8:
            return self.hashed(items)
        if kind == 9:
            return self.mapping(items)
        if kind == 10:
            return self.numpy_array(items)
        if kind == 11:
            return self.numpy_array(items)
        if kind == 12:
            return self.std_array(items)
        if kind == 13:
            return self.memory(items)
        if kind == 14:
            return self.ranged()
        if kind == 15:
            lengths = (
                len(items) + 1 + self.pick(8),
                max(0, len(items) - 1 - self.pick(8)),
                -1,
                2**31,
                2**62,
                2**63 - 1,
                2**63,
                OwnError,
                "3",
                1.5,
            )
            return LyingLength(items, lengths[self.pick(len(lengths))])
        if kind == 16:
            return Indexed(items, len(items) + self.pick(5) - 2, fail_at)
        if kind == 17:
            return Iterable(items, fail_at)
        if kind == 18:
            return self.mutating(items)
        if kind == 19:
            return [self.sequence(depth - 1) if depth > 0 else items for _ in range(self.pick(4))]
        if kind == 20:
            return map(float, [x for x in items if isinstance(x, float)])
        if kind == 21:
            return zip(items, strict=True) if self.chance(128) else zip(items, items, strict=True)
        if kind == 22:
            return iter(items)
        return self.text()

    def hashed(self, items):
        try:
            values = set(items)
        except TypeError:  # an unhashable item
            values = {x for x in items if isinstance(x, float)}
        return values if self.chance(128) else frozenset(values)

    def mapping(self, items):
        d = {i: x for i, x in enumerate(items)} if self.chance(128) else {}
        for x in items:
            if isinstance(x, float):
                d[x] = x
        return (d, d.keys(), d.values(), d.items())[self.pick(4)]

    def numpy_array(self, items):
        dtype = DTYPES[self.pick(len(DTYPES))]
        doubles = [x if isinstance(x, float) else self.double() for x in items]
        with warnings.catch_warnings(), np.errstate(all="ignore"):
            warnings.simplefilter("ignore")
            try:
                a = np.array(doubles, dtype=dtype)
            except (TypeError, ValueError, OverflowError):
                a = np.array(doubles)
        layout = self.pick(9)
        if layout == 1:
            a = a[:: 1 + self.pick(3)]
        elif layout == 2:
            a = a[::-1]
        elif layout == 3 and a.size % 2 == 0:
            a = a.reshape(2, -1)
        elif layout == 4 and a.size % 2 == 0:
            a = np.asfortranarray(a.reshape(-1, 2))
        elif layout == 5:
            a = np.ma.masked_array(a, mask=[self.chance(64) for _ in range(a.size)])
        elif layout == 6:
            a = a.copy()
            a.flags.writeable = False
        elif layout == 7:
            a = a.byteswap().view(a.dtype.newbyteorder())
        elif layout == 8 and a.size and not a.dtype.hasobject and a.ndim == 1:
            raw = np.zeros(a.nbytes + 1, dtype=np.uint8)  # misaligned by one byte
            raw[1:] = a.view(np.uint8)
            a = np.frombuffer(raw.data, dtype=a.dtype, count=a.size, offset=1)
        return a

    def std_array(self, items):
        code = TYPECODES[self.pick(len(TYPECODES))]
        if code == "u":
            return array.array(code, self.fdp.ConsumeUnicodeNoSurrogates(self.pick(8)))
        if code in "df":
            return array.array(code, [x if isinstance(x, float) else 0.5 for x in items])
        return array.array(code, [self.pick(100) for _ in items])

    def memory(self, items):
        a = array.array("d", [x if isinstance(x, float) else 0.5 for x in items])
        view = memoryview(a)
        kind = self.pick(6)
        if kind == 1:
            view = view[:: 1 + self.pick(3)]
        elif kind == 2 and len(a) % 2 == 0 and a:
            view = view.cast("B").cast("d", [2, len(a) // 2])
            self.own = (NotImplementedError,)  # "multi-dimensional sub-views are not implemented"
        elif kind == 3:
            view = view.cast("B")
        elif kind == 4:
            raw = self.fdp.ConsumeBytes(8 * self.pick(6))
            view = memoryview(raw.ljust(-(-len(raw) // 8) * 8, b"\0"))
            view = view.cast("d") if self.chance(128) else view
        elif kind == 5:
            view = memoryview(np.arange(12.0)[:: 1 + self.pick(3)])
        return view

    def ranged(self):
        # Short, or so long that the copy fails at once (MemoryError, or OverflowError past
        # sys.maxsize): a range between the two would only take memory and time.
        step = 1 + self.pick(97)
        if self.chance(160):
            start, stop = self.integer() % 1000 - 500, self.pick(60) - 20
        else:
            start, stop = 0, step * (2**59 + self.fdp.ConsumeUInt(9))
        return range(start, stop, step) if self.chance(192) else range(stop, start, -step)

    def mutating(self, items):
        holder = list(items)
        for _ in range(1 + self.pick(3)):
            op = Mutator.OPS[self.pick(len(Mutator.OPS))]
            holder.insert(self.pick(len(holder) + 1), Mutator(holder, op, self.double()))
        return holder

    def anything(self, depth):
        kind = self.pick(8)
        if kind <= 2 and depth > 0:
            return self.sequence(depth - 1)
        if kind == 3:
            return (object(), float, list, len, Ellipsis, NotImplemented, np, decimal)[self.pick(8)]
        if kind == 4:
            return self.text()
        if kind == 5:
            return {self.double(): self.double()}
        return self.double()

    def argument(self, kind, depth=2):
        if self.chance(200):
            if kind == SEQUENCE:
                return self.sequence(depth)
            if kind == INT:
                return self.integer() if self.chance(200) else self.scalar(depth)
            return self.scalar(depth)
        return self.anything(depth)


def check_result(value, expected):
    if type(value) is not expected:
        raise AssertionError(f"result {value!r} is not a {expected.__name__}")
    if expected is tuple and (len(value) != 2 or any(type(x) is not float for x in value)):
        raise AssertionError(f"result {value!r} is not a pair of floats")


def test_one_input(data):
    make = Maker(data)
    index = make.pick(len(FUNCTIONS))
    function = FUNCTIONS[index]
    values = [(name, make.argument(kind)) for name, kind in function.params]
    split = make.pick(len(values) + 1)
    args = [value for _, value in values[:split]]
    kwargs = dict(values[split:])
    if kwargs and make.chance(128):
        kwargs = dict(reversed(kwargs.items()))
    twist = make.pick(16)
    if twist == 0:
        args.append(make.double())  # one too many
    elif twist == 1 and values:
        kwargs[values[0][0]] = make.double()  # the first parameter twice, or by keyword only
    elif twist == 2:
        kwargs["unknown"] = make.double()
    elif twist == 3 and args:
        args.pop()  # one missing, unless it has a default
    try:
        result = function.fn(*args, **kwargs)
    except ALLOWED + make.own:
        return
    check_result(result, RESULTS[index])


def main():
    warnings.simplefilter("ignore")  # numpy's casts warn; a warning turned error would mask paths
    sys.setrecursionlimit(10_000)
    atheris.Setup(sys.argv, test_one_input)
    atheris.Fuzz()


if __name__ == "__main__":
    main()
