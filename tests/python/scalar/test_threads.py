"""Every function called from a pool of 16 threads, all functions mixed and the interpreter
switching threads as often as it can, gives call for call what a serial loop gives, to the bit:
no call leaves anything behind that another call could see."""

import concurrent.futures
import math
import random
import sys
from array import array

import numpy as np
import pytest
from catalog import FUNCTIONS, INT, SEQUENCE, outcome, same_outcome

SPECIAL = (
    math.nan,
    -math.nan,
    math.inf,
    -math.inf,
    -0.0,
    0.0,
    5e-324,
    1.7976931348623157e308,
    709.8,
    -745.2,
)


def float32(xs):
    with np.errstate(over="ignore"):  # the largest doubles become infinities, as intended
        return np.array(xs, dtype=np.float32)


# The same sequence object is read by many threads at once, through each path the conversion
# has: an exact list or tuple, a buffer of doubles, and item by item.
SEQUENCE_KINDS = (
    list,
    tuple,
    lambda xs: np.array(xs, dtype=np.float64),
    lambda xs: array("d", xs),
    float32,
    range,
)


# Drawn again and again, so that one argument recurs beside different others: a result that
# depended on what the same thread computed before would then differ between runs.
ORDINARY = (0.05, 0.5, 1.25, 2.0, 3.0, 7.5, 12.0, -1.5)


def draw(rng):
    u = rng.random()
    if u < 0.2:
        return rng.choice(SPECIAL)
    return rng.choice(ORDINARY) if u < 0.7 else rng.uniform(-3.0, 12.0)


def rows(function, count):
    """Arguments that trip the checks and the length check now and then, and carry NaN,
    infinities and -0.0 often."""
    rng = random.Random(function.qualname)
    made = []
    for _ in range(count):
        row = []
        for kind in function.kinds():
            if kind == SEQUENCE:
                make = rng.choice(SEQUENCE_KINDS)
                length = rng.randrange(6)
                row.append(
                    range(length) if make is range else make([draw(rng) for _ in range(length)])
                )
            elif kind == INT:
                row.append(rng.choice((0, 1, 12, 365, -1, 2**31 - 1)))
            else:
                row.append(draw(rng))
        made.append(tuple(row))
    return made


@pytest.fixture
def switch_often():
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(interval)


@pytest.mark.usefixtures("switch_often")
def test_thread_pool_over_every_function_gives_the_serial_results():
    calls = [(function, row) for function in FUNCTIONS for row in rows(function, 48)]
    serial = [outcome(function.fn, row) for function, row in calls]
    order = [i for i in range(len(calls)) for _ in range(8)]
    random.Random(0).shuffle(order)

    def call(i):
        function, row = calls[i]
        return i, outcome(function.fn, row)

    with concurrent.futures.ThreadPoolExecutor(max_workers=16) as pool:
        results = list(pool.map(call, order))
    differing = sorted(
        {calls[i][0].qualname for i, got in results if not same_outcome(serial[i], got)}
    )
    assert differing == []
    assert len(results) == 8 * len(calls)
