"""Every function under each rounding direction the calling thread may set: the results assume
rounding to nearest, but each step is the operation written on every path, never a rewrite that
agrees only when rounding to nearest (exp(-(r * tau)) for exp((-r) * tau)), so the lane groups
and the tail of an array call are the scalar call on each element, to the bit, and a call cut
into slices for the pool's threads, which take the caller's rounding, is the serial call."""

import platform

import numpy as np
import pytest
from ieee import ROUNDING, rounding
from oracle import IDS, PAIRS, agree, draw, same_bits, tiled

import pyquorvant_ufunc

pytestmark = pytest.mark.skipif(
    platform.machine() != "x86_64", reason="ROUNDING holds the directions of x86-64"
)
DIRECTIONS = list(ROUNDING)


@pytest.mark.parametrize("direction", DIRECTIONS)
@pytest.mark.parametrize("index", range(len(PAIRS)), ids=IDS)
def test_lanes_and_tail_are_the_scalar_calls_in_every_rounding(index, direction):
    pair = PAIRS[index]
    args = draw(pair, np.random.default_rng([61, index]), shapes=(1003,), lengths=5)
    with rounding(direction):
        agree(pair, args)


@pytest.mark.parametrize("direction", DIRECTIONS)
@pytest.mark.parametrize("index", range(len(PAIRS)), ids=IDS)
def test_pooled_calls_are_the_serial_ones_in_every_rounding(index, direction):
    pair = PAIRS[index]
    # 2,699 draws at a hundred offsets each, rows of 10 for the sequences: slices of 3 and 4
    # threads end in tails of their own, where the serial call runs groups of four.
    args = tiled(draw(pair, np.random.default_rng([67, index]), shapes=(2699,), lengths=10), 100)
    previous = pyquorvant_ufunc.get_num_threads()
    try:
        with rounding(direction), np.errstate(all="ignore"):
            pyquorvant_ufunc.set_num_threads(1)
            serial = pair.fn(*args)
            serials = serial if isinstance(serial, tuple) else (serial,)
            for k in (3, 4):
                pyquorvant_ufunc.set_num_threads(k)
                pooled = pair.fn(*args)
                pooleds = pooled if isinstance(pooled, tuple) else (pooled,)
                assert all(map(same_bits, pooleds, serials)), k
    finally:
        pyquorvant_ufunc.set_num_threads(previous)
