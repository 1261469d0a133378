"""Python-side benchmarks, run by scripts/bench: writes a JSON file that report.py turns into
docs/benchmarks.md.

Every function is called positionally and by keyword through pyquorvant, through its floor
(quorvant_floor.pyquorvant: the same registration tables bound with pybind11's own casters), through
the pure-Python formula of pure.py and, where one computes the same quantity, through a peer.
Sequence functions take lists and float64 arrays of 10, 1,000 and 1,000,000 elements. A second
part times sequence conversion alone against the hand-written loops of quorvant_loops.

All variants of a case are timed in one process, interleaved round by round, and each keeps its
best round; the cost of the empty timing loop is subtracted. Times are nanoseconds per call.
"""

import argparse
import importlib
import inspect
import json
import sys
import timeit
from array import array
from importlib import metadata
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))

from functions import FUNCTIONS, Series

import pyquorvant

floor = importlib.import_module("quorvant_floor.pyquorvant")
loops = importlib.import_module("quorvant_loops")


def optional(name):
    try:
        return importlib.import_module(name)
    except ImportError:  # the report says which peers are missing
        return None


npf = optional("numpy_financial")
ql = optional("QuantLib")

SIZES = (10, 1000, 1000000)


def series(n):
    prev = [100.0 + i % 7 for i in range(n)]
    now = [p * (1.01 if i % 2 == 0 else 0.99) for i, p in enumerate(prev)]
    dividends = [1.0 + 0.01 * (i % 5) for i in range(n)]
    return {"now": now, "prev": prev, "dividends": dividends}


KINDS = {"list": list, "ndarray": lambda s: np.array(s, dtype=np.float64)}


def sequence_args(function, n, kind):
    """The function's scalars, each series of n values made into kind."""
    values = series(n)
    return tuple(kind(values[a.name]) if isinstance(a, Series) else a for a in function.row.scalars)


def peers(name, args, kind):
    """(label, statement, namespace) of the peers that compute the same quantity, if installed."""
    found = []
    if name in ("ddm_infinite", "ddm_multi_period"):
        if npf is None:
            return found
        dividends, r = args[0], args[-1]
        flows = [0.0, *dividends]  # npv discounts the first value over zero periods
        if name == "ddm_multi_period":
            flows[-1] += args[1]
        flows = KINDS[kind](flows)
        found.append(("numpy-financial npv", "f(r, flows)", {"f": npf.npv, "r": r, "flows": flows}))
    if name in ("compound_discrete", "compound_continuous"):
        if ql is None:
            return found
        dc = ql.Actual365Fixed()
        if name == "compound_discrete":
            p0, r, m, years = args
            comp, freq, t = ql.Compounded, m, years
        else:
            p0, r, t = args
            comp, freq = ql.Continuous, ql.Annual
        ns = {"IR": ql.InterestRate, "p0": p0, "r": r, "dc": dc, "comp": comp, "freq": freq, "t": t}
        found.append(("QuantLib InterestRate", "p0 * IR(r, dc, comp, freq).compoundFactor(t)", ns))
        rate = ql.InterestRate(r, dc, comp, freq)
        found.append(
            (
                "QuantLib compoundFactor, rate built once",
                "p0 * cf(t)",
                {"cf": rate.compoundFactor, "p0": p0, "t": t},
            )
        )
    return found


def call_statement(function, args, keyword):
    params = list(inspect.signature(function.pure).parameters)[: len(args)]
    if keyword:
        return "f(" + ", ".join(f"{p}=a{i}" for i, p in enumerate(params)) + ")"
    return "f(" + ", ".join(f"a{i}" for i in range(len(args))) + ")"


class Timed:
    def __init__(self, stmt, namespace, batch):
        setup = "; ".join(f"{k} = _ns[{k!r}]" for k in namespace) or "pass"
        self.timer = timeit.Timer(stmt, setup, globals={"_ns": namespace})
        number = 1
        while (seconds := self.timer.timeit(number)) < batch / 10:
            number *= 10
        self.number = max(1, round(number * batch / seconds))
        self.best = float("inf")

    def round(self):
        self.best = min(self.best, self.timer.timeit(self.number) / self.number)


def interleaved(variants, rounds, batch, empty):
    timed = {label: Timed(stmt, ns, batch) for label, (stmt, ns) in variants.items()}
    for _ in range(rounds):
        for t in timed.values():
            t.round()
    return {label: max(0.0, t.best - empty) * 1e9 for label, t in timed.items()}


def empty_loop(rounds):
    timer = timeit.Timer("pass")
    return min(timer.timeit(1000000) / 1000000 for _ in range(rounds))


def function_cases(rounds, batch, empty, sizes):
    cases = []
    # The scalar functions first, then the sequence functions, as the report lists them.
    ordered = [f for f in FUNCTIONS if not f.sequence] + [f for f in FUNCTIONS if f.sequence]
    for function in ordered:
        group, name = function.group, function.name
        inputs = (
            [
                (f"{kind} n={n}", sequence_args(function, n, KINDS[kind]), kind)
                for n in sizes
                for kind in KINDS
            ]
            if function.sequence
            else [("scalars", function.row.scalars, None)]
        )
        for label, args, kind in inputs:
            args_ns = {f"a{i}": a for i, a in enumerate(args)}
            for keyword in (False, True):
                stmt = call_statement(function, args, keyword)
                variants = {
                    "pyquorvant": (stmt, {"f": function.scalar, **args_ns}),
                    "floor": (stmt, {"f": getattr(getattr(floor, group), name), **args_ns}),
                    "pure": (stmt, {"f": function.pure, **args_ns}),
                }
                peer_labels = []
                if not keyword:
                    for peer_label, peer_stmt, peer_ns in peers(name, args, kind):
                        variants[peer_label] = (peer_stmt, peer_ns)
                        peer_labels.append(peer_label)
                times = interleaved(variants, rounds, batch, empty)
                cases.append(
                    {
                        "group": group,
                        "function": name,
                        "input": label,
                        "call": "keyword" if keyword else "positional",
                        "times": times,
                        "peers": peer_labels,
                    }
                )
                print(
                    f"{group}.{name} {label} {cases[-1]['call']}: "
                    + ", ".join(f"{k} {v:.1f}" for k, v in times.items()),
                    flush=True,
                )
    return cases


CONVERSION_KINDS = {
    "list": (list, "sequence"),
    "tuple": (tuple, "sequence"),
    "ndarray": (lambda v: np.array(v, dtype=np.float64), "buffer"),
    "array('d')": (lambda v: array("d", v), "buffer"),
    "memoryview": (lambda v: memoryview(array("d", v)), "buffer"),
}


def conversion_cases(rounds, batch, empty, sizes):
    cases = []
    for n in sizes:
        values = [100.0 + i % 7 for i in range(n)]
        for kind, (make, family) in CONVERSION_KINDS.items():
            x = make(values)
            ns = {"x": x, "D": 3.0}
            variants = {
                "pyquorvant": ("f(x, D)", {"f": pyquorvant.equity.index_price_weighted, **ns}),
                "floor": ("f(x, D)", {"f": floor.equity.index_price_weighted, **ns}),
                "copied": ("f(x, D)", {"f": getattr(loops, f"copied_{family}"), **ns}),
                "direct": ("f(x, D)", {"f": getattr(loops, f"direct_{family}"), **ns}),
            }
            want = pyquorvant.equity.index_price_weighted(x, 3.0)
            assert all(eval(stmt, {}, v) == want for stmt, v in variants.values())
            times = interleaved(variants, rounds, batch, empty)
            cases.append({"kind": kind, "family": family, "n": n, "times": times})
            print(
                f"conversion {kind} n={n}: "
                + ", ".join(f"{k} {v / n:.2f}/elem" for k, v in times.items()),
                flush=True,
            )
    return cases


def versions():
    found = {"python": sys.version.split()[0], "numpy": np.__version__}
    for dist in ("pybind11", "numpy-financial", "QuantLib"):
        try:
            found[dist] = metadata.version(dist)
        except metadata.PackageNotFoundError:  # the report says so
            found[dist] = None
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--batch", type=float, default=0.01, help="seconds per timed batch")
    parser.add_argument("--quick", action="store_true", help="sizes 10 and 1000 only, 3 rounds")
    args = parser.parse_args()
    rounds, sizes = (3, SIZES[:2]) if args.quick else (args.rounds, SIZES)
    empty = empty_loop(rounds)
    result = {
        "versions": versions(),
        "rounds": rounds,
        "batch_seconds": args.batch,
        "empty_loop_ns": empty * 1e9,
        "conversion": conversion_cases(rounds, args.batch, empty, sizes),
        "functions": function_cases(rounds, args.batch, empty, sizes),
    }
    Path(args.out).write_text(json.dumps(result, indent=1))


if __name__ == "__main__":
    main()
