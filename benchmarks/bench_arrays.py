"""Array benchmarks of pyquorvant_ufunc, run by scripts/bench: writes a JSON file that report.py
turns into the array sections of docs/benchmarks.md and their chart.

Every function of benchmarks/functions.py runs over contiguous float64 inputs of 1,000,000 elements (the
sequence functions over 10,000 rows of 10 values), each parameter its own array, through four
contenders timed side by side in one process:

  ufunc    the published function, pyquorvant_ufunc.<group>.<name>(*arrays, out=out), writing
           into a preallocated out= (a tuple of two for payoff_binomial_call)
  floor    quorvant_ufloor.<name>: a C++ loop over the same arrays with the formula's inline
           steps expanded in it, nothing of numpy around it (benchmarks/floor_arrays.cpp)
  numpy    the fastest of numpy's own expressions of the same steps, one ufunc call per step into
           preallocated temporaries (np.multiply(a, b, out=t), np.exp(t, out=t), ...), from
           numpy_expressions.py
  python   the fastest Python loop over the scalar pyquorvant function (list comprehension over
           .tolist(), map into np.fromiter, np.vectorize, np.frompyfunc), arrays in and an array
           out, on a prefix of fewer elements

Each contender keeps the fastest of its interleaved rounds; a round is one call or more, as many
as fill the batch time (array_timing.py); the inputs are drawn as array_inputs.py says, from
each function's draws. Times are nanoseconds per element (per row for the sequence functions).
Other parts: thread scaling, dask's threaded scheduler, a distributed.LocalCluster against one
core, and the curves of the chart (ns per element against n).
"""

import argparse
import functools
import json
import math
import os
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from importlib import metadata

import numpy as np
import quorvant_ufloor as ufloor
from array_inputs import make_inputs, make_outputs
from array_timing import Contender, interleaved
from functions import BY_NAME, FUNCTIONS
from numpy_expressions import Scratch, grown

import pyquorvant_ufunc

N = 1_000_000
ROWS = 10_000  # rows of the sequence functions
N_PYTHON = 20_000
ROWS_PYTHON = 2_000
SEED = 20261218

# The Python loops over the scalar function, arrays in and an array out.


def python_loops(function):
    scalar = function.scalar
    nin = len(function.kinds)
    pair = function.result == "tuple[float, float]"
    dtype = np.dtype(bool) if function.result == "bool" else np.dtype(np.float64)
    item = np.dtype((np.float64, 2)) if pair else dtype
    loops = {
        "list comprehension over .tolist()": lambda *arrays: np.array(
            [scalar(*xs) for xs in zip(*[a.tolist() for a in arrays], strict=True)], dtype=dtype
        ),
        "map over .tolist() into np.fromiter": lambda *arrays: np.fromiter(
            map(scalar, *[a.tolist() for a in arrays]), item, count=len(arrays[0])
        ),
    }
    signature = None
    if function.sequence:
        signature = ",".join("(n)" if kind == "sequence" else "()" for kind in function.kinds)
        signature += "->()"
    vectorized = np.vectorize(scalar, otypes=[dtype] * (2 if pair else 1), signature=signature)
    loops["np.vectorize"] = (
        (lambda *arrays: np.stack(vectorized(*arrays), axis=-1)) if pair else vectorized
    )
    if not function.sequence and not pair:
        ufunc = np.frompyfunc(scalar, nin, 1)
        loops["np.frompyfunc"] = lambda *arrays: ufunc(*arrays).astype(dtype)
    return loops


def same_bits(x, y):
    """Elementwise: x and y have the same bits, every NaN equal to every NaN."""
    x, y = np.asarray(x), np.asarray(y)
    if x.dtype == bool:
        return x == y
    return (x.view(np.uint64) == y.view(np.uint64)) | (np.isnan(x) & np.isnan(y))


def as_one(outs):
    """The outputs of one call as one array: (n,) or (n, 2)."""
    return outs[0] if len(outs) == 1 else np.stack(outs, axis=-1)


class FunctionCase:
    """The contenders of one function's row, set up once and sampled a round at a time."""

    def __init__(self, function, n, n_python, batch, rng, scratch):
        fn = function.ufunc
        floor = getattr(ufloor, function.name)
        arrays = make_inputs(function.row.draws, n, rng)
        self.function, self.n, self.n_python = function, n, n_python
        self.outs = {key: make_outputs(function.result, n) for key in ("ufunc", "floor")}
        self.expressions = function.row.numpy
        self.numpy_outs = [make_outputs(function.result, n) for _ in self.expressions]
        out = self.outs["ufunc"]
        ufunc_out = out[0] if len(out) == 1 else out
        floor_out = self.outs["floor"]

        calls = {
            "ufunc": lambda: fn(*arrays, out=ufunc_out),
            "floor": lambda: floor(*arrays, *floor_out),
        }
        for (label, expression), o in zip(self.expressions, self.numpy_outs, strict=True):
            calls[f"numpy: {label}"] = lambda e=expression, o=o: e(arrays, o, scratch)

        # The Python loops, on a prefix; the fastest of a few rounds joins the others.
        self.prefix = prefix = [a[:n_python] for a in arrays]
        loops = python_loops(function)
        self.loop_seconds = {}
        for label, loop in loops.items():
            try:
                result = loop(*prefix)
            except TypeError:  # a form that does not take these arguments
                continue
            del result
            self.loop_seconds[label] = interleaved([lambda loop=loop: loop(*prefix)], 3, batch)[0]
        self.python_label = min(self.loop_seconds, key=self.loop_seconds.get)
        self.python = python = loops[self.python_label]
        calls["python"] = lambda: python(*prefix)
        self.labels = list(calls)
        self.contenders = [Contender(call, batch) for call in calls.values()]

    def round(self, r):
        """Every contender once, starting from a different one each round."""
        k = r % len(self.contenders)
        for c in self.contenders[k:] + self.contenders[:k]:
            c.sample()

    def result(self):
        name, n, n_python = self.function.name, self.n, self.n_python
        seconds = {label: c.best for label, c in zip(self.labels, self.contenders, strict=True)}
        medians = {
            label: float(np.median(c.samples))
            for label, c in zip(self.labels, self.contenders, strict=True)
        }
        loop_seconds = dict(self.loop_seconds)
        loop_seconds[self.python_label] = min(loop_seconds[self.python_label], seconds["python"])

        # Every contender computed what it should: the floor and the Python loop have the
        # ufunc's bits, element for element.
        ours = as_one(self.outs["ufunc"])
        assert same_bits(ours, as_one(self.outs["floor"])).all(), name
        assert same_bits(ours[:n_python], self.python(*self.prefix)).all(), name

        per = 1e9 / n
        candidates = {}
        for (label, _), o in zip(self.expressions, self.numpy_outs, strict=True):
            share = same_bits(ours, as_one(o))
            candidates[label] = {
                "ns": seconds[f"numpy: {label}"] * per,
                "share": float(share.mean())
                if share.ndim == 1
                else float(share.all(axis=1).mean()),
            }
        numpy_label = min(candidates, key=lambda k: candidates[k]["ns"])
        case = {
            "group": self.function.group,
            "function": name,
            "sequence": self.function.sequence,
            "libm": self.function.row.libm,
            "payoff": self.function.row.payoff,
            "n": n,
            "n_python": n_python,
            "ufunc": seconds["ufunc"] * per,
            "floor": seconds["floor"] * per,
            "numpy": candidates[numpy_label]["ns"],
            "numpy_label": numpy_label,
            "numpy_share": candidates[numpy_label]["share"],
            "numpy_candidates": candidates,
            "python": loop_seconds[self.python_label] * 1e9 / n_python,
            "python_label": self.python_label,
            "python_candidates": {k: v * 1e9 / n_python for k, v in loop_seconds.items()},
            # The median round of each contender, beside the fastest: how steady they were.
            "medians": {
                k: m * 1e9 / (n_python if k == "python" else n) for k, m in medians.items()
            },
        }
        print(
            f"{self.function.group}.{name}: ufunc {case['ufunc']:.2f}, floor {case['floor']:.2f}, numpy "
            f"{case['numpy']:.2f} ({numpy_label}, {100 * case['numpy_share']:.1f}% our bits), "
            f"python {case['python']:.1f} ({self.python_label}) ns per "
            f"{'row' if case['sequence'] else 'element'}",
            flush=True,
        )
        return case


def function_cases(n, n_rows, n_python, rows_python, rounds, batch, rng):
    """The rows, one after the other, each with all its rounds together: the contenders of
    a row are compared under the same load. (Spreading each row's rounds over the whole run
    was tried: on this shared machine the minimum of each contender then comes from a
    different moment, and twice as many rows flipped between two runs.)"""
    scratch = {n: Scratch(n), n_rows: Scratch(n_rows)}
    results = []
    for function in FUNCTIONS:
        size, py_size = (n_rows, rows_python) if function.sequence else (n, n_python)
        case = FunctionCase(function, size, py_size, batch, rng, scratch[size])
        for r in range(rounds):
            case.round(r)
        results.append(case.result())
    return results


# Threads.


def thread_scaling(name, n, max_threads, rounds, batch, rng):
    """Seconds for n elements of name on k threads, each computing its own slice of one array,
    for k = 1..max_threads: a thread pool and dask's threaded scheduler."""
    import dask.array as da

    fn = BY_NAME[name].ufunc
    arrays = make_inputs(BY_NAME[name].row.draws, n, rng)
    out = np.empty(n)
    pools = {k: ThreadPoolExecutor(k) for k in range(1, max_threads + 1)}

    def pooled(k):
        bounds = np.linspace(0, n, k + 1).astype(int)
        slices = [slice(bounds[i], bounds[i + 1]) for i in range(k)]

        def call():
            futures = [
                pools[k].submit(lambda s=s: fn(*(a[s] for a in arrays), out=out[s])) for s in slices
            ]
            for f in futures:
                f.result()

        return call

    # da.from_array copies its input, once: the rounds cut that one chunk into k.
    whole = [da.from_array(a, chunks=n) for a in arrays]

    def dasked(k):
        chunk = math.ceil(n / k)

        def call():
            lazy = fn(*(w.rechunk(chunk) for w in whole))
            da.store(lazy, out, lock=False, scheduler="threads", num_workers=k)

        return call

    # The control: the floor's C++ loop on the same slices, which also runs without the lock.
    # Where it scales no better than the ufunc, the limit is the machine's, not numpy's.
    floor = getattr(ufloor, name)

    def floored(k):
        bounds = np.linspace(0, n, k + 1).astype(int)
        slices = [slice(bounds[i], bounds[i + 1]) for i in range(k)]

        def call():
            futures = [
                pools[k].submit(lambda s=s: floor(*(a[s] for a in arrays), out[s])) for s in slices
            ]
            for f in futures:
                f.result()

        return call

    ks = list(range(1, max_threads + 1))
    calls = [pooled(k) for k in ks] + [dasked(k) for k in ks] + [floored(k) for k in ks]
    seconds = interleaved(calls, rounds, batch)
    for pool in pools.values():
        pool.shutdown()
    want = fn(*arrays)
    dasked(max_threads)()
    assert same_bits(out, want).all(), name  # dask's threads give the serial bits
    result = {
        "function": name,
        "n": n,
        "rounds": rounds,
        "threads": ks,
        "pool": seconds[: len(ks)],
        "dask": seconds[len(ks) : 2 * len(ks)],
        "floor": seconds[2 * len(ks) :],
    }
    print(
        f"threads {name}: pool {[round(s * 1e3, 1) for s in result['pool']]} ms, dask "
        f"{[round(s * 1e3, 1) for s in result['dask']]} ms",
        flush=True,
    )
    return result


# dask on a LocalCluster.


def cluster_case(n, workers, rounds):
    """compound_continuous over n elements: on a LocalCluster of workers processes of one thread
    each, the inputs generated and kept there in chunks, against one core in this process."""
    import dask.array as da
    from distributed import Client, LocalCluster, wait

    fn = pyquorvant_ufunc.rates.compound_continuous
    chunk = math.ceil(n / (4 * workers))
    result = {
        "function": "compound_continuous",
        "n": n,
        "workers": workers,
        "chunk": chunk,
        "rounds": rounds,
    }
    with (
        LocalCluster(
            n_workers=workers,
            threads_per_worker=1,
            processes=True,
            host="127.0.0.1",
            dashboard_address=None,
        ) as cluster,
        Client(cluster) as client,
    ):
        rng = da.random.default_rng(SEED)
        draws = BY_NAME["compound_continuous"].row.draws
        lazy = [rng.uniform(draw[1], draw[2], size=n, chunks=chunk) for draw in draws]
        inputs = client.persist(lazy)
        wait(inputs)

        def persisted():
            res = client.persist(fn(*inputs))
            wait(res)
            return res.name

        def forget(name):
            """Wait until the scheduler has dropped the result named name: the next round's
            graph has the same keys and would otherwise find it still in memory."""
            while client.run_on_scheduler(
                lambda dask_scheduler: any(name in str(k) for k in dask_scheduler.tasks)
            ):
                time.sleep(0.02)

        def persist_round():
            start = time.perf_counter()
            name = persisted()
            elapsed = time.perf_counter() - start
            forget(name)
            return elapsed

        def computed():
            return fn(*inputs).compute()

        persist_round()
        result["persist"] = min(persist_round() for _ in range(rounds))
        result["compute"] = min(_timed(computed) for _ in range(max(1, rounds // 2)))
        remote = computed()
        local = [x.compute() for x in inputs]
    out = np.empty(n)
    scratch = Scratch(0)
    scratch.t = [np.empty(n)]
    result["ufunc_one_core"] = min(_timed(lambda: fn(*local, out=out)) for _ in range(rounds))
    assert same_bits(out, remote).all()
    numpy_out = np.empty(n)
    result["numpy_one_core"] = min(
        _timed(lambda: grown(local, (numpy_out,), scratch)) for _ in range(rounds)
    )
    result["numpy_share"] = float(same_bits(out, numpy_out).mean())
    print(f"cluster: {result}", flush=True)
    return result


def _timed(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


# The chart's curves: ns per element against n.

CURVE_FUNCTIONS = ("market_cap", "compound_continuous", "price_risk_neutral_one_period")


def curves(sizes, python_sizes, rounds, batch, rng):
    found = []
    for name in CURVE_FUNCTIONS:
        function = BY_NAME[name]
        fn = function.ufunc
        floor = getattr(ufloor, name)
        expression = function.row.numpy[0][1]
        loops = python_loops(function)
        for n in sizes:
            arrays = make_inputs(function.row.draws, n, rng)
            out, floor_out, numpy_out = (make_outputs(function.result, n) for _ in range(3))
            scratch = Scratch(n)
            calls = {
                "ufunc": functools.partial(fn, *arrays, out=out[0]),
                "floor": functools.partial(floor, *arrays, *floor_out),
                "numpy": functools.partial(expression, arrays, numpy_out, scratch),
            }
            if n in python_sizes:
                for label, loop in loops.items():
                    calls[f"python: {label}"] = functools.partial(loop, *arrays)
            seconds = interleaved(list(calls.values()), rounds, batch)
            row = {"function": name, "n": n}
            row.update({k: s * 1e9 / n for k, s in zip(calls, seconds, strict=True)})
            loop_ns = [row.pop(k) for k in list(row) if k.startswith("python: ")]
            if loop_ns:
                row["python"] = min(loop_ns)  # the fastest of the loops at this n
            found.append(row)
            print(
                f"curve {name} n={n}: "
                + ", ".join(f"{k} {v:.2f}" for k, v in row.items() if k not in ("function", "n")),
                flush=True,
            )
    return found


def versions():
    found = {"python": sys.version.split()[0], "numpy": np.__version__}
    for dist in ("dask", "distributed", "matplotlib"):
        try:
            found[dist] = metadata.version(dist)
        except metadata.PackageNotFoundError:
            found[dist] = None
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--rounds", type=int, default=25)
    parser.add_argument("--batch", type=float, default=0.005, help="seconds per timed sample")
    parser.add_argument(
        "--functions-only",
        action="store_true",
        help="the rows alone (the rerun that counts flipped rows)",
    )
    parser.add_argument(
        "--quick",
        action="store_true",
        help="100,000 elements, 5 rounds, small thread and cluster runs",
    )
    args = parser.parse_args()
    rng = np.random.default_rng(SEED)
    cores = os.cpu_count() or 1
    max_threads = min(8, cores)
    if args.quick:
        rounds, n, n_python, n_threads, n_cluster = 5, N // 10, 2000, 10**6, 10**6
        n_rows, rows_python = ROWS // 10, 200
        sizes, python_sizes = (10, 1000, 100_000), (10, 1000)
    else:
        rounds, n, n_python, n_threads, n_cluster = args.rounds, N, N_PYTHON, 10**7, 10**8
        n_rows, rows_python = ROWS, ROWS_PYTHON
        sizes = tuple(10**k for k in range(1, 8))
        python_sizes = tuple(10**k for k in range(1, 5))
    started = time.time()
    load = os.getloadavg()
    result = {
        "versions": versions(),
        "cores": cores,
        "load_average": load,
        "rounds": rounds,
        "batch_seconds": args.batch,
    }
    result["functions"] = function_cases(n, n_rows, n_python, rows_python, rounds, args.batch, rng)
    if not args.functions_only:
        result["threads"] = [
            thread_scaling(name, n_threads, max_threads, max(5, rounds // 3), args.batch, rng)
            for name in ("compound_continuous", "market_cap")
        ]
        result["curves"] = curves(sizes, python_sizes, max(5, rounds // 3), args.batch, rng)
        result["cluster"] = cluster_case(n_cluster, max_threads, 3)
    result["seconds"] = time.time() - started
    with open(args.out, "w") as f:
        json.dump(result, f, indent=1)


if __name__ == "__main__":
    main()
