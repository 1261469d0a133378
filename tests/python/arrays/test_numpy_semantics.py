"""pyquorvant_ufunc as a numpy user expects of numpy's own ufuncs: a failing element's position
from the inputs as passed (out= aliasing one of them included) at the cost of about one more
call; numpy's own errors and the caller's exceptions untouched, as the same object; an m never
wrapped by a cast the caller chose; warnings attributed to the caller's line; the ufuncs' loops
listed in types; and the NaN contract."""

import importlib
import math
import struct
import tracemalloc
import warnings

import numpy as np
import pytest
from catalog import FLOAT, INT, SEQUENCE, falling
from oracle import BY_NAME, IDS, PAIRS

from arrays.test_module import run
from pyquorvant_ufunc import equity, options, rates

OWNERSHIP = "shares_outstanding must be > 0"


# The position of the first failing element.


@pytest.mark.parametrize(
    ("owned", "outstanding", "index"),
    [
        pytest.param([0.0, 5.0, 5.0], [10.0, 10.0, -1.0], (2,), id="results-that-would-fail"),
        pytest.param([1.0, 1.0, 1.0, 1.0], [1.0, 2.0, 0.0, 0.0], (2,), id="two-failing"),
        pytest.param([[1.0, 1.0], [1.0, 1.0]], [[4.0, -1.0], [0.0, 8.0]], (0, 1), id="2-d"),
    ],
)
@pytest.mark.parametrize("order", ["C", "F"])
def test_out_aliasing_an_input_reports_the_element_of_the_inputs_as_passed(
    owned, outstanding, index, order
):
    # The loop overwrites the elements it has passed: 0 / 10 = 0 would itself fail the check.
    outstanding = np.array(outstanding, order=order)
    with pytest.raises(ValueError) as caught:
        equity.ownership_fraction(np.array(owned, order=order), outstanding, out=outstanding)
    assert caught.value.args == (f"{OWNERSHIP} (first at index {index})",)


def test_where_skips_failing_elements_and_counts_only_the_computed():
    outstanding = np.array([1.0, 0.0, 1.0, -1.0, 1.0, 0.0])
    where = np.array([True, False, True, True, True, True])
    with pytest.raises(ValueError) as caught:
        equity.ownership_fraction(1.0, outstanding, where=where, out=np.zeros(6))
    assert caught.value.args == (f"{OWNERSHIP} (first at index (3,))",)
    # A broadcast mask, and every failing element masked out: no error.
    grid = np.ones((3, 4))
    grid[2, 1], grid[0, 3] = 0.0, -2.0
    with pytest.raises(ValueError, match=r"\(first at index \(2, 1\)\)$"):
        equity.ownership_fraction(1.0, grid, where=[True, True, True, False], out=np.zeros((3, 4)))
    out = np.full((3, 4), 7.0)
    equity.ownership_fraction(1.0, grid, where=grid > 0, out=out)
    assert (out[grid <= 0] == 7.0).all()


@pytest.mark.parametrize("casting", ["no", "equiv", "safe", "same_kind", "unsafe"])
def test_the_position_holds_under_every_casting_rule(casting):
    outstanding = np.array([1.0, 2.0, 0.0, 3.0])
    with pytest.raises(ValueError, match=r"\(first at index \(2,\)\)$"):
        equity.ownership_fraction(np.ones(4), outstanding, casting=casting)


def peak_of(call) -> tuple[int, BaseException]:
    tracemalloc.start()
    try:
        call()
    except (ValueError, OverflowError) as err:
        error = err
    else:
        raise AssertionError("the call did not fail")
    finally:
        peak = tracemalloc.get_traced_memory()[1]
        tracemalloc.stop()
    return peak, error


def test_a_failing_broadcast_call_allocates_what_the_raw_ufunc_does():
    # The last row fails; the loops need no copy of the broadcast inputs to find it.
    p0, years, m = np.full((1000, 1), 1000.0), np.ones((1, 1000)), np.full((1000, 1), 12)
    m[-1] = 2**40
    raw, _ = peak_of(lambda: rates.compound_discrete.ufunc(p0, 0.05, m, years))
    published, error = peak_of(lambda: rates.compound_discrete(p0, 0.05, m, years))
    assert str(error) == "m = 1099511627776 does not fit in a 32-bit int (first at index (999, 0))"
    assert published <= 1.5 * raw


def test_a_failing_call_under_an_address_space_limit_raises_its_own_error():
    done = run("""
        import resource
        import numpy as np
        from pyquorvant_ufunc import rates
        p0, years, m = np.full((2000, 1), 1000.0), np.ones((1, 2000)), np.full((2000, 1), 12)
        m[-1] = 2**40
        # Room for the result (30.5 MiB) and little more: copies of the broadcast inputs
        # would not fit.
        with open("/proc/self/status") as status:
            size = next(int(line.split()[1]) for line in status if line.startswith("VmSize:"))
        resource.setrlimit(resource.RLIMIT_AS, ((size + 80 * 1024) * 1024,
                                                resource.getrlimit(resource.RLIMIT_AS)[1]))
        try:
            rates.compound_discrete(p0, 0.05, m, years)
        except OverflowError as err:
            print(err)
    """)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == (
        "m = 1099511627776 does not fit in a 32-bit int (first at index (1999, 0))"
    )


# numpy's own errors, and the caller's exceptions, propagate as they are.


def read_only(n):
    out = np.zeros(n)
    out.flags.writeable = False
    return out


FAILING = (np.ones(3), np.array([1.0, 0.0, 1.0]))


@pytest.mark.parametrize(
    "keywords",
    [
        pytest.param({"out": read_only(3)}, id="read-only-out"),
        pytest.param({"out": np.zeros(4)}, id="out-of-another-shape"),
        pytest.param(
            {"where": np.array([True, False]), "out": np.zeros(3)}, id="where-of-another-shape"
        ),
        pytest.param({"casting": "no", "out": np.zeros(3, np.float32)}, id="casting-no-out"),
        pytest.param({"signature": "ff->f", "casting": "no"}, id="no-such-loop"),
        pytest.param({"nonsense": 1}, id="unknown-keyword"),
    ],
)
def test_numpys_own_errors_are_numpys(keywords):
    with pytest.raises(Exception) as raw:
        equity.ownership_fraction.ufunc(*FAILING, **keywords)
    with pytest.raises(type(raw.value)) as published:
        equity.ownership_fraction(*FAILING, **keywords)
    assert str(published.value) == str(raw.value)
    assert OWNERSHIP not in str(published.value)


class Refusal(ValueError):
    """An exception whose constructor takes other arguments than a message."""

    def __init__(self, code, detail):
        super().__init__(f"refused {code}")
        self.code, self.detail = code, detail


class Refusing:
    calls = 0

    def __init__(self, exception):
        self.exception = exception

    def __float__(self):
        Refusing.calls += 1
        raise self.exception


@pytest.mark.parametrize(
    "exception",
    [
        pytest.param(Refusal(7, "no"), id="value-error-subclass"),
        pytest.param(ValueError(OWNERSHIP), id="value-error-with-a-checks-message"),
        pytest.param(OverflowError("m = 1 does not fit"), id="overflow-error"),
        pytest.param(KeyError("k"), id="key-error"),
    ],
)
@pytest.mark.parametrize("name", ["equity.ownership_fraction", "rates.compound_continuous"])
def test_an_exception_raised_in_a_callers_object_is_the_same_object(exception, name):
    pair = BY_NAME[name]
    args = [np.asarray(a) for a in falling(pair.scalar)]
    args[0] = np.array([float(args[0]), Refusing(exception)], dtype=object)
    args[1] = np.array([float(args[1]), 0.0 if name.startswith("equity") else 1.0])
    Refusing.calls = 0
    with pytest.raises(type(exception)) as caught:
        pair.fn(*args, casting="unsafe")
    assert caught.value is exception
    assert Refusing.calls == 1


# m is never wrapped by a cast the caller chose.


@pytest.mark.parametrize(
    "keywords",
    [
        pytest.param({"signature": (None, None, np.int64, None, None)}, id="signature-tuple"),
        pytest.param({"signature": "ddld->d"}, id="signature-string"),
        pytest.param({"signature": "ddld->d", "casting": "same_kind"}, id="same-kind"),
        pytest.param({"dtype": np.float64, "signature": "ddld->d"}, id="with-dtype"),
    ],
)
@pytest.mark.parametrize(
    ("m", "value", "index"),
    [
        pytest.param(
            np.array([12, 2**64 - 12], np.uint64), 2**64 - 12, (1,), id="uint64-would-wrap"
        ),
        pytest.param(np.array([[12], [2**63]], np.uint64), 2**63, (1, 0), id="uint64-2-d"),
        pytest.param(np.array(2**64 - 1, np.uint64), 2**64 - 1, None, id="0-d"),
    ],
)
def test_a_wide_m_is_named_whatever_loop_the_caller_chose(keywords, m, value, index):
    with pytest.raises(OverflowError) as caught:
        rates.compound_discrete(1000.0, 0.05, m, 1.0, **keywords)
    text = f"m = {value} does not fit in a 32-bit int"
    assert caught.value.args == ((f"{text} (first at index {index})" if index else text),)


def test_a_wide_m_masked_out_under_a_chosen_loop_is_not_computed():
    m = np.array([12, 2**64 - 12], np.uint64)
    out = np.full(2, -1.0)
    rates.compound_discrete(1000.0, 0.05, m, 1.0, signature="ddld->d", where=[True, False], out=out)
    assert out[0] == rates.compound_discrete(1000.0, 0.05, 12, 1.0)
    assert out[1] == -1.0


@pytest.mark.parametrize(
    ("m", "value", "index"),
    [
        pytest.param([12, 2**63], 2**63, (1,), id="beyond-int64"),
        pytest.param([12, -1, 2**64], 2**64, (2,), id="beyond-uint64"),
        pytest.param([[1, 2], [-(2**63) - 1, 3]], -(2**63) - 1, (1, 0), id="2-d-below-int64"),
    ],
)
def test_a_list_of_ints_numpy_cannot_hold_names_the_value(m, value, index):
    with pytest.raises(OverflowError) as caught:
        rates.compound_discrete(1000.0, 0.05, m, 1.0)
    assert caught.value.args == (
        f"m = {value} does not fit in a 32-bit int (first at index {index})",
    )


@pytest.mark.parametrize(
    ("p0", "m", "keywords"),
    [
        pytest.param(1000.0, [2**31, 1.5], {}, id="float-among-wide-ints"),
        pytest.param(1000.0, [[12, 2**63], [0.5, 1]], {}, id="float-among-wide-ints-2-d"),
        pytest.param(1000.0, [2.5, 2**70], {}, id="float-beside-an-int-beyond-64-bits"),
        pytest.param(1000.0, -(2**31) - 1, {"out": np.zeros((), np.int64)}, id="refused-out"),
        pytest.param(1 + 2j, [12, 2**63], {}, id="refused-other-input"),
    ],
)
def test_numpys_refusal_of_another_cast_stays_numpys(p0, m, keywords):
    # Found by the atheris harness: only the refused cast of m itself, for a list of ints alone,
    # is replaced by the value out of range.
    with pytest.raises(TypeError, match="compound_discrete"):
        rates.compound_discrete(p0, 0.05, m, 1.0, **keywords)


# Warnings point at the caller's line, as numpy's own ufuncs' do.

WARNING_CALLS = [
    pytest.param(
        lambda: rates.compound_continuous(np.array([1.0]), 1000.0, 1.0),
        RuntimeWarning,
        id="overflow",
    ),
    pytest.param(
        lambda: equity.return_simple(np.array([1.0]), 5e-324),
        RuntimeWarning,
        id="overflow-of-a-fallible-function",
    ),
    pytest.param(
        lambda: options.hedge_ratio_binomial(np.array([1.0]), 1.0, 2.0, 2.0),
        RuntimeWarning,
        id="invalid",
    ),
    pytest.param(
        lambda: equity.market_cap(np.ones(2), 1.0, where=[True, False]),
        UserWarning,
        id="where-without-out",
    ),
    pytest.param(
        lambda: equity.ownership_fraction(np.ones(2), 1.0, where=[True, False]),
        UserWarning,
        id="where-without-out-fallible",
    ),
]


@pytest.mark.parametrize(("call", "category"), WARNING_CALLS)
def test_a_warning_is_attributed_to_the_callers_line(call, category):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        call()
    assert [(w.category, w.filename) for w in caught] == [(category, __file__)]
    assert caught[0].lineno == call.__code__.co_firstlineno


@pytest.mark.parametrize(("call", "category"), WARNING_CALLS)
def test_a_filter_by_the_callers_module_catches_the_warning(call, category):
    with warnings.catch_warnings():
        warnings.filterwarnings("error", category=category, module=__name__)
        with pytest.raises(category):
            call()


# The ufuncs describe themselves as numpy's own do.

CODES = {FLOAT: "d", SEQUENCE: "d"}
RESULTS = {"float": "d", "bool": "?", "tuple[float, float]": "dd"}


@pytest.mark.parametrize("pair", PAIRS, ids=IDS)
def test_the_loops_are_listed_in_types(pair):
    ufunc = pair.ufunc
    want = [
        "".join(CODES.get(k, code) for k in pair.kinds()) + "->" + RESULTS[pair.result]
        for code in (["l", "L"] if pair.has(INT) else ["d"])
    ]
    assert ufunc.types == want
    assert ufunc.ntypes == len(want)
    assert (ufunc.__module__, ufunc.__qualname__) == ("pyquorvant_ufunc._ufuncs", ufunc.__name__)
    assert getattr(importlib.import_module(ufunc.__module__), ufunc.__qualname__) is ufunc


@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda: equity.market_cap.ufunc(np.array(["a"]), 1.0), id="strings"),
        pytest.param(
            lambda: equity.market_cap.ufunc(1.0, 2.0, signature="ff->f"), id="float32-loop"
        ),
        pytest.param(
            lambda: rates.compound_discrete.ufunc(1.0, 0.05, 12, 1.0, signature="ddid->d"),
            id="int32-m-loop",
        ),
    ],
)
def test_a_loop_that_is_not_there_is_numpys_error(call):
    # The listed loops are never taken for numpy's legacy loops, which these ufuncs do not have.
    with pytest.raises(TypeError):
        call()


def test_the_methods_of_a_binary_ufunc_use_its_loop():
    ufunc = equity.market_cap.ufunc
    values = np.array([2.0, 3.0, 5.0])
    assert ufunc.reduce(values) == 30.0
    assert (ufunc.accumulate(values) == [2.0, 6.0, 30.0]).all()
    assert (ufunc.outer(values, values) == np.multiply.outer(values, values)).all()
    at = values.copy()
    ufunc.at(at, [0, 0], 2.0)
    assert (at == [8.0, 3.0, 5.0]).all()


# Importing without numpy: the advice only where numpy is missing.


def test_a_broken_numpy_is_reported_as_it_is(tmp_path):
    (tmp_path / "numpy").mkdir()
    (tmp_path / "numpy" / "__init__.py").write_text(
        'raise ImportError("numpy: a C extension failed to load")\n'
    )
    done = run(f"""
        import sys
        sys.path.insert(0, {str(tmp_path)!r})
        try:
            import pyquorvant_ufunc
        except ImportError as err:
            print(err)
    """)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "numpy: a C extension failed to load"


# The NaN contract: a NaN result is a NaN on every path, and where one NaN flows through a
# formula alone, its sign and payload are those of the scalar call on every layout.


def bits(value) -> int:
    return struct.unpack("<Q", struct.pack("<d", float(value)))[0]


QUIET_NANS = [
    struct.unpack("<d", struct.pack("<Q", b))[0]
    for b in (0x7FF8000000000000, 0xFFF8000000000000, 0x7FF8000000012345, 0xFFFC00000000ABCD)
]
ELEMENTWISE = [pair for pair in PAIRS if not pair.has(SEQUENCE)]


@pytest.mark.parametrize("pair", ELEMENTWISE, ids=[p.qualname for p in ELEMENTWISE])
def test_one_nan_argument_flows_through_with_the_scalar_calls_bits(pair):
    for at, kind in enumerate(pair.kinds()):
        if kind != FLOAT:
            continue
        for nan in QUIET_NANS:
            args = falling(pair.scalar)
            args[at] = nan
            try:
                want = pair.scalar.fn(*args)
            except ValueError:
                continue  # a check refuses the NaN before any arithmetic
            wants = want if isinstance(want, tuple) else (want,)
            for layout in (np.asarray, lambda a: np.full(1, a), lambda a: np.full(8, a)):
                got = pair.fn(*[layout(a) for a in args])
                gots = got if isinstance(got, tuple) else (got,)
                for w, g in zip(wants, gots, strict=True):
                    for element in np.ravel(g):
                        if isinstance(w, bool):
                            assert bool(element) is w
                        elif math.isnan(w):
                            assert bits(element) == bits(w), (at, hex(bits(nan)))
                        else:
                            assert bits(element) == bits(w)


ROWS = [pair for pair in PAIRS if pair.has(SEQUENCE)]
# The row functions' arguments whose one NaN the steps turn into NaNs of both signs and add: the
# rate of the discount factors pow(1 + r, k), k = 1, 2, ..., to which the C library gives the
# positive NaN for a negative NaN base and an odd k.
MEETS_ITSELF = {("equity.ddm_multi_period", "r"), ("equity.ddm_infinite", "r")}
LAYOUTS = (1, 3, 4, 5, 8)  # a tail alone, one group of four, a group and a tail, two groups


def spots(pair):
    """Where a NaN can go: (argument, None) for a double, (argument, i) for a row's element i."""
    for at, kind in enumerate(pair.kinds()):
        if kind == FLOAT:
            yield at, None
        elif kind == SEQUENCE:
            yield from ((at, i) for i in range(len(falling(pair.scalar)[at])))


def with_nans(pair, placed):
    args = falling(pair.scalar)
    for (at, i), nan in placed:
        if i is None:
            args[at] = nan
        else:
            args[at] = [*args[at][:i], nan, *args[at][i + 1 :]]
    return args


def array_results(pair, args, n):
    """Each element of pair.fn over n copies of args (rows along the last axis)."""
    got = pair.fn(*[np.array([a] * n) if isinstance(a, list) else np.full(n, a) for a in args])
    gots = got if isinstance(got, tuple) else (got,)
    return [list(np.ravel(g)) for g in gots]


def scalar_results(pair, args):
    want = pair.scalar.fn(*args)
    return list(want) if isinstance(want, tuple) else [want]


@pytest.mark.parametrize("pair", ROWS, ids=[p.qualname for p in ROWS])
def test_one_nan_of_a_row_function_flows_through_with_the_scalar_calls_bits(pair):
    names = pair.names()
    for spot in spots(pair):
        if (pair.qualname, names[spot[0]]) in MEETS_ITSELF:
            continue
        for nan in QUIET_NANS:
            args = with_nans(pair, [(spot, nan)])
            try:
                wants = scalar_results(pair, args)
            except ValueError:
                continue
            for n in LAYOUTS:
                for want, got in zip(wants, array_results(pair, args, n), strict=True):
                    assert {bits(g) for g in got} == {bits(want)}, (spot, hex(bits(nan)), n)


def meetings(pair):
    """NaN arguments that meet in one operation: each two spots with NaNs of either sign, and
    each argument of MEETS_ITSELF with a NaN of each sign alone."""
    names = pair.names()
    places = list(spots(pair))
    for a, first in enumerate(places):
        for second in places[a + 1 :]:
            yield [(first, QUIET_NANS[2]), (second, QUIET_NANS[3])]
            yield [(first, QUIET_NANS[3]), (second, QUIET_NANS[2])]
        if (pair.qualname, names[first[0]]) in MEETS_ITSELF:
            yield from ([(first, nan)] for nan in QUIET_NANS)


@pytest.mark.parametrize("pair", PAIRS, ids=IDS)
def test_where_two_nans_meet_every_path_gives_a_nan(pair):
    # Which of the two an addition or multiplication keeps is the compiler's choice of operand
    # order in each build, so only a NaN is promised.
    for placed in meetings(pair):
        args = with_nans(pair, placed)
        try:
            wants = scalar_results(pair, args)
        except ValueError:
            continue
        for n in LAYOUTS:
            for want, got in zip(wants, array_results(pair, args, n), strict=True):
                if isinstance(want, bool) or not math.isnan(want):
                    assert {bits(g) for g in got} == {bits(want)}, (placed, n)
                else:
                    assert all(math.isnan(g) for g in got), (placed, n)
