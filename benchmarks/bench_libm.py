"""The exp, log and pow rows of pyquorvant_ufunc with the vector kernels at their widest (sixteen
lanes, two registers of eight, where the CPU has AVX-512F), at four lanes, and without them, run
by scripts/bench: writes a Markdown table of nanoseconds per element and their ratios.

The probe picks the kernels once per process, so the script runs itself three times: in a
process with the kernels, in one with QUORVANT_LIBM_LANES=4 and in one with
QUORVANT_SCALAR_LIBM=1; within each, every row is timed side by side with one pass of numpy's exp
over an array of the same length (np.exp(x, out=o), which calls the C library's exp where numpy
has no SIMD exp of its own, as without AVX-512) and with numpy's expression of the row's steps
(numpy_expressions.py, the fastest form), interleaved, fastest of the rounds; the three kinds of
process alternate five times. Contiguous float64 inputs of 1,000,000 elements, the rates in
[-0.1, 0.1], m of 1, 2, 4, 12 or 365 and the time in [0, 30], as a book of positions would have
them (1 + R/m then takes log's path near 1); the sequence functions take 100,000 rows of ten
values, their times per value. Beside them the mixed cases, where the lanes of a group part:
check_put_call_parity with q NaN in none, all or half of the elements at random, and
nominal_to_continuous with every element near 1 (m = 12), none (m = 1, |R| in [0.07, 0.1]) or
the book's mix.
"""

import argparse
import inspect
import json
import os
import subprocess
import sys
import time

import numpy as np
from functions import FUNCTIONS
from numpy_expressions import Scratch

import pyquorvant_ufunc

BY_NAME = {f.name: f for f in FUNCTIONS}
# The functions whose steps call exp, log or pow, the exp rows first.
ROWS = sorted(
    (f for f in FUNCTIONS if f.row.libm), key=lambda f: ("exp", "log", "pow").index(f.row.libm)
)
ROW_LENGTH = 10  # the values of a sequence function's row: its times are per value, as pow's

# The processes, by their environment: the kernels at their widest, at four lanes, none.
KINDS = {
    "kernels": {"QUORVANT_SCALAR_LIBM": "", "QUORVANT_LIBM_LANES": ""},
    "four": {"QUORVANT_SCALAR_LIBM": "", "QUORVANT_LIBM_LANES": "4"},
    "scalar": {"QUORVANT_SCALAR_LIBM": "1", "QUORVANT_LIBM_LANES": ""},
}

# The mixed cases: (label, function, how its arguments are changed).
NAN_Q = "check_put_call_parity"
MIXED = [
    (f"{NAN_Q}, q NaN nowhere", NAN_Q, "q none"),
    (f"{NAN_Q}, q NaN in half at random", NAN_Q, "q half"),
    (f"{NAN_Q}, q NaN everywhere", NAN_Q, "q all"),
    ("nominal_to_continuous, every element near 1 (m = 12)", "nominal_to_continuous", "near"),
    ("nominal_to_continuous, the book's mix", "nominal_to_continuous", "mix"),
    ("nominal_to_continuous, none near 1 (m = 1, R beyond ±0.07)", "nominal_to_continuous", "far"),
]


def mixed(name: str, how: str, args: list[np.ndarray], rng) -> list[np.ndarray]:
    """The arguments of a mixed case, from the book's."""
    args = [a.copy() for a in args]
    n = args[0].size
    if how.startswith("q"):
        q = list(inspect.signature(BY_NAME[name].ufunc).parameters).index("q")
        where = {"none": np.zeros(n, bool), "half": rng.random(n) < 0.5, "all": np.ones(n, bool)}
        args[q][where[how.split()[1]]] = np.nan
    elif how == "near":
        args[1][:] = 12.0
    elif how == "far":
        args[0][:] = rng.choice([-1.0, 1.0], n) * rng.uniform(0.07, 0.1, n)
        args[1][:] = 1.0
    return args


def arguments(fn, n: int, rng) -> list[np.ndarray]:
    """Arguments of n elements, or of n / ROW_LENGTH rows of ROW_LENGTH values."""
    if fn.ufunc.signature is None:
        return elements(fn, n, rng)
    rows = n // ROW_LENGTH
    args = elements(fn, rows, rng)
    for k, name in enumerate(("dividends", "prices_now", "prices_prev")):
        if name in inspect.signature(fn).parameters:
            at = list(inspect.signature(fn).parameters).index(name)
            low, high = (0.5, 5.0) if k == 0 else (50.0, 150.0)
            args[at] = rng.uniform(low, high, (rows, ROW_LENGTH))
    return args


def elements(fn, n: int, rng) -> list[np.ndarray]:
    args = []
    for name, param in inspect.signature(fn).parameters.items():
        if param.kind is not param.POSITIONAL_OR_KEYWORD:
            continue
        if name in {"r", "R"}:
            args.append(rng.uniform(-0.1, 0.1, n))
        elif name == "m":  # an int where the function takes one (compound_discrete)
            m = rng.choice([1, 2, 4, 12, 365], n)
            args.append(m if "l" in fn.ufunc.types[0] else m.astype(float))
        elif name in {"t", "tau"}:
            args.append(rng.uniform(0.0, 30.0, n))
        elif name == "q":
            args.append(rng.uniform(0.0, 0.05, n))
        elif name == "tol":
            args.append(np.full(n, 1e-8))
        else:
            args.append(rng.uniform(50.0, 150.0, n))
    return args


def measure(n: int, rounds: int) -> dict:
    rng = np.random.default_rng(1)
    x = rng.uniform(-3.0, 3.0, n)
    o = np.empty(n)
    scratch = Scratch(n)
    calls = {"np.exp": lambda: np.exp(x, out=o)}
    book = {}
    for function in ROWS:
        fn, name = function.ufunc, function.name
        args = book[name] = arguments(fn, n, rng)
        out = np.empty(
            n if fn.ufunc.signature is None else n // ROW_LENGTH,
            dtype=np.bool_ if function.result == "bool" else np.float64,
        )
        calls[name] = lambda fn=fn, args=args, out=out: fn(*args, out=out)
        if fn.ufunc.signature is None:
            _, expression = function.row.numpy[0]
            calls[f"numpy {name}"] = lambda e=expression, a=args, out=out: e(a, [out], scratch)
    for label, name, how in MIXED:
        fn = BY_NAME[name].ufunc
        args = mixed(name, how, book[name], rng)
        out = np.empty(n, dtype=np.bool_ if BY_NAME[name].result == "bool" else np.float64)
        calls[label] = lambda fn=fn, args=args, out=out: fn(*args, out=out)
    best = dict.fromkeys(calls, float("inf"))
    for _ in range(rounds):
        for key, call in calls.items():
            start = time.perf_counter()
            call()
            best[key] = min(best[key], time.perf_counter() - start)
    return {
        "kernel": pyquorvant_ufunc.kernels(),
        "ns": {key: seconds * 1e9 / n for key, seconds in best.items()},
    }


def table(results: dict) -> str:
    k, f, s = (results[kind]["ns"] for kind in KINDS)
    lines = [
        f"{function} kernel: {kernel} ({reason})"
        for function, (kernel, reason) in results["kernels"]["kernel"].items()
    ]
    lines += [
        "",
        "| function | kernels | four lanes | ÷ four lanes | C library per element | ÷ kernels |",
        "|---|---|---|---|---|---|",
    ]
    for name in [f.name for f in ROWS] + [label for label, _, _ in MIXED] + ["np.exp"]:
        lines.append(
            f"| {name} | {k[name]:.2f} ns | {f[name]:.2f} ns | {k[name] / f[name]:.2f} | "
            f"{s[name]:.2f} ns | {s[name] / k[name]:.2f} |"
        )
    return "\n".join(lines) + "\n"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true", help="fewer rounds, smaller inputs")
    parser.add_argument("--out", help="the Markdown table's file (default: stdout)")
    parser.add_argument("--json", help="also the times themselves, for the report")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    n, rounds = (100_000, 5) if args.quick else (1_000_000, 25)
    if args.child:
        print(json.dumps(measure(n, rounds)))
        return 0
    command = [sys.executable, __file__, "--child"] + (["--quick"] if args.quick else [])
    # The kinds of process alternate, and each row keeps its fastest over all of them, so that
    # the machine's other load falls on every kind alike.
    results = {kind: {"kernel": None, "ns": {}} for kind in KINDS}
    for _ in range(2 if args.quick else 5):
        for kind, env in KINDS.items():
            run = json.loads(
                subprocess.run(
                    command,
                    env={**os.environ, **env},
                    check=True,
                    capture_output=True,
                    text=True,
                ).stdout
            )
            result = results[kind]
            result["kernel"] = run["kernel"]
            for key, ns in run["ns"].items():
                result["ns"][key] = min(ns, result["ns"].get(key, ns))
    text = table(results)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(
                {
                    **results,
                    "rows": [[f.group, f.name, f.row.libm] for f in ROWS],
                    "mixed": [[label, name] for label, name, _ in MIXED],
                },
                f,
                indent=1,
            )
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)
    print(text, end="")
    return 0


if __name__ == "__main__":
    sys.exit(main())
