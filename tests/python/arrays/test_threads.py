"""pyquorvant_ufunc from many threads at once: the loops run without the interpreter lock, and
every call, those that fail included, gives what the same call gives in a serial run."""

import concurrent.futures
import random
import sys
import threading

import numpy as np
import pytest
from catalog import SEQUENCE, falling
from oracle import (
    BY_NAME,
    FAILING,
    PAIRS,
    call_outcome,
    draw,
    is_error,
    same_outcome,
    tiled,
)


def calls():
    """Every function on arrays of 20,000 elements (rows: 2,000 of 10 values; random values
    drawn for a tenth of them, repeated), and for each checked function also a call that fails
    at an element of its own, or a short prices_prev."""
    made = []
    for i, pair in enumerate(PAIRS):
        rng = np.random.default_rng([31, i])
        shape = (200,) if pair.has(SEQUENCE) else (2_000,)
        made.append((pair, tiled(draw(pair, rng, shapes=shape, lengths=10), 10)))
        if pair.qualname in FAILING:
            at, value = FAILING[pair.qualname]
            args = tiled(draw(pair, rng, shapes=shape), 10)
            args[at][int(rng.integers(20_000))] = value
            made.append((pair, args))
        elif pair.fails:
            made.append((pair, tiled(draw(pair, rng, shapes=shape, lengths=[10, 9]), 10)))
    return made


@pytest.fixture
def switch_interval(request):
    """The interpreter's switch interval set to the test's parameter for the test."""
    interval = sys.getswitchinterval()
    sys.setswitchinterval(request.param)
    yield
    sys.setswitchinterval(interval)


# Threads switched as often as the interpreter can.
@pytest.mark.parametrize("switch_interval", [1e-6], indirect=True, ids=["switch-often"])
@pytest.mark.usefixtures("switch_interval")
def test_many_threads_at_once_give_the_serial_results():
    work = calls()
    serial = [call_outcome(pair, args) for pair, args in work]
    # One call fails for each function that can fail, and only that one.
    failed = [pair.qualname for (pair, _), s in zip(work, serial, strict=True) if is_error(s)]
    assert sorted(failed) == sorted(pair.qualname for pair in PAIRS if pair.fails)
    order = [i for i in range(len(work)) for _ in range(4)]
    random.Random(0).shuffle(order)
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(lambda i: (i, call_outcome(*work[i])), order))
    differing = sorted(
        {work[i][0].qualname for i, got in results if not same_outcome(serial[i], got)}
    )
    assert differing == []


# A thread that holds the lock keeps it for 30 s, unless it lets go itself.
@pytest.mark.parametrize("switch_interval", [30.0], indirect=True, ids=["switch-rarely"])
@pytest.mark.usefixtures("switch_interval")
@pytest.mark.parametrize(
    "name",
    [
        "rates.compound_continuous",
        "equity.ownership_fraction",
        "rates.compound_discrete",
        "equity.index_price_weighted",
        "options.payoff_binomial_call",
    ],
)
def test_the_loops_release_the_interpreter_lock(name):
    # The worker calls the ufunc again and again; this thread waits for it to start, and can
    # take the lock back only when the worker lets go of it, which without a switch it does
    # only inside numpy's loop. A loop that kept the lock would let this thread run only after
    # the worker's last call.
    pair = BY_NAME[name]
    shape = (10_000,) if pair.has(SEQUENCE) else (100_000,)
    args = [
        np.broadcast_to(np.asarray(value), shape + np.shape(value))
        for value in falling(pair.scalar)
    ]  # values that pass every check
    limit, done = 2_000, []
    started, stop = threading.Event(), threading.Event()

    def worker():
        started.set()
        count = 0
        with np.errstate(all="ignore"):
            while not stop.is_set() and count < limit:
                pair.fn(*args)
                count += 1
        done.append(count)

    thread = threading.Thread(target=worker)
    thread.start()
    started.wait()
    stop.set()
    thread.join()
    assert done[0] < limit
