"""The partials beside the values, run by scripts/bench: every function with a .grad, its value
(pyquorvant_ufunc.<group>.<name>) and all its partials at once (<name>.grad) over the same
arrays, interleaved in one process, fastest of the rounds; writes their times per element and
the ratio as JSON for the report.

Contiguous float64 inputs of 1,000,000 elements drawn as the arrays' table draws them
(array_inputs.py), the sequence functions 10,000 rows of ten values; every output preallocated
and passed as out=, so that neither side pays for allocating its results.
"""

import argparse
import json
import time

import numpy as np
from array_inputs import make_inputs
from array_timing import interleaved
from functions import FUNCTIONS

import pyquorvant_ufunc

N = 1_000_000
ROWS = 10_000
SEED = 20270103


def outputs(first):
    """Empty arrays shaped as the outputs of one call, which gave first."""
    return tuple(np.empty_like(o) for o in (first if isinstance(first, tuple) else (first,)))


def measure(n, n_rows, rounds, batch):
    rng = np.random.default_rng(SEED)
    rows = []
    for function in FUNCTIONS:
        fn = function.ufunc
        if not hasattr(fn, "grad"):
            continue
        size = n_rows if function.sequence else n
        args = make_inputs(function.row.draws, size, rng)
        value_out = outputs(fn(*args))
        grad_out = outputs(fn.grad.bound(*args))
        value, grad = interleaved(
            [
                lambda fn=fn, args=args, out=value_out: fn(*args, out=out),
                lambda fn=fn, args=args, out=grad_out: fn.grad(*args, out=out),
            ],
            rounds,
            batch,
        )
        rows.append(
            {
                "name": function.name,
                "libm": function.row.libm,
                "sequence": function.sequence,
                "value_ns": value * 1e9 / size,
                "grad_ns": grad * 1e9 / size,
                "parameters": len(fn.grad.result._fields) - 1,
            }
        )
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true", help="fewer rounds, smaller inputs")
    parser.add_argument("--out", required=True, help="the JSON file")
    args = parser.parse_args()
    n, n_rows, rounds = (100_000, 1_000, 3) if args.quick else (N, ROWS, 15)
    batch = 0.005
    start = time.perf_counter()
    rows = measure(n, n_rows, rounds, batch)
    data = {
        "n": n,
        "rows": n_rows,
        "rounds": rounds,
        "kernel": pyquorvant_ufunc.kernels(),
        "functions": rows,
        "seconds": time.perf_counter() - start,
    }
    with open(args.out, "w") as f:
        json.dump(data, f, indent=1)


if __name__ == "__main__":
    main()
