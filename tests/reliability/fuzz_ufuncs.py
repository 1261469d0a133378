"""atheris harness over the installed pyquorvant_ufunc, built with AddressSanitizer and
libFuzzer's coverage, so that the fuzzer steers by the edges of the module's loops (numpy and
this harness are not instrumented: without a module so built, libFuzzer finds no edge and stops
at once):

    LD_PRELOAD=$(python -c 'import atheris; print(atheris.path())')/asan_with_fuzzer.so \\
      python fuzz_ufuncs.py -runs=100000

Each input picks one of the functions, a loop shape of up to three dimensions (empty ones
included) and, for every argument, a shape that broadcasts to it, a dtype (floats of every
width and byte order, integers, bool; complex, and a float for m, now and then), a memory
layout (contiguous, strided, reversed, Fortran order, misaligned, read-only, 0-d, a numpy
scalar, a Python number or list) and values of any bits; for the sequences, a row length of
each; sometimes out= (of another dtype, integers and bool included, strided or reversed) and,
for an element-wise function, where=.

The call must do what the scalar calls do, element by element after numpy's widening to a
double: give the same bits (cast to out='s dtype; where= leaves the masked-out elements of out
as they were, and no masked-out element raises), as numpy scalars for a 0-d loop and as the
outs themselves when out= is given; or raise the ValueError or OverflowError of the first failing
element in C order with its position; or, where numpy refuses a cast under "same_kind", raise
TypeError. Whether it refuses is asked of numpy (np.can_cast) for each operand as numpy sees it
(np.asarray: an empty list is float64, whatever its values were made from, a Python int int64)
and for each out as made: complex for a double, a float (an empty list included) for m, a float
result into an integer or bool out=. The inputs must come back unchanged. Anything else raises,
and atheris reports it as a finding, as ASan does a memory error.
"""

import os
import sys
import warnings

import atheris
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
from catalog import INT, SEQUENCE, outcome
from oracle import PAIRS, RESULT_DTYPE, element, loop_shape, matches, scalar_rows

SPECIAL = np.array(
    [
        0.0,
        -0.0,
        1.0,
        -1.0,
        0.5,
        12.0,
        np.inf,
        -np.inf,
        np.nan,
        -np.nan,
        5e-324,
        2.2250738585072014e-308,
        1.7976931348623157e308,
        709.79,
        -745.2,
        2.0**63,
    ]
)
FLOAT_DTYPES = ("f8", "f8", "f8", "f4", "f2", "g", ">f8", ">f4", "i8", "i4", "u1", "u8", "?", "c16")
INT_DTYPES = ("i8", "i8", "i8", "i4", "i1", "u8", "Q", "u4", "?", ">i8", "f8", "c16")
OUT_DTYPES = ("f8", "f8", "f4", ">f8", "g", "f2", "i8", "?")
M_EDGES = (0, 1, 12, -1, 2**31 - 1, -(2**31), 2**31, -(2**31) - 1, 2**63 - 1, -(2**63))


class Maker:
    def __init__(self, data):
        self.fdp = atheris.FuzzedDataProvider(data)

    def pick(self, n):
        return self.fdp.ConsumeIntInRange(0, n - 1)

    def chance(self, in_256):
        return self.fdp.ConsumeIntInRange(0, 255) < in_256

    def values(self, shape, dtype, m=False):
        """Values of dtype: raw bits, or special doubles, or for m mostly valid ints."""
        count = int(np.prod(shape, dtype=np.int64))
        if dtype.kind == "b":
            return np.array([self.chance(128) for _ in range(count)], bool).reshape(shape)
        if m and dtype.kind in "iu" and self.chance(224):
            info = np.iinfo(dtype)
            edges = [v for v in M_EDGES if info.min <= v <= info.max]
            return np.array(
                [
                    edges[self.pick(len(edges))]
                    if self.chance(32)
                    else self.fdp.ConsumeIntInRange(max(info.min, -400), min(info.max, 400))
                    for _ in range(count)
                ],
                dtype=dtype,
            ).reshape(shape)
        if dtype.kind in "fc" and self.chance(96):
            with np.errstate(all="ignore"):
                picked = SPECIAL[[self.pick(len(SPECIAL)) for _ in range(count)]]
                return picked.astype(dtype).reshape(shape)
        raw = self.fdp.ConsumeBytes(count * dtype.itemsize).ljust(count * dtype.itemsize, b"\0")
        return np.frombuffer(raw, dtype=dtype).reshape(shape).copy()

    def laid_out(self, a):
        """The same values, stored one of several ways."""
        kind = self.pick(9)
        if kind == 1 and a.ndim:
            step = 2 + self.pick(3)
            axis = self.pick(a.ndim)
            index = (slice(None),) * axis + (slice(None, None, step),)
            return np.repeat(a, step, axis=axis)[index]
        if kind == 2 and a.ndim:
            flip = (slice(None, None, -1),) * a.ndim
            return a[flip].copy()[flip]
        if kind == 3 and a.ndim:  # of a 0-d array, asfortranarray makes a 1-d one
            return np.asfortranarray(a)
        if kind == 4 and a.size and a.dtype.kind != "b":
            raw = np.zeros(a.nbytes + 1, np.uint8)  # misaligned by one byte
            raw[1:] = np.ascontiguousarray(a).view(np.uint8).ravel()
            return np.frombuffer(raw.data, a.dtype, a.size, 1).reshape(a.shape)
        if kind == 5:
            a = a.copy()
            a.flags.writeable = False
            return a
        if kind == 6 and a.ndim == 0:
            return a[()]  # a numpy scalar
        if kind == 7 and a.dtype.kind != "c" and all(a.shape[:-1]):
            # Python numbers and lists (of bools, ints, floats; long doubles stay numpy
            # scalars), which numpy reads with dtypes of its own; nested lists keep every shape
            # but a leading 0.
            return a.tolist()
        return a

    def shape_against(self, loop):
        """A shape that broadcasts to loop: its trailing dimensions, some of them 1."""
        keep = self.pick(len(loop) + 1)
        return tuple(1 if self.chance(64) else n for n in loop[len(loop) - keep :])


def seen_as(operand):
    """The dtype numpy gives an operand as the call passes it: an array's own, float64 for an
    empty list (whatever the dtype of the values it was made from), bool, int64 (uint64 beyond
    it) or float64 for Python numbers. A Python number is a weak scalar in the call, cast to the
    loop's dtype by value: for a double or m that is refused exactly when this dtype's cast is,
    and an int beyond the int64 loop of m is refused for its range, as an m beyond 32 bits."""
    return np.asarray(operand).dtype


def castable(dtype, to):
    return np.can_cast(dtype, to, casting="same_kind")


def loop_dtype(kind, dtype):
    """The dtype of the loop operand that a parameter of kind takes an operand of dtype to: m
    has a uint64 loop for unsigned 64-bit integers, so that none is wrapped, and an int64 one
    for everything else; the others are float64."""
    if kind != INT:
        return np.dtype(np.float64)
    return np.dtype(np.uint64 if dtype.kind == "u" and dtype.itemsize == 8 else np.int64)


def expected(pair, arrays, mask):
    """None for the scalar results, or (type, message) of the first failing element (C order,
    where= counted): an m beyond 32 bits is an OverflowError naming it, a check a ValueError."""
    shape = loop_shape(pair, arrays)
    spread = np.broadcast_to(mask, shape) if mask is not None else None
    for index, row in scalar_rows(pair, arrays):
        if spread is not None and not spread[index]:
            continue
        error = None
        for value, kind in zip(row, pair.kinds(), strict=True):
            if kind == INT and not -(2**31) <= value < 2**31:
                error = (OverflowError, f"m = {value} does not fit in a 32-bit int")
        if error is None:
            got = outcome(pair.scalar.fn, row)
            if isinstance(got, ValueError):
                error = (ValueError, got.args[0])
        if error is not None:
            where = f" (first at index {index})" if shape != () else ""
            return error[0], error[1] + where
    return None


def scalar_results(pair, arrays, spread):
    """The scalar call's outcome for every element, None for those that where= masks out: such
    an element is never computed, and its scalar call may refuse what the loop never reads (an
    m beyond 32 bits is a TypeError there)."""
    return {
        index: outcome(pair.scalar.fn, row) if spread[index] else None
        for index, row in scalar_rows(pair, arrays)
    }


def test_one_input(data):
    make = Maker(data)
    pair = PAIRS[make.pick(len(PAIRS))]
    loop = tuple(make.pick(5) if make.chance(32) else 1 + make.pick(4) for _ in range(make.pick(4)))
    lengths = [make.pick(6) for _ in range(2)]
    args, arrays, refused = [], [], False
    sequences = 0
    for kind in pair.kinds():
        shape = make.shape_against(loop)
        dtypes = INT_DTYPES if kind == INT else FLOAT_DTYPES
        dtype = np.dtype(dtypes[make.pick(len(dtypes))])
        if kind == SEQUENCE:
            shape = (*shape, lengths[sequences])
            sequences += 1
        a = make.values(shape, dtype, m=kind == INT)
        arrays.append(a)
        args.append(make.laid_out(a))
        seen = seen_as(args[-1])
        refused |= not castable(seen, loop_dtype(kind, seen))

    kwargs, mask, outs = {}, None, None
    shape = loop_shape(pair, arrays)
    results = 2 if pair.result.startswith("tuple") else 1
    if make.chance(96):
        dtype = np.dtype(OUT_DTYPES[make.pick(len(OUT_DTYPES))])
        outs = tuple(make.laid_out(np.full(shape, 7, dtype)) for _ in range(results))
        outs = tuple(np.asarray(o) if not isinstance(o, np.ndarray) else o for o in outs)
        outs = tuple(
            o if o.flags.writeable and o.shape == shape else np.full(shape, 7, dtype) for o in outs
        )
        # The dtype of each out as made: one laid out as a list comes back as an array of that
        # list, which is float64 when empty.
        refused |= any(not castable(RESULT_DTYPE[pair.result], o.dtype) for o in outs)
        kwargs["out"] = outs if results == 2 else outs[0]
        if not pair.has(SEQUENCE) and make.chance(128):
            mask = make.values(make.shape_against(loop), np.dtype("?"))
            try:
                np.broadcast_to(mask, shape)
            except ValueError:
                mask = None  # a mask wider than the result: numpy refuses it, nothing to check
            else:
                kwargs["where"] = mask
    before = [(np.array(a, copy=True), a) for a in args if isinstance(a, np.ndarray)]
    kept = [o.copy() for o in outs] if outs else None

    try:
        with np.errstate(all="ignore"):
            got = pair.fn(*args, **kwargs)
        raised = None
    except (TypeError, ValueError, OverflowError) as err:
        got, raised = None, err
    for copy, a in before:
        if copy.tobytes() != a.tobytes():
            raise AssertionError(f"{pair.qualname} changed an input")

    if refused:
        if not isinstance(raised, TypeError):
            raise AssertionError(f"{pair.qualname}: a refused cast gave {raised!r}")
        return
    want = expected(pair, arrays, mask)
    if want is not None:
        if raised is None or (type(raised), raised.args) != (want[0], (want[1],)):
            raise AssertionError(f"{pair.qualname}: {raised!r} raised, not {want}")
        return
    if raised is not None:
        raise AssertionError(f"{pair.qualname}: {raised!r} raised for valid arguments")
    check(pair, arrays, got, outs, kept, mask, shape)


def check(pair, arrays, got, outs, kept, mask, shape):
    spread = np.broadcast_to(mask, shape) if mask is not None else np.ones(shape, bool)
    results = scalar_results(pair, arrays, spread)
    pairwise = pair.result.startswith("tuple")
    if outs is None:
        parts = got if pairwise and isinstance(got, tuple) and len(got) == 2 else (got,)
        for part in parts:
            # numpy's convention: a 0-d loop gives numpy scalars, any other an array.
            kind = np.generic if shape == () else np.ndarray
            if (
                not isinstance(part, kind)
                or part.dtype != RESULT_DTYPE[pair.result]
                or np.shape(part) != shape
                or pairwise != (len(parts) == 2)
            ):
                raise AssertionError(
                    f"{pair.qualname}: a result of {type(got).__name__} "
                    f"{np.shape(part)} {getattr(part, 'dtype', None)}"
                )
        for index, want in results.items():
            if not matches(want, element(got, index)):
                raise AssertionError(
                    f"{pair.qualname} at {index}: {element(got, index)}, not {want}"
                )
        return
    returned = got if pairwise and isinstance(got, tuple) else (got,)
    if len(returned) != len(outs) or any(r is not o for r, o in zip(returned, outs, strict=True)):
        raise AssertionError(f"{pair.qualname}: out= given, {type(got).__name__} returned")
    for index, want in results.items():
        wants = want if isinstance(want, tuple) else (want,) * len(outs)
        for out, old, value in zip(outs, kept, wants, strict=True):
            if not spread[index]:
                should = old[index]  # masked out by where=: out keeps its value
            else:
                with np.errstate(all="ignore"):
                    should = np.array(value, np.float64).astype(out.dtype)
            if not same_element(should, out[index], out.dtype):
                raise AssertionError(
                    f"{pair.qualname} at {index}: out holds {out[index]!r}, not {should!r}"
                )


def same_element(want, got, dtype):
    """Bit for bit, NaN equal to NaN; a long double by value and sign, since the bytes that pad
    its 80 bits to 128 hold whatever was there before."""
    if dtype.kind != "f":
        return np.asarray(want).tobytes() == np.asarray(got).tobytes()
    if np.isnan(want) or np.isnan(got):
        return bool(np.isnan(want) and np.isnan(got))
    if dtype.itemsize > 8:
        return bool(want == got and np.signbit(want) == np.signbit(got))
    return np.asarray(want, dtype).tobytes() == np.asarray(got, dtype).tobytes()


def main():
    warnings.simplefilter("ignore")  # numpy's casts and where= without out warn
    atheris.Setup(sys.argv, test_one_input)
    atheris.Fuzz()


if __name__ == "__main__":
    main()
