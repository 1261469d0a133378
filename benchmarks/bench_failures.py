"""Failing calls of pyquorvant_ufunc beside the same calls of the raw ufunc: time and peak memory.

A published function that fails finds the first failing element in C order by calling its ufunc
once more, in C order, on the inputs as passed; the goal is at most FAILURE_TIME_GOAL times the
raw ufunc's time and FAILURE_MEMORY_GOAL times its peak of traced memory (numpy reports its
allocations to tracemalloc). Each case: the fastest of --rounds interleaved calls of each, then
one traced call of each.
"""

import argparse
import json
import time
import tracemalloc

import numpy as np

from pyquorvant_ufunc import equity, rates


def broadcast():
    # A grid of 4 million results from a column and a row; the last row's m is out of range.
    p0, years, m = np.full((2000, 1), 1000.0), np.ones((1, 2000)), np.full((2000, 1), 12)
    m[-1] = 2**40
    return rates.compound_discrete, (p0, 0.05, m, years), {}


def fortran():
    # Memory order meets (999, 0) first; C order meets (0, 999) first, at the end of memory.
    outstanding = np.ones((1000, 1000), order="F")
    outstanding[999, 0] = outstanding[0, 999] = 0.0
    return equity.ownership_fraction, (np.ones((1000, 1000), order="F"), outstanding), {}


def aliased_out():
    outstanding = np.full(1_000_000, 4.0)
    outstanding[-1] = -1.0
    return equity.ownership_fraction, (np.ones(1_000_000), outstanding), {"out": outstanding}


def masked():
    outstanding = np.full(1_000_000, 4.0)
    outstanding[::2] = 0.0  # masked out
    outstanding[-1] = -1.0
    where = np.arange(1_000_000) % 2 == 1
    return equity.ownership_fraction, (1.0, outstanding), {"where": where, "out": np.zeros(10**6)}


CASES = {
    "compound_discrete, (2000, 1) x (1, 2000), m out of range in the last row": broadcast,
    "ownership_fraction, 1000 x 1000 Fortran order, two failing elements": fortran,
    "ownership_fraction, 1e6, out= the failing input, failing at the end": aliased_out,
    "ownership_fraction, 1e6, where= every other element, failing at the end": masked,
}


def failing(call):
    try:
        call()
    except (ValueError, OverflowError) as err:
        return str(err)
    raise AssertionError("the call did not fail")


def peak(call):
    tracemalloc.start()
    try:
        failing(call)
        return tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()


def measure(make, rounds):
    fn, args, kwargs = make()
    kwargs = dict(kwargs)
    if "out" in kwargs:
        original = kwargs["out"].copy()

        def reset():
            kwargs["out"][...] = original
    else:

        def reset():
            pass

    def call_raw():
        reset()
        return failing(lambda: fn.ufunc(*args, **kwargs))

    def call_published():
        reset()
        return failing(lambda: fn(*args, **kwargs))

    best = {"raw": float("inf"), "published": float("inf")}
    for r in range(rounds):
        order = [("raw", call_raw), ("published", call_published)]
        for label, call in order[r % 2 :] + order[: r % 2]:
            start = time.perf_counter()
            call()
            best[label] = min(best[label], time.perf_counter() - start)
    reset()
    raw_peak = peak(lambda: fn.ufunc(*args, **kwargs))
    reset()
    published_peak = peak(lambda: fn(*args, **kwargs))
    reset()
    return {
        "raw_seconds": best["raw"],
        "published_seconds": best["published"],
        "raw_peak": raw_peak,
        "published_peak": published_peak,
        "raw_message": call_raw(),
        "published_message": call_published(),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--rounds", type=int, default=15)
    args = parser.parse_args()
    found = []
    for label, make in CASES.items():
        case = {"case": label, **measure(make, args.rounds)}
        found.append(case)
        print(
            f"failing call, {label}: x{case['published_seconds'] / case['raw_seconds']:.2f} "
            f"time, x{case['published_peak'] / max(case['raw_peak'], 1):.2f} memory",
            flush=True,
        )
    with open(args.out, "w") as f:
        json.dump(found, f, indent=1)


if __name__ == "__main__":
    main()
