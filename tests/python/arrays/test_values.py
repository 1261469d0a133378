"""pyquorvant_ufunc against pyquorvant, bit for bit: every element of every array call is the
scalar call on the same element widened to a double, for every function, over random and
special values, in every layout, dtype and shape numpy may hand the loops, with out= and where=,
and with sequence rows of several lengths."""

import math

import numpy as np
import pytest
from catalog import INT, SEQUENCE
from hypothesis import given, settings
from hypothesis import strategies as st
from ieee import PROPERTY, doubles
from oracle import (
    BY_NAME,
    CHECKED,
    IDS,
    PAIRS,
    RESULT_DTYPE,
    WITH_SEQUENCES,
    agree,
    draw,
    element,
    matches,
    outcomes,
)


def rows_too(transform):
    """Apply transform to each argument as a whole; rows are arrays like any other."""
    return lambda pair, args: [transform(a) for a in args]


def strided(a):
    # Every axis of a view into an array three times as long, rows included.
    for axis in range(a.ndim):
        a = np.repeat(a, 3, axis=axis)[(slice(None),) * axis + (slice(None, None, 3),)]
    return a


def reversed_(a):
    # The same values, read through negative strides on every axis.
    flip = (slice(None, None, -1),) * a.ndim
    return a[flip].copy()[flip]


def byte_swapped(a):
    return a.astype(a.dtype.newbyteorder(">" if a.dtype.byteorder != ">" else "<"))


BROADCAST = [(3, 1, 4), (5, 1), (4,), (), (1, 4), (3, 5, 1), (1, 1, 1)]

# (name, how to draw, how to lay the drawn arguments out); the values are the oracle's input
# after the layout too, so a layout may change nothing but where the values are stored.
LAYOUTS = {
    "random": ({"shapes": (97,)}, None),
    "special-values-only": ({"shapes": (128,), "special": 1.0}, None),
    "broadcast-shapes": ({"shapes": "broadcast"}, None),
    "2-d-fortran-order": ({"shapes": (6, 7)}, rows_too(np.asfortranarray)),
    "strided": ({"shapes": (5, 6)}, rows_too(strided)),
    "reversed": ({"shapes": (5, 6)}, rows_too(reversed_)),
    "byte-swapped": ({"shapes": (40,)}, rows_too(byte_swapped)),
    "read-only": ({"shapes": (40,)}, rows_too(lambda a: np.broadcast_to(a, a.shape))),
    "float32": ({"shapes": (64,), "dtype": np.float32}, None),
    "float16": ({"shapes": (64,), "dtype": np.float16}, None),
    "longdouble": ({"shapes": (64,), "dtype": np.longdouble}, None),
    "int64": ({"shapes": (64,), "dtype": np.int64}, None),
    "int32": ({"shapes": (64,), "dtype": np.int32}, None),
    "uint8": ({"shapes": (64,), "dtype": np.uint8}, None),
    "uint64": ({"shapes": (64,), "dtype": np.uint64, "m_dtype": np.uint64}, None),
    "bool": ({"shapes": (16,), "dtype": np.bool_}, None),
    "0-d-arrays": ({"shapes": ()}, None),
    "numpy-scalars": ({"shapes": ()}, lambda pair, args: [a if a.ndim else a[()] for a in args]),
    "python-numbers-and-lists": ({"shapes": ()}, lambda pair, args: [a.tolist() for a in args]),
    "python-lists": ({"shapes": (9,)}, lambda pair, args: [a.tolist() for a in args]),
    "empty": ({"shapes": (0,)}, None),
    "empty-broadcast": ({"shapes": [(0,), (3, 1)]}, None),
}


def arguments(pair, layout, seed):
    options, transform = LAYOUTS[layout]
    options = dict(options)
    rng = np.random.default_rng([seed, PAIRS.index(pair)])
    if options["shapes"] == "broadcast":
        options["shapes"] = [BROADCAST[i % len(BROADCAST)] for i in range(len(pair.kinds()))]
    elif isinstance(options["shapes"], list):
        shapes = options["shapes"]
        options["shapes"] = [shapes[i % len(shapes)] for i in range(len(pair.kinds()))]
    args = draw(pair, rng, **options)
    return transform(pair, args) if transform else args


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("pair", PAIRS, ids=IDS)
def test_every_element_is_the_scalar_call(pair, layout):
    args = arguments(pair, layout, seed=1)
    before = [np.array(a, copy=True) for a in args]
    agree(pair, args)
    # Inputs are never written to, whatever their layout.
    assert all(
        np.array_equal(b, np.asarray(a), equal_nan=True) and np.asarray(a).dtype == b.dtype
        for a, b in zip(args, before, strict=True)
    )


def sort_of(x: float) -> str:
    if math.isnan(x):
        return "nan"
    if x == 0 or math.isinf(x):
        return repr(x)
    return "finite"


def test_the_random_arguments_reach_the_special_results():
    # Otherwise the test above would prove little: NaN, both infinities and both zeros occur
    # among the results of the random layout.
    seen = {
        sort_of(got)
        for pair in PAIRS
        if pair.result == "float"
        for _, got in outcomes(pair, arguments(pair, "random", seed=1))
    }
    assert seen == {"nan", "inf", "-inf", "0.0", "-0.0", "finite"}


@pytest.mark.parametrize(
    "m_dtype",
    [
        np.int8,
        np.int16,
        np.int32,
        np.int64,
        np.uint8,
        np.uint16,
        np.uint32,
        np.uint64,
        np.longlong,
        np.ulonglong,
        ">i8",
        np.bool_,
    ],
)
def test_every_integer_dtype_for_m(m_dtype):
    pair = BY_NAME["rates.compound_discrete"]
    rng = np.random.default_rng(7)
    args = draw(pair, rng, shapes=(60,))
    info = np.iinfo(m_dtype) if np.dtype(m_dtype).kind != "b" else None
    m = np.array(
        [
            v
            for v in (*range(-3, 14), 365, 2**31 - 1, -(2**31), 255, 65535)
            if info is None or info.min <= v <= info.max
        ]
    )
    args[2] = (np.resize(m, 60) % 2 if info is None else np.resize(m, 60)).astype(m_dtype)
    agree(pair, args)


def test_python_ints_for_m_at_the_32_bit_edges():
    pair = BY_NAME["rates.compound_discrete"]
    for m in (2**31 - 1, -(2**31), 0, True):
        agree(pair, [np.array([1000.0, -2.5]), 0.05, m, np.array([2.0, 0.5])])


# Sequence rows: each length, several per call where there are several sequences.

ROW_LENGTHS = [0, 1, 2, 7, 40]


@pytest.mark.parametrize("length", ROW_LENGTHS)
@pytest.mark.parametrize("pair", WITH_SEQUENCES, ids=[p.qualname for p in WITH_SEQUENCES])
def test_rows_of_each_length(pair, length):
    agree(pair, draw(pair, np.random.default_rng(length), shapes=(11,), lengths=length))


@pytest.mark.parametrize("pair", WITH_SEQUENCES, ids=[p.qualname for p in WITH_SEQUENCES])
def test_rows_shared_by_every_element_and_a_loop_of_rows(pair):
    rng = np.random.default_rng(3)
    # One row broadcast against a column of the other parameters, and rows in a 2-d loop.
    shapes = [() if kind == SEQUENCE else (6, 1) for kind in pair.kinds()]
    agree(pair, draw(pair, rng, shapes=shapes, lengths=5))
    shapes = [(2, 3) if kind == SEQUENCE else (3,) for kind in pair.kinds()]
    agree(pair, draw(pair, rng, shapes=shapes, lengths=5))


@pytest.mark.parametrize(("now", "prev"), [(3, 5), (5, 3), (0, 4), (4, 0), (1, 1)])
def test_caps_now_and_caps_prev_of_different_lengths(now, prev):
    pair = BY_NAME["equity.index_cap_weighted"]
    agree(pair, draw(pair, np.random.default_rng(now), shapes=(8,), lengths=[now, prev]))


@pytest.mark.parametrize("name", ["equity.index_value_line_geo", "equity.index_value_line_arith"])
def test_a_longer_prices_prev_has_its_extra_values_ignored(name):
    pair = BY_NAME[name]
    prev_index, now, prev = draw(pair, np.random.default_rng(5), shapes=(8,), lengths=[3, 6])
    got = agree(pair, [prev_index, now, prev])
    with np.errstate(all="ignore"):
        assert np.array_equal(got, pair.fn(prev_index, now, prev[:, :3]), equal_nan=True)


@pytest.mark.parametrize("name", ["equity.index_value_line_geo", "equity.index_value_line_arith"])
@pytest.mark.parametrize("shape", [(), (4,), (2, 3)])
@pytest.mark.parametrize("prev", [2, 0])
def test_a_shorter_prices_prev_is_the_scalar_error(name, shape, prev):
    pair = BY_NAME[name]
    args = draw(pair, np.random.default_rng(6), shapes=shape, lengths=[4, prev])
    err = agree(pair, args)  # the position too, for rows of no values
    assert isinstance(err, ValueError)
    assert err.args[0].startswith(
        f"prices_prev has {prev} elements, fewer than the 4 of prices_now"
    )


# out= and where=.


def returned(got, out) -> bool:
    """got is out itself, or for two outputs a tuple of the two arrays given."""
    if isinstance(out, tuple):
        return isinstance(got, tuple) and all(g is o for g, o in zip(got, out, strict=True))
    return got is out


def out_for(pair, shape, dtype=None):
    """Fresh outputs filled with a sentinel, of the result dtype unless dtype is given."""
    count = 2 if pair.result.startswith("tuple") else 1
    outs = tuple(np.full(shape, 7, dtype or RESULT_DTYPE[pair.result]) for _ in range(count))
    return outs if count == 2 else outs[0]


@pytest.mark.parametrize("pair", PAIRS, ids=IDS)
def test_out_of_the_result_dtype_is_filled_and_returned(pair):
    args = draw(pair, np.random.default_rng(8), shapes=(3, 4))
    out = out_for(pair, (3, 4))
    got = agree(pair, args, out=out)
    assert returned(got, out)


@pytest.mark.parametrize("dtype", [np.float32, ">f8", np.longdouble])
@pytest.mark.parametrize("pair", PAIRS, ids=IDS)
def test_out_of_another_float_dtype_holds_the_results_cast(pair, dtype):
    args = draw(pair, np.random.default_rng(9), shapes=(12,))
    out = out_for(pair, (12,), dtype)
    with np.errstate(all="ignore"):
        got = pair.fn(*args, out=out)
    assert returned(got, out)
    parts = out if isinstance(out, tuple) else (out,)
    for index, want in outcomes(pair, args):
        values = want if isinstance(want, tuple) else (want,)
        for part, value in zip(parts, values, strict=True):
            with np.errstate(over="ignore"):
                assert matches(float(np.array(value).astype(dtype)), float(part[index]))


@pytest.mark.parametrize("pair", PAIRS, ids=IDS)
def test_out_as_a_strided_view(pair):
    args = draw(pair, np.random.default_rng(10), shapes=(9,))
    base = out_for(pair, (27,))
    view = tuple(b[::-3] for b in base) if isinstance(base, tuple) else base[::-3]
    got = agree(pair, args, out=view)
    assert returned(got, view)
    untouched = np.ones(27, bool)
    untouched[::-3] = False
    for b in base if isinstance(base, tuple) else (base,):
        assert (b[untouched] == b.dtype.type(7)).all()


def test_a_float64_out_for_the_bool_of_check_put_call_parity():
    pair = BY_NAME["options.check_put_call_parity"]
    args = draw(pair, np.random.default_rng(11), shapes=(20,))
    out = np.full(20, 7.0)
    with np.errstate(all="ignore"):
        pair.fn(*args, out=out)
    for index, want in outcomes(pair, args):
        assert out[index] == float(want)


ELEMENT_WISE = [pair for pair in PAIRS if not pair.has(SEQUENCE)]


@pytest.mark.parametrize("pair", ELEMENT_WISE, ids=[p.qualname for p in ELEMENT_WISE])
def test_where_leaves_the_masked_out_elements_alone(pair):
    rng = np.random.default_rng(12)
    args = draw(pair, rng, shapes=(4, 6))
    mask = rng.random((4, 6)) < 0.6
    out = out_for(pair, (4, 6))
    with np.errstate(all="ignore"):
        got = pair.fn(*args, out=out, where=mask)
    assert returned(got, out)
    for index, want in outcomes(pair, args):
        if mask[index]:
            assert matches(want, element(out, index))
        else:
            kept = element(out, index)
            assert kept == ((7.0, 7.0) if isinstance(kept, tuple) else type(kept)(7))


@pytest.mark.parametrize("pair", WITH_SEQUENCES, ids=[p.qualname for p in WITH_SEQUENCES])
def test_where_is_refused_by_the_functions_of_rows(pair):
    # numpy has no where= for generalized ufuncs; the loops never see it.
    args = draw(pair, np.random.default_rng(12), shapes=(3,))
    with pytest.raises(TypeError, match="where"):
        pair.fn(*args, out=np.zeros(3), where=np.array([True, False, True]))


@pytest.mark.parametrize("name", CHECKED)
def test_where_decides_which_failing_elements_count(name):
    pair = BY_NAME[name]
    args = draw(pair, np.random.default_rng(13), shapes=(5,), special=0.0)
    at, value = CHECKED[name]
    args[at][[1, 3]] = value
    skipped, counted, first = [True, False, True, False, True], [True, False, True, True, True], 3
    out = np.full(5, 7.0)
    pair.fn(*args, out=out, where=np.array(skipped))
    assert (out[~np.array(skipped)] == 7.0).all()
    with pytest.raises(ValueError, match=rf" \(first at index \({first},\)\)$"):
        pair.fn(*args, out=out, where=np.array(counted))
    with pytest.raises(ValueError, match=r" \(first at index \(\d,\)\)$"):
        pair.fn(*args)


# A property over every function: any doubles (hypothesis's, weighted toward the special
# values), each argument of its own dtype and either a full row of the loop or one value
# broadcast over it.

DTYPES = [np.float64, np.float32, np.float16, ">f8", np.int64]


def arguments_from(pair, data):
    n = data.draw(st.integers(0, 6), label="n")
    length = data.draw(st.integers(0, 4), label="length")
    args = []
    for kind in pair.kinds():
        dtype = np.dtype(data.draw(st.sampled_from(DTYPES)) if kind != INT else np.int64)
        count = data.draw(st.sampled_from([n, 1]))
        shape = (count, length) if kind == SEQUENCE else (count,)
        if kind == INT:
            values = data.draw(
                st.lists(st.integers(-(2**31), 2**31 - 1), min_size=count, max_size=count)
            )
        elif dtype.kind == "i":
            values = data.draw(
                st.lists(
                    st.integers(-(2**63), 2**63 - 1),
                    min_size=count * (length if kind == SEQUENCE else 1),
                    max_size=count * (length if kind == SEQUENCE else 1),
                )
            )
        else:
            values = data.draw(
                st.lists(
                    doubles(),
                    min_size=count * (length if kind == SEQUENCE else 1),
                    max_size=count * (length if kind == SEQUENCE else 1),
                )
            )
        with np.errstate(over="ignore"):
            args.append(
                np.array(values, dtype=np.float64 if dtype.kind == "f" else dtype)
                .astype(dtype)
                .reshape(shape)
            )
    return args


@settings(PROPERTY, max_examples=400)
@given(data=st.data())
def test_property_any_function_any_values_any_dtype(data):
    pair = data.draw(st.sampled_from(PAIRS), label="function")
    agree(pair, arguments_from(pair, data))


@pytest.mark.parametrize(
    "keywords",
    [
        pytest.param({"dtype": np.float64}, id="dtype"),
        pytest.param({"casting": "same_kind"}, id="casting"),
        pytest.param("signature", id="signature"),
    ],
)
@pytest.mark.parametrize(
    "name",
    [
        "equity.market_cap",
        "equity.ownership_fraction",
        "rates.compound_discrete",
        "equity.index_value_line_geo",
    ],
)
def test_numpy_keywords_pass_through(name, keywords):
    pair = BY_NAME[name]
    args = draw(pair, np.random.default_rng(14), shapes=(6,))
    if keywords == "signature":
        keywords = {"signature": (*("i8" if k == INT else "f8" for k in pair.kinds()), "f8")}
    agree(pair, args, **keywords)
