"""Bit-level helpers for the pytest suite.

`same` compares doubles by their bits (NaN equal to NaN, +0.0 distinct from -0.0). `c_exp`,
`c_log` and `c_pow` call the C library directly, as the core does: math.exp and math.pow raise
on overflow or domain errors where the C functions return inf or NaN, and numpy may use its own
vectorised exp and log.
"""

import ctypes
import ctypes.util
import math
import struct

_libm = ctypes.CDLL(ctypes.util.find_library("m"))
for _name in ("exp", "log", "pow"):
    getattr(_libm, _name).restype = ctypes.c_double
_libm.exp.argtypes = [ctypes.c_double]
_libm.log.argtypes = [ctypes.c_double]
_libm.pow.argtypes = [ctypes.c_double, ctypes.c_double]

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
