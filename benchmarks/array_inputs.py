"""The arrays of bench_arrays.py: a draw for each parameter of a formula (benchmarks/functions.py
holds one per parameter), the arrays drawn from them, and the output arrays of a call."""

import numpy as np

WIDTH = 10  # values in each row of a sequence parameter


def uniform(low, high):
    """A float64 array, uniform in [low, high)."""
    return ("uniform", low, high)


def rows(low, high):
    """Float64 rows of WIDTH values, uniform in [low, high)."""
    return ("rows", low, high)


M = ("m",)  # an int64 array of compounding frequencies
RATE = uniform(-0.05, 0.15)
TAU = uniform(0.0, 30.0)
PRICE = uniform(50.0, 150.0)


def make_inputs(draws, n, rng):
    """The arrays of one call: n elements (n rows for a sequence parameter)."""
    arrays = []
    for draw in draws:
        if draw[0] == "m":
            arrays.append(rng.choice(np.array([1, 2, 4, 12, 52, 365], dtype=np.int64), n))
        elif draw[0] == "rows":
            arrays.append(rng.uniform(draw[1], draw[2], (n, WIDTH)))
        else:
            arrays.append(rng.uniform(draw[1], draw[2], n))
    return arrays


def make_outputs(result, n):
    """The output arrays of a call whose result is "float", "bool" or "tuple[float, float]"."""
    if result == "tuple[float, float]":
        return (np.empty(n), np.empty(n))
    return (np.empty(n, dtype=bool if result == "bool" else np.float64),)
