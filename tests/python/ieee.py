"""Bit-level helpers for the pytest suite.

`same` compares doubles by their bits (NaN equal to NaN, +0.0 distinct from -0.0). `c_exp`,
`c_log` and `c_pow` call the C library directly, as the core does: math.exp and math.pow raise
on overflow or domain errors where the C functions return inf or NaN, and numpy may use its own
vectorised exp and log. `div` is a division that, like C, gives inf or NaN for a zero divisor.
`rounding` sets the calling thread's rounding direction through the C library's fesetround.
`doubles` and `PROPERTY` are the value strategy and settings of the property tests.
"""

import contextlib
import ctypes
import ctypes.util
import math
import struct

import numpy as np
from hypothesis import settings
from hypothesis import strategies as st

_libm = ctypes.CDLL(ctypes.util.find_library("m"))
for _name in ("exp", "log", "pow"):
    getattr(_libm, _name).restype = ctypes.c_double
_libm.exp.argtypes = [ctypes.c_double]
_libm.log.argtypes = [ctypes.c_double]
_libm.pow.argtypes = [ctypes.c_double, ctypes.c_double]
_libm.fesetround.argtypes = [ctypes.c_int]

NAN = math.nan
INF = math.inf


def c_exp(x: float) -> float:
    return _libm.exp(x)


def c_log(x: float) -> float:
    return _libm.log(x)


def c_pow(x: float, y: float) -> float:
    return _libm.pow(x, y)


def bits(x: float) -> int:
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def same(want: float, got: float) -> bool:
    """True when got is want to the bit, any NaN counting equal to any NaN."""
    if math.isnan(want):
        return isinstance(got, float) and math.isnan(got)
    return isinstance(got, float) and bits(want) == bits(got)


def div(a: float, b: float) -> float:
    """a / b as IEEE-754 gives it, where Python raises ZeroDivisionError on a zero divisor."""
    with np.errstate(all="ignore"):
        return float(np.float64(a) / np.float64(b))


# The rounding directions of <fenv.h> on x86-64.
ROUNDING = {"to-nearest": 0x000, "downward": 0x400, "upward": 0x800, "toward-zero": 0xC00}


@contextlib.contextmanager
def rounding(direction: str):
    """The calling thread rounds in direction, a key of ROUNDING, inside the block; to nearest
    again after it."""
    assert _libm.fesetround(ROUNDING[direction]) == 0
    try:
        yield
    finally:
        _libm.fesetround(ROUNDING["to-nearest"])


# No example database: every run draws afresh instead of replaying what earlier runs stored.
PROPERTY = settings(max_examples=100, deadline=None, database=None)

_SPECIAL = (
    0.0,
    -0.0,
    1.0,
    -1.0,
    0.5,
    2.0,
    INF,
    -INF,
    NAN,
    5e-324,
    -5e-324,
    2.2250738585072014e-308,
    1.7976931348623157e308,
    -1.7976931348623157e308,
    709.79,
    -745.2,
)


def doubles():
    """Any double, weighted toward special values and toward magnitudes where exp and pow stay
    finite: uniformly drawn doubles almost always overflow them."""
    return st.one_of(st.sampled_from(_SPECIAL), st.floats(-60.0, 60.0), st.floats())
