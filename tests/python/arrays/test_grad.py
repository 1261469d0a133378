"""The partials of the array functions, .grad: the bits of the C++ functions of quorvant/grad.hpp
(through tests/cpp/grad_dump.cpp, which ctest names in QUORVANT_GRAD_DUMP) on inputs of every
magnitude, and those same bits on the scalar path, in every layout, on several threads, through
out= and in every data library; the value's bits are the function's own; the checks and their
positions are the function's; the result is a named tuple of the function's parameters."""

import inspect
import os
import struct
import subprocess

import numpy as np
import pytest
from oracle import doubles, same_bits

import pyquorvant_ufunc
from pyquorvant_ufunc import _registry

GRADS = [f for f in _registry.FUNCTIONS if f.grad_ufunc is not None]
IDS = [f.qualname for f in GRADS]
M = 12  # m of compound_discrete, as grad_dump's table calls it
LENGTH = 3  # the elements of a sequence, as grad_dump's table reads them


def function(registered):
    return getattr(getattr(pyquorvant_ufunc, registered.submodule), registered.name)


def width(param):
    """The flat inputs of a parameter, and its partials: none for m."""
    return {"float": 1, "sequence": LENGTH, "int": 0}[param.kind]


def arguments(registered, columns):
    """The function's arguments from the flat input columns: a sequence's columns as the rows of
    its last axis, m where it goes."""
    args, k = [], 0
    for p in registered.params:
        if p.kind == "int":
            args.append(M)
        elif p.kind == "sequence":
            args.append(np.stack(columns[k : k + LENGTH], axis=-1))
        else:
            args.append(columns[k])
        k += width(p)
    return args


def flat(result, n):
    """The outputs of a .grad result as n arrays: a pair's up then down of each field, a row of
    partials element by element."""
    value = result[0][0] if isinstance(result[0], tuple) else result[0]
    base = np.ndim(np.asarray(value))
    outputs = []
    for field in result:
        if isinstance(field, tuple):
            outputs.extend(np.asarray(f, dtype=np.float64) for f in field)
            continue
        array = np.asarray(field, dtype=np.float64)
        if array.ndim > base:
            outputs.extend(array[..., e] for e in range(array.shape[-1]))
        else:
            outputs.append(array)
    assert len(outputs) == n
    return outputs


def cpp(registered, rows):
    """grad_dump's outputs for each row of inputs: a list of doubles, or the error's message."""
    dump = os.environ.get("QUORVANT_GRAD_DUMP")
    if dump is None:
        pytest.skip("QUORVANT_GRAD_DUMP names the C++ functions' dump under ctest")
    lines = "".join(
        registered.name
        + "".join(f" {struct.unpack('<Q', struct.pack('<d', x))[0]:016x}" for x in row)
        + "\n"
        for row in rows
    )
    out = subprocess.run([dump], input=lines, capture_output=True, text=True, check=True).stdout
    results = []
    for line in out.splitlines():
        if line.startswith("error "):
            results.append(line[len("error ") :])
        else:
            results.append([struct.unpack("<d", bytes.fromhex(h)[::-1])[0] for h in line.split()])
    assert len(results) == len(rows)
    return results


@pytest.fixture(autouse=True)
def quiet():
    """Inputs of every magnitude overflow and divide by zero: the flags are not the subject."""
    with np.errstate(all="ignore"):
        yield


@pytest.fixture(scope="module", params=GRADS, ids=IDS)
def case(request):
    """A function, inputs of every magnitude on which it does not fail, and the C++ bits."""
    registered = request.param
    rng = np.random.default_rng(30)
    n = sum(width(p) for p in registered.params)
    rows = doubles(rng, (2000, n)).tolist()
    # Moderate inputs too, where the partials are finite and distinct, and the kinks of the
    # payoffs: a strike equal to the price.
    rows += rng.uniform(0.5, 2.0, (500, n)).tolist()
    rows += [[1.5] * n]
    want = cpp(registered, rows)
    kept = [k for k, w in enumerate(want) if not isinstance(w, str)]
    assert len(kept) > 1000
    columns = list(np.array([rows[k] for k in kept]).T.copy())
    expected = np.array([want[k] for k in kept]).T.copy()
    return registered, columns, expected


def agree(got, expected):
    for k, (g, e) in enumerate(zip(got, expected, strict=True)):
        assert same_bits(np.asarray(g, dtype=np.float64).reshape(np.shape(e)), e), f"output {k}"


def test_partials_have_the_bits_of_the_cpp_functions(case):
    registered, columns, expected = case
    result = function(registered).grad(*arguments(registered, columns))
    agree(flat(result, len(expected)), expected)


def test_the_value_has_the_bits_of_the_function(case):
    registered, columns, expected = case
    value = function(registered)(*arguments(registered, columns))
    got = value if isinstance(value, tuple) else (value,)
    agree(got, expected[: len(got)])


def test_the_scalar_path_has_the_same_bits(case):
    registered, columns, expected = case
    grad = function(registered).grad
    for k in range(0, len(columns[0]), 25):
        args = [
            a.tolist() if isinstance(a, np.ndarray) else a
            for a in arguments(registered, [c[k] for c in columns])
        ]
        agree(flat(grad(*args), len(expected)), expected[:, k])


def spaced(a):
    """a's elements, rows included, every other one of an array twice as large."""
    a = np.repeat(a, 2, axis=0)[::2]
    return np.repeat(a, 2, axis=-1)[..., ::2] if a.ndim > 1 else a


@pytest.mark.parametrize("layout", ["strided", "fortran", "broadcast", "out"])
def test_every_layout_has_the_same_bits(case, layout):
    registered, columns, expected = case
    grad = function(registered).grad
    n = len(columns[0]) // 2 * 2
    columns, expected = [c[:n] for c in columns], expected[:, :n]
    args = arguments(registered, columns)
    arrays = [k for k, a in enumerate(args) if isinstance(a, np.ndarray)]
    if layout == "strided":
        got = flat(
            grad(*(spaced(a) if k in arrays else a for k, a in enumerate(args))), len(expected)
        )
    elif layout == "fortran":
        shaped = [
            np.asfortranarray(a.reshape(2, -1, *a.shape[1:])) if k in arrays else a
            for k, a in enumerate(args)
        ]
        got = [g.reshape(-1) for g in flat(grad(*shaped), len(expected))]
    elif layout == "broadcast":
        # The first array as one column against a row of the others: the outer product's
        # diagonal is the call on the pairs.
        m = 64
        first = arrays[0]
        shaped = [
            (a[:m, None] if k == first else a[None, :m]) if k in arrays else a
            for k, a in enumerate(args)
        ]
        got = [np.diagonal(o) if o.ndim == 2 else o for o in flat(grad(*shaped), len(expected))]
        expected = expected[:, :m]
    else:
        value = grad(*args)
        out = tuple(np.empty_like(np.asarray(f)) for f in value if not isinstance(f, tuple))
        if len(out) < len(value):  # a pair: up and down of each field
            out = tuple(np.empty(n) for _ in range(len(expected)))
        result = grad(*args, out=out)
        assert all(r is o for r, o in zip(flat_fields(result), out, strict=True))
        got = flat(result, len(expected))
    agree(got, expected)


def flat_fields(result):
    """The arrays of a .grad result as its ufunc returns them, a pair's unpacked."""
    return [a for field in result for a in (field if isinstance(field, tuple) else (field,))]


@pytest.mark.parametrize("threads", [1, 4])
def test_threads_give_the_same_bits(case, threads):
    registered, columns, expected = case
    times = 60  # several slices of the pool, tens for those that call exp, log or pow
    tiled = [np.tile(c, times) for c in columns]
    previous = pyquorvant_ufunc.set_num_threads(threads)
    try:
        got = flat(function(registered).grad(*arguments(registered, tiled)), len(expected))
    finally:
        pyquorvant_ufunc.set_num_threads(previous)
    agree(got, np.tile(expected, times))


def wrap(make, a):
    """A library's object of an array argument; m as it is."""
    return make(a) if isinstance(a, np.ndarray) else a


# xarray's objects hold no rows of a sequence the functions take themselves (apply_ufunc does).
LIBRARY_CASES = [
    pytest.param(g, library, id=f"{i}-{library}")
    for g, i in zip(GRADS, IDS, strict=True)
    for library in ["pandas", "polars", "polars-expression", "dask", "xarray"]
    if library != "xarray" or all(p.kind != "sequence" for p in g.params)
]


@pytest.mark.parametrize(("case", "library"), LIBRARY_CASES, indirect=["case"])
def test_data_libraries_give_the_same_bits(case, library):
    registered, columns, expected = case
    grad = function(registered).grad
    args = arguments(registered, columns)
    rows = [isinstance(a, np.ndarray) and a.ndim == 2 for a in args]
    if library == "pandas":
        pd = pytest.importorskip("pandas")
        # A sequence's rows are a frame's, as the function takes them, beside numpy's columns:
        # pandas applies no ufunc to a frame and a Series together.
        shaped = (
            pd.DataFrame(a) if r else a if any(rows) else wrap(pd.Series, a)
            for a, r in zip(args, rows, strict=True)
        )
        result = grad(*shaped)
    elif library == "polars":
        pl = pytest.importorskip("polars")
        result = grad(*(wrap(pl.Series, a) for a in args))
    elif library == "polars-expression":
        pl = pytest.importorskip("polars")
        frame = pl.DataFrame({f"x{k}": a for k, a in enumerate(args) if isinstance(a, np.ndarray)})
        expression = grad(
            *(pl.col(f"x{k}") if isinstance(a, np.ndarray) else a for k, a in enumerate(args))
        )
        fields = frame.select(expression.alias("g")).unnest("g")
        result = [np.array(c.to_list(), dtype=np.float64) for c in fields.iter_columns()]
    elif library == "dask":
        da = pytest.importorskip("dask.array")
        result = grad(
            *(wrap(lambda a: da.from_array(a, chunks=(700, *a.shape[1:])), a) for a in args)
        )
    else:
        xr = pytest.importorskip("xarray")
        result = grad(*(wrap(lambda a: xr.DataArray(a, dims="x"), a) for a in args))
    agree(flat(result, len(expected)), expected)


@pytest.mark.parametrize("registered", GRADS, ids=IDS)
def test_a_named_tuple_of_the_function_s_parameters(registered):
    fn = function(registered)
    floats = [p.name for p in registered.params if p.kind != "int"]
    assert fn.grad.result._fields == ("value", *floats)
    assert inspect.signature(fn.grad) == inspect.signature(fn)
    assert fn.grad.__qualname__ == f"{registered.name}.grad"


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (
            lambda: pyquorvant_ufunc.equity.ownership_fraction.grad(1.0, np.array([1.0, 0.0])),
            "shares_outstanding must be > 0 (first at index (1,))",
        ),
        (
            lambda: pyquorvant_ufunc.equity.ddm_gordon_growth.grad(1.0, 0.05, [0.01, 0.07]),
            "g must be less than r (first at index (1,))",
        ),
        (
            lambda: pyquorvant_ufunc.rates.compound_discrete.grad(1.0, 0.05, 2**31, 1.0),
            None,
        ),
    ],
)
def test_checks_and_positions_are_the_function_s(call, message):
    with pytest.raises((ValueError, OverflowError)) as raised:
        call()
    if message is not None:
        assert str(raised.value) == message


def test_kink_and_zero_tangents():
    g = pyquorvant_ufunc.options.payoff_call.grad(100.0, 100.0)
    assert (g.value, g.ST, g.K) == (0.0, 0.0, 0.0)
    d = pyquorvant_ufunc.rates.compound_discrete.grad(1000.0, 0.05, 0, 2.0)
    assert (d.value, d.p0) == (1000.0, 1.0)
