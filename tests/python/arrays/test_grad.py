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


def function(registered):
    return getattr(getattr(pyquorvant_ufunc, registered.submodule), registered.name)


def floats(registered):
    return [p for p in registered.params if p.kind == "float"]


def arguments(registered, columns):
    """The function's arguments: the float columns in order, m where it goes."""
    given = iter(columns)
    return [M if p.kind == "int" else next(given) for p in registered.params]


def flat(result, n):
    """The outputs of a .grad result as n arrays (a pair's up then down of each field)."""
    outputs = []
    for field in result:
        outputs.extend(field if isinstance(field, tuple) else (field,))
    assert len(outputs) == n
    return [np.asarray(o, dtype=np.float64) for o in outputs]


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
    n = len(floats(registered))
    rows = doubles(rng, (2000, n)).tolist()
    # Moderate inputs too, where the partials are finite and distinct, and the kinks of the
    # payoffs: a strike equal to the price.
    rows += rng.uniform(0.5, 2.0, (500, n)).tolist()
    rows += [[1.5] * n]
    want = cpp(registered, rows)
    kept = [k for k, w in enumerate(want) if not isinstance(w, str)]
    assert len(kept) > 1000
    columns = np.array([rows[k] for k in kept]).T.copy()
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
    for k in range(0, columns.shape[1], 25):
        result = grad(*arguments(registered, [float(c) for c in columns[:, k]]))
        agree(flat(result, len(expected)), expected[:, k : k + 1])


@pytest.mark.parametrize("layout", ["strided", "fortran", "broadcast", "out"])
def test_every_layout_has_the_same_bits(case, layout):
    registered, columns, expected = case
    grad = function(registered).grad
    n = columns.shape[1] // 2 * 2
    columns, expected = columns[:, :n], expected[:, :n]
    if layout == "strided":
        spaced = np.repeat(columns, 2, axis=1)
        got = flat(grad(*arguments(registered, spaced[:, ::2])), len(expected))
    elif layout == "fortran":
        shaped = [np.asfortranarray(c.reshape(2, -1)) for c in columns]
        got = [g.reshape(-1) for g in flat(grad(*arguments(registered, shaped)), len(expected))]
    elif layout == "broadcast":
        # The first input as one column against a row of the others: the outer product's
        # diagonal is the call on the pairs.
        m = 64
        shaped = [columns[0][:m, None]] + [c[None, :m] for c in columns[1:]]
        outs = flat(grad(*arguments(registered, shaped)), len(expected))
        got = [np.diagonal(o) for o in outs]
        expected = expected[:, :m]
    else:
        out = tuple(np.empty(n) for _ in range(len(expected)))
        result = grad(*arguments(registered, columns), out=out)
        got = flat(result, len(expected))
        assert all(g is o for g, o in zip(got, out, strict=True))
    agree(got, expected)


@pytest.mark.parametrize("threads", [1, 4])
def test_threads_give_the_same_bits(case, threads):
    registered, columns, expected = case
    times = 60  # several slices of the pool, tens for those that call exp, log or pow
    tiled = np.tile(columns, times)
    previous = pyquorvant_ufunc.set_num_threads(threads)
    try:
        got = flat(function(registered).grad(*arguments(registered, tiled)), len(expected))
    finally:
        pyquorvant_ufunc.set_num_threads(previous)
    agree(got, np.tile(expected, times))


@pytest.mark.parametrize("library", ["pandas", "polars", "polars-expression", "dask", "xarray"])
def test_data_libraries_give_the_same_bits(case, library):
    registered, columns, expected = case
    grad = function(registered).grad
    if library == "pandas":
        pd = pytest.importorskip("pandas")
        result = grad(*arguments(registered, [pd.Series(c) for c in columns]))
        got = flat(result, len(expected))
    elif library == "polars":
        pl = pytest.importorskip("polars")
        result = grad(*arguments(registered, [pl.Series(c) for c in columns]))
        got = flat(result, len(expected))
    elif library == "polars-expression":
        pl = pytest.importorskip("polars")
        frame = pl.DataFrame({f"x{k}": c for k, c in enumerate(columns)})
        expression = grad(*arguments(registered, [pl.col(f"x{k}") for k in range(len(columns))]))
        got = [c.to_numpy() for c in frame.select(expression.alias("g")).unnest("g")]
    elif library == "dask":
        da = pytest.importorskip("dask.array")
        result = grad(*arguments(registered, [da.from_array(c, chunks=700) for c in columns]))
        got = flat(result, len(expected))
    else:
        xr = pytest.importorskip("xarray")
        result = grad(*arguments(registered, [xr.DataArray(c, dims="x") for c in columns]))
        got = flat(result, len(expected))
    agree(got, expected)


@pytest.mark.parametrize("registered", GRADS, ids=IDS)
def test_a_named_tuple_of_the_function_s_parameters(registered):
    fn = function(registered)
    assert fn.grad.result._fields == ("value", *(p.name for p in floats(registered)))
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
