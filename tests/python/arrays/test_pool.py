"""The loops' thread pool: a large call cut into slices run on several threads gives the serial
call's results to the bit, its warnings and its first failure, whatever the layout of its
operands; QUORVANT_NUM_THREADS and set_num_threads choose the threads, refusing what is not a
number of threads."""

import concurrent.futures
import os
import re
import subprocess
import sys
import textwrap
import warnings

import numpy as np
import pytest
from catalog import INT, SEQUENCE
from numpy.lib.stride_tricks import as_strided
from oracle import (
    BY_NAME,
    FAILING,
    IDS,
    PAIRS,
    call_outcome,
    draw,
    same_array,
    same_outcome,
    tiled,
)

import pyquorvant_ufunc
from arrays.test_kernels import LIBM_FUNCTIONS, ROW_FUNCTIONS
from pyquorvant_ufunc import _ufuncs, equity, options, rates

N = 270_000  # elements, or elements times the row length: four slices of the pool at least
UNWRITTEN = -1.2345e-300  # what out= holds where no result was written: none of the results


@pytest.fixture
def threads():
    """set_num_threads for the test, the setting before it put back after."""
    previous = pyquorvant_ufunc.get_num_threads()
    yield pyquorvant_ufunc.set_num_threads
    pyquorvant_ufunc.set_num_threads(previous)


def at_threads(set_threads, k, call):
    previous = set_threads(k)
    try:
        return call()
    finally:
        set_threads(previous)


def large_arguments(pair, seed):
    """N elements of each function's arguments, rows of 10 values for the sequences: a
    hundredth drawn (mending the elements that would fail is a Python loop), repeated."""
    rng = np.random.default_rng([47, seed])
    shape = (N // 1000,) if pair.has(SEQUENCE) else (N // 100,)
    return tiled(draw(pair, rng, shapes=shape, lengths=10), 100)


@pytest.mark.parametrize("index", range(len(PAIRS)), ids=IDS)
def test_every_function_gives_the_serial_bits_on_2_and_4_threads(threads, index):
    pair = PAIRS[index]
    args = large_arguments(pair, index)
    serial = at_threads(threads, 1, lambda: call_outcome(pair, args))
    pooled = {k: at_threads(threads, k, lambda k=k: call_outcome(pair, args)) for k in (2, 4)}
    # The slices put other elements into groups of lanes than the serial call, so a NaN made
    # from two NaNs may differ in sign and payload (not promised): a build at -O1 orders them so.
    assert [k for k, got in pooled.items() if not same_outcome(serial, got, any_nan=True)] == []


@pytest.mark.parametrize(
    "positions",
    [[N * 3 // 10, N * 6 // 10, N * 9 // 10], [7, N * 55 // 100, N - 1]],
    ids=["in-three-late-slices", "in-the-first-slice-and-later"],
)
@pytest.mark.parametrize("name", FAILING)
def test_the_first_failure_in_serial_order_is_reported(threads, name, positions):
    pair = BY_NAME[name]
    at, value = FAILING[name]
    error = OverflowError if pair.has(INT) else ValueError
    args = large_arguments(pair, 1)
    for position in reversed(positions):  # the last written first: order must not matter
        args[at][position] = value
    serial = at_threads(threads, 1, lambda: call_outcome(pair, args))
    assert serial[0] is error
    assert f"(first at index ({positions[0]},))" in serial[1][0]
    for k in (2, 4):
        out = np.full(N, UNWRITTEN)
        pooled = at_threads(threads, k, lambda out=out: call_outcome(pair, args, out=out))
        assert pooled == serial
        # The slice after the first failing one ran on its own thread: out= holds its first
        # result, which the serial call never reaches, as the arrays guide says it may.
        assert out[N // 2] != UNWRITTEN


def test_the_failing_position_is_that_of_the_inputs_as_passed(threads):
    shares = np.ones((450, 600))
    shares[400, 17] = 0.0
    shares[120, 599] = -1.0
    message = "shares_outstanding must be > 0 (first at index (120, 599))"
    for k in (1, 4):
        for layout in (shares, np.asfortranarray(shares)):
            with pytest.raises(ValueError, match=re.escape(message)):
                at_threads(threads, k, lambda layout=layout: equity.ownership_fraction(1.0, layout))


def late(values, bad):
    """N copies of values[0] with bad at the last element, in the last slice."""
    column = np.full(N, values)
    column[-1] = bad
    return column


# Calls whose only floating-point flag is raised by their last element.
FLAGGED = [
    pytest.param(
        lambda: rates.compound_continuous(100.0, late(0.05, 1000.0), 1.0), "overflow", id="overflow"
    ),
    pytest.param(
        lambda: equity.return_simple(late(1.0, 1e300), 1e-300),
        "overflow",
        id="overflow-of-a-fallible-function",
    ),
    pytest.param(
        lambda: options.hedge_ratio_binomial(late(2.0, 1.0), 1.0, late(3.0, 2.0), 2.0),
        "invalid",
        id="invalid",
    ),
]


@pytest.mark.parametrize(("call", "flag"), FLAGGED)
def test_a_flag_raised_in_a_late_slice_reaches_the_caller(threads, call, flag):
    for k in (1, 2, 4):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            at_threads(threads, k, call)
        assert [(w.category, flag in str(w.message)) for w in caught] == [(RuntimeWarning, True)]
        with np.errstate(all="raise"), pytest.raises(FloatingPointError, match=flag):
            at_threads(threads, k, call)


def test_no_flag_of_a_worker_outlives_its_call(threads):
    overflowing = FLAGGED[0].values[0]
    with np.errstate(all="ignore"):
        at_threads(threads, 4, overflowing)
    with np.errstate(all="raise"):
        at_threads(threads, 4, lambda: rates.compound_continuous(100.0, np.full(N, 0.05), 1.0))


def layouts():
    rng = np.random.default_rng(5)
    r = rng.uniform(-0.1, 0.1, 3 * N)
    t = rng.uniform(0.0, 30.0, 3 * N)
    square = rng.uniform(-0.1, 0.1, (400, 400))
    mask = rng.random(N) < 0.5
    return [
        pytest.param(lambda: rates.compound_continuous(100.0, r[::3], t[1::3]), id="strided"),
        pytest.param(lambda: rates.compound_continuous(100.0, square.T, 2.0), id="transposed"),
        pytest.param(
            lambda: rates.compound_continuous(
                100.0, r[:N], t[:N], where=mask, out=np.full(N, -1.0)
            ),
            id="where",
        ),
        pytest.param(
            lambda: rates.compound_continuous(r[:N].copy(), r[N : 2 * N], t[:N], out=None),
            id="fresh-out",
        ),
        pytest.param(
            lambda: rates.compound_continuous(a := r[:N] + 100.0, 0.05, t[:N], out=a),
            id="out-is-an-input",
        ),
        pytest.param(
            lambda: rates.compound_continuous(
                100.0, (a := r[: N + 1].copy())[1:], a[:-1], out=a[:-1]
            ),
            id="out-overlaps-an-input",
        ),
        pytest.param(
            lambda: rates.compound_continuous(
                100.0,
                r[:N],
                1.0,
                out=as_strided(np.zeros(1), shape=(N,), strides=(0,), writeable=True),
            ),
            id="out-of-one-element",
        ),
        pytest.param(
            lambda: rates.compound_continuous(100.0, r[:N].astype(np.float32), 1.0),
            id="cast-in-numpys-buffers",
        ),
        pytest.param(lambda: rates.compound_discrete(100.0, r[:N], 12, t[:N]), id="with-m"),
    ]


@pytest.mark.parametrize("call", layouts())
def test_each_layout_of_the_operands_gives_the_serial_bits(threads, call):
    serial = at_threads(threads, 1, call)
    for k in (2, 4):
        assert same_array(serial, at_threads(threads, k, call))


def test_the_setter_returns_the_last_setting_and_the_getter_reads_it(threads):
    before = pyquorvant_ufunc.get_num_threads()
    assert threads(3) == before
    assert pyquorvant_ufunc.get_num_threads() == 3
    assert threads(1) == 3


@pytest.mark.parametrize(
    ("value", "error", "message"),
    [
        (0, ValueError, "from 1 to 256, not 0"),
        (-2, ValueError, "from 1 to 256, not -2"),
        (257, ValueError, "from 1 to 256, not 257"),
        (2**70, ValueError, "from 1 to 256, not 1180591620717411303424"),
        (2.0, TypeError, "must be an int, not float"),
        (True, TypeError, "must be an int, not bool"),
        ("4", TypeError, "must be an int, not str"),
    ],
)
def test_the_setter_refuses_what_is_not_a_number_of_threads(threads, value, error, message):
    before = pyquorvant_ufunc.get_num_threads()
    with pytest.raises(error, match=message):
        threads(value)
    assert pyquorvant_ufunc.get_num_threads() == before


def test_the_most_threads_the_module_reports_are_those_the_setter_takes_and_its_doc_gives(threads):
    most = _ufuncs.max_threads
    threads(most)
    assert pyquorvant_ufunc.get_num_threads() == most
    with pytest.raises(ValueError, match=f"from 1 to {most}, not {most + 1}$"):
        threads(most + 1)
    assert f"from 1 to {most};" in pyquorvant_ufunc.set_num_threads.__doc__


def run_python(code, timeout=120, **env):
    """code run by a fresh interpreter; a hang is subprocess.TimeoutExpired, a failure."""
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        env={**os.environ, **env},
        check=False,
        timeout=timeout,
    )


@pytest.mark.parametrize(
    ("value", "threads_read"), [("", 1), ("1", 1), ("3", 3), ("256", 256), (" 4", 4), ("+4", 4)]
)
def test_the_environment_variable_sets_the_threads_at_import(value, threads_read):
    done = run_python(
        "import pyquorvant_ufunc; print(pyquorvant_ufunc.get_num_threads())",
        QUORVANT_NUM_THREADS=value,
    )
    assert (done.returncode, done.stdout) == (0, f"{threads_read}\n"), done.stderr


@pytest.mark.parametrize("value", ["0", "-1", "257", "four", "2.5", "4 ", "99999999999999999999"])
def test_the_environment_variable_refuses_what_is_not_a_number_of_threads(value):
    done = run_python("import pyquorvant_ufunc", QUORVANT_NUM_THREADS=value)
    assert done.returncode == 1
    assert (
        f"ValueError: QUORVANT_NUM_THREADS must be a whole number of threads from 1 to 256, "
        f"not '{value}'"
    ) in done.stderr


def test_concurrent_callers_each_get_their_serial_outcome(threads):
    work = []
    for name, (at, value) in FAILING.items():
        pair = BY_NAME[name]
        args = large_arguments(pair, 2)
        work.append((pair, list(args)))
        failing = [a.copy() for a in args]
        failing[at][N // 2 + 7 * len(work)] = value
        work.append((pair, failing))
    rows = next(pair for pair in PAIRS if pair.has(SEQUENCE))
    for pair in (BY_NAME["rates.compound_continuous"], rows):
        work.append((pair, large_arguments(pair, 3)))
    serial = at_threads(threads, 1, lambda: [call_outcome(p, a) for p, a in work])
    threads(4)
    order = [i for i in range(len(work)) for _ in range(2)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        got = list(pool.map(lambda i: (i, call_outcome(*work[i])), order))
    assert [i for i, g in got if not same_outcome(serial[i], g, any_nan=True)] == []


def test_a_forked_child_runs_pooled_calls_of_its_own():
    done = run_python("""
        import os, warnings
        import numpy as np
        import pyquorvant_ufunc
        from pyquorvant_ufunc import rates
        r = np.linspace(-0.1, 0.1, 200_000)
        pyquorvant_ufunc.set_num_threads(1)
        serial = rates.compound_continuous(100.0, r, 2.0)
        pyquorvant_ufunc.set_num_threads(4)
        assert rates.compound_continuous(100.0, r, 2.0).tobytes() == serial.tobytes()
        warnings.simplefilter("ignore", DeprecationWarning)  # fork of a process with threads
        pid = os.fork()
        if pid == 0:
            same = rates.compound_continuous(100.0, r, 2.0).tobytes() == serial.tobytes()
            os._exit(0 if same else 3)
        _, status = os.waitpid(pid, 0)
        print(os.waitstatus_to_exitcode(status))
    """)
    assert (done.returncode, done.stdout) == (0, "0\n"), done.stderr


def test_forks_complete_while_calls_fail_on_other_threads():
    # A failing call raises its error with the interpreter lock, which the forking thread holds
    # while the pool's fork handler waits for the call to end: the call must have let go of the
    # pool by then. Two threads, so that one fails in a pooled call and the other serially
    # beside it; each child's own pool fails as the parent's does.
    done = run_python(
        """
        import os, threading, warnings
        import numpy as np
        import pyquorvant_ufunc
        from pyquorvant_ufunc import rates
        pyquorvant_ufunc.set_num_threads(6)
        m = np.full(200_000, 12)
        m[-1] = 2**40
        expected = f"(first at index ({m.size - 1},))"
        stop = threading.Event()
        def fail_until_stopped():
            while not stop.is_set():
                try:
                    rates.compound_discrete(1.0, 0.05, m, 2.0)
                except OverflowError as error:
                    assert expected in str(error), error
        failing = [threading.Thread(target=fail_until_stopped) for _ in range(2)]
        for thread in failing:
            thread.start()
        warnings.simplefilter("ignore", DeprecationWarning)  # fork of a process with threads
        codes = []
        for _ in range(100):
            pid = os.fork()
            if pid == 0:
                try:
                    rates.compound_discrete(1.0, 0.05, m, 2.0)
                except OverflowError as error:
                    os._exit(0 if expected in str(error) else 3)
                os._exit(4)
            codes.append(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
        stop.set()
        for thread in failing:
            thread.join()
        print(sorted(set(codes)))
        """,
        timeout=60,
    )
    assert (done.returncode, done.stdout) == (0, "[0]\n"), done.stderr


@pytest.mark.skipif(
    "ASAN_OPTIONS" in os.environ,
    reason="AddressSanitizer stops at its own stack check when pthread_exit unwinds the frames",
)
@pytest.mark.parametrize("k", [1, 6])
def test_the_interpreter_exits_cleanly_while_calls_fail_on_daemon_threads(k):
    # A thread that takes the interpreter lock once the interpreter is finalizing is ended by
    # pthread_exit, whose unwinding must pass through the failing loop's frames: the exit status
    # is the interpreter's own, never an abort.
    done = run_python(
        f"""
        import threading, time
        import numpy as np
        import pyquorvant_ufunc
        from pyquorvant_ufunc import rates
        pyquorvant_ufunc.set_num_threads({k})
        m = np.full(200_000, 12)
        m[-1] = 2**40
        def fail_forever():
            while True:
                try:
                    rates.compound_discrete(1.0, 0.05, m, 2.0)
                except OverflowError:
                    pass
        for _ in range(4):
            threading.Thread(target=fail_forever, daemon=True).start()
        time.sleep(0.2)
        """,
        timeout=60,
    )
    assert (done.returncode, done.stderr) == (0, "")


def test_the_smaller_slices_are_those_of_the_functions_that_call_exp_log_or_pow():
    least = _ufuncs.slice_elements
    calls_libm = {qualname.split(".")[1] for qualname in LIBM_FUNCTIONS + ROW_FUNCTIONS}
    assert sorted(least) == sorted(pair.ufunc.__name__ for pair in PAIRS)
    assert {name for name, elements in least.items() if elements < max(least.values())} == (
        calls_libm
    )
    doc = pyquorvant_ufunc.set_num_threads.__doc__
    assert f"{max(least.values()):,} elements, or {min(least.values()):,}" in doc
    assert all(name in doc for name in calls_libm)


@pytest.mark.parametrize("name", ["equity.ownership_fraction", "rates.compound_discrete"])
def test_a_call_is_cut_where_it_holds_the_work_of_two_slices(threads, name):
    # Seen through out=: the first element fails, so that only a second slice, run on a thread
    # of its own, writes the last element.
    pair = BY_NAME[name]
    at, value = FAILING[name]
    least = _ufuncs.slice_elements[pair.ufunc.__name__]
    threads(2)
    for n, cut in ((2 * least, True), (2 * least - 1, False)):
        args = [a[:n] for a in large_arguments(pair, 4)]
        args[at][0] = value
        out = np.full(n, UNWRITTEN)
        assert call_outcome(pair, args, out=out)[0] is (
            OverflowError if pair.has(INT) else ValueError
        )
        assert bool(out[-1] != UNWRITTEN) is cut, n
