"""The loops' thread pool against a plain C++ one, run by scripts/bench: writes the JSON of
each function's times on k threads.

For each function, one call of the ufunc over arrays of 4,000,000 contiguous float64 elements
after set_num_threads(k), beside quorvant_pool_floor.run on the same arrays: the very loop the
ufunc registers, on the same k contiguous slices, run by k std::threads and nothing of numpy's
machinery. Every (function, k, contender) once per round, in a shuffled order, fastest of the
rounds kept. A speedup is a contender's one-thread time divided by its time on k threads; the
goal is the ufunc's speedup at least 0.9 x the control's, for every k.
"""

import argparse
import json
import os
import random
import sys
import time

import numpy as np

THREADS = [1, 2, 4, 8]
FUNCTIONS = ["market_cap", "compound_continuous", "compound_discrete"]


def arrays(name: str, n: int, rng) -> tuple[list[np.ndarray], np.ndarray]:
    rate = rng.uniform(-0.1, 0.1, n)
    years = rng.uniform(0.0, 30.0, n)
    price = rng.uniform(50.0, 150.0, n)
    if name == "market_cap":
        inputs = [price, rng.uniform(1e6, 1e9, n)]
    elif name == "compound_continuous":
        inputs = [price, rate, years]
    else:
        inputs = [price, rate, rng.choice(np.array([1, 2, 4, 12, 365]), n), years]
    return inputs, np.empty(n)


def measure(n: int, rounds: int, threads: list[int]) -> dict:
    import quorvant_pool_floor

    import pyquorvant_ufunc
    from pyquorvant_ufunc import equity, rates

    rng = np.random.default_rng(3)
    fns = {
        "market_cap": equity.market_cap,
        "compound_continuous": rates.compound_continuous,
        "compound_discrete": rates.compound_discrete,
    }
    calls = {}
    for name in FUNCTIONS:
        inputs, out = arrays(name, n, rng)
        control_out = np.empty(n)
        for k in threads:
            calls[name, k, "ufunc"] = (k, lambda f=fns[name], i=inputs, o=out: f(*i, out=o))
            calls[name, k, "control"] = (
                k,
                lambda name=name, i=inputs, o=control_out, k=k: quorvant_pool_floor.run(
                    name, k, *i, o
                ),
            )
        # The control runs the ufunc's loop: both give the same bits.
        pyquorvant_ufunc.set_num_threads(max(threads))
        fns[name](*inputs, out=out)
        quorvant_pool_floor.run(name, max(threads), *inputs, control_out)
        assert out.tobytes() == control_out.tobytes(), name
    best = dict.fromkeys(calls, float("inf"))
    order = list(calls)
    shuffle = random.Random(0)
    for _ in range(rounds):
        shuffle.shuffle(order)
        for key in order:
            k, call = calls[key]
            pyquorvant_ufunc.set_num_threads(k)
            start = time.perf_counter()
            call()
            best[key] = min(best[key], time.perf_counter() - start)
    pyquorvant_ufunc.set_num_threads(1)
    return {
        "n": n,
        "rounds": rounds,
        "threads": threads,
        "cores": os.cpu_count(),
        "load_average": list(os.getloadavg()),
        "seconds": {
            name: {
                contender: [best[name, k, contender] for k in threads]
                for contender in ("ufunc", "control")
            }
            for name in FUNCTIONS
        },
    }


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true", help="fewer rounds, smaller inputs")
    parser.add_argument("--out", help="the JSON file (default: stdout)")
    args = parser.parse_args()
    n, rounds = (400_000, 5) if args.quick else (4_000_000, 30)
    text = json.dumps(measure(n, rounds, THREADS), indent=1)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)
    else:
        print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
