"""Writes docs/benchmarks.md from the JSON files of bench_core (Google Benchmark),
bench_python.py, bench_arrays.py and compare_native.py, and the chart beside it. Run by
scripts/bench; the ratios are computed here, the goals stated here and in report_arrays.py."""

import argparse
import json
import os
import platform
import re
from datetime import UTC, datetime
from pathlib import Path

import report_arrays as arrays

NATIVE_GOAL = 1.10  # core function / its inline floor
PYTHON_GOAL = 1.10  # pyquorvant / the same table bound with pybind11's own casters
SEQUENCE_GOAL = {"sequence": 1.5, "buffer": 2.0}  # per element, against the hand-written floor
SEQUENCE_FLOOR = {"sequence": "copied", "buffer": "direct"}


def verdict(ratio, goal):
    return "met" if ratio <= goal else "**not met**"


fmt_ns = arrays.fmt


def native_best(path):
    """Fastest repetition of each benchmark, in ns."""
    data = json.loads(Path(path).read_text())
    best, order = {}, {}
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    for b in data["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        t = b["real_time"] * scale[b["time_unit"]]
        best[b["run_name"]] = min(t, best.get(b["run_name"], float("inf")))
        # Interleaved repetitions come out shuffled; registration order is bench_core's.
        order[b["run_name"]] = (b.get("family_index", 0), b.get("per_family_instance_index", 0))
    return {name: best[name] for name in sorted(best, key=order.__getitem__)}, data["context"]


def native_rows(best):
    """(function, n or '', core ns, floor ns) in the order of bench_core."""
    rows = []
    for name in best:
        m = re.fullmatch(r"(\w+/\w+)(?:/floor)?(?:/(\d+))?", name)
        if m is None or "/floor" in name:
            continue
        function, n = m.group(1), m.group(2)
        floor_name = f"{function}/floor" + (f"/{n}" if n else "")
        rows.append((function, n or "", best[name], best[floor_name]))
    return rows


def machine(context):
    cpu = "unknown"
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    memory = ""
    try:
        kb = int(re.search(r"MemTotal:\s+(\d+)", Path("/proc/meminfo").read_text()).group(1))
        memory = f", {kb / 2**20:.0f} GiB"
    except (OSError, AttributeError):
        pass
    return (
        f"{cpu}, {os.cpu_count()} logical CPUs{memory}; {platform.platform()}; load average "
        f"{', '.join(f'{x:.2f}' for x in context.get('load_avg', []))} when the native run began"
    )


def conversion_section(cases, out):
    out.append("## Sequence conversion\n")
    out.append(
        "`equity.index_price_weighted(x, 3.0)`, (0.0 + x[0] + x[1] + ...) / 3.0, per element of x "
        "(the call's whole time divided by n). *pybind11* is the same function bound with "
        "pybind11's standard sequence conversion; *copied* is a hand-written loop that copies "
        "an exact list or tuple of floats, or a buffer of doubles, into a reserved "
        "`std::vector<double>` and calls the core function; *direct* is a hand-written loop that "
        "sums straight from the list's items or the buffer, with no vector at all. The goal "
        "compares pyquorvant with *copied* for lists and tuples (1.5x) and with *direct* for "
        "buffers (2x); both ratios are shown for every row.\n"
    )
    out.append(
        "| input | n | pyquorvant | pybind11 | copied | direct | ÷ pybind11 | ÷ copied "
        "| ÷ direct | goal | |"
    )
    out.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|")
    for c in cases:
        n, t = c["n"], c["times"]
        per = {k: v / n for k, v in t.items()}
        goal = SEQUENCE_GOAL[c["family"]]
        ratio = t["pyquorvant"] / t[SEQUENCE_FLOOR[c["family"]]]
        out.append(
            f"| {c['kind']} | {n:,} | {per['pyquorvant']:.2f} ns | {per['floor']:.2f} ns "
            f"| {per['copied']:.2f} ns | {per['direct']:.2f} ns "
            f"| {t['pyquorvant'] / t['floor']:.2f} | {t['pyquorvant'] / t['copied']:.2f} "
            f"| {t['pyquorvant'] / t['direct']:.2f} | {goal} x {SEQUENCE_FLOOR[c['family']]} "
            f"| {verdict(ratio, goal)} |"
        )
    out.append("")


def native_section(best, lto, out):
    out.append("## Native: every core function beside its inline floor\n")
    out.append(
        "Google Benchmark, the fastest of the repetitions. *core* calls the function in the "
        "static library as a user links it; *floor* is the same steps of src/steps/ that the "
        "core compiles, expanded inline in the benchmark, which the compiler sees whole. The arguments go through memory on every "
        "iteration, so neither can be folded or hoisted. The *LTO* columns repeat both against "
        "a copy of the core built for link-time optimisation, where the call itself can be "
        "inlined: for the functions of a few arithmetic operations the gap in the first columns "
        f"is the call. Goal: core ÷ floor ≤ {NATIVE_GOAL}. Sequences use n elements.\n"
    )
    header = "| function | n | core | floor | core ÷ floor | goal |"
    rule = "|---|---:|---:|---:|---:|---|"
    if lto:
        header += " LTO core | LTO floor | LTO ÷ |"
        rule += "---:|---:|---:|"
    out.append(header)
    out.append(rule)
    met = total = 0
    lto_rows = {(f, n): (c, fl) for f, n, c, fl in native_rows(lto)} if lto else {}
    for function, n, core, floor in native_rows(best):
        ratio = core / floor
        met += ratio <= NATIVE_GOAL
        total += 1
        line = (
            f"| {function} | {n and f'{int(n):,}'} | {fmt_ns(core)} | {fmt_ns(floor)} "
            f"| {ratio:.2f} | {verdict(ratio, NATIVE_GOAL)} |"
        )
        if lto:
            c, fl = lto_rows[(function, n)]
            line += f" {fmt_ns(c)} | {fmt_ns(fl)} | {c / fl:.2f} |"
        out.append(line)
    out.append("")
    return met, total


def python_section(cases, out):
    out.append("## Python: every function, positional and keyword calls\n")
    out.append(
        "Nanoseconds per call, best round of those interleaved in one process, less the cost of "
        "the empty timing loop. *floor*: the same registration tables bound with stock pybind11 "
        "3.1.0 casters and the same signatures (`quorvant_floor.pyquorvant`); *pure*: the formula "
        "in plain Python (benchmarks/pure.py); *peer*: another library computing the same "
        "quantity, timed once per input with its own call. Every ratio is pyquorvant's time "
        f"divided by the other's: below 1, pyquorvant is faster. Goal: ÷ floor ≤ {PYTHON_GOAL}. "
        "The peers compute the same quantity, not the same bits (numpy-financial's `npv` "
        "discounts the first value over zero periods, so it gets a leading 0.0, and sums "
        "pairwise).\n"
    )
    out.append(
        "| function | input | call | pyquorvant | floor | ÷ floor | goal | pure | ÷ pure "
        "| peer | peer time | ÷ peer |"
    )
    out.append("|---|---|---|---:|---:|---:|---|---:|---:|---|---:|---:|")
    met = total = 0
    for c in cases:
        t = c["times"]
        ratio = t["pyquorvant"] / t["floor"] if t["floor"] > 0 else float("inf")
        met += ratio <= PYTHON_GOAL
        total += 1
        peers = c["peers"] or [None]
        for i, peer in enumerate(peers):
            lead = (
                (
                    f"| {c['group']}.{c['function']} | {c['input']} | {c['call']} "
                    f"| {fmt_ns(t['pyquorvant'])} | {fmt_ns(t['floor'])} | {ratio:.2f} "
                    f"| {verdict(ratio, PYTHON_GOAL)} | {fmt_ns(t['pure'])} "
                    f"| {t['pyquorvant'] / t['pure']:.2f} "
                )
                if i == 0
                else "| | | | | | | | | | "
            )
            tail = (
                f"| {peer} | {fmt_ns(t[peer])} | {t['pyquorvant'] / t[peer]:.2f} |"
                if peer
                else "| | | |"
            )
            out.append(lead + tail)
    out.append("")
    return met, total


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--native", required=True)
    parser.add_argument("--native-lto")
    parser.add_argument("--python", required=True)
    parser.add_argument("--compiler", default="")
    parser.add_argument("--benchmark-version", default="")
    parser.add_argument("--command", default="bash scripts/bench")
    parser.add_argument("--note", action="append", default=[])
    parser.add_argument("--python-rerun", help="a second run of bench_python.py, for the flips")
    parser.add_argument("--arrays", help="the JSON of bench_arrays.py")
    parser.add_argument("--arrays-rerun", help="a second run of its rows, for the flips")
    parser.add_argument("--failures", help="the JSON of bench_failures.py")
    parser.add_argument("--frames", help="the JSON of bench_frames.py")
    parser.add_argument("--duckdb", help="the JSON of bench_duckdb.py")
    parser.add_argument("--pool", help="the JSON of bench_pool.py")
    parser.add_argument("--grad", help="the JSON of bench_grad.py")
    parser.add_argument("--libm", help="the JSON of bench_libm.py")
    parser.add_argument("--pow", help="the Markdown table of bench_pow")
    parser.add_argument("--native-before", help="the JSON of compare_native.py")
    parser.add_argument("--chart", help="where to write the chart (PNG), beside --out")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    best, context = native_best(args.native)
    lto = native_best(args.native_lto)[0] if args.native_lto else None
    py = json.loads(Path(args.python).read_text())
    v = py["versions"]

    body = []
    goals = []
    array_notes = []
    if args.arrays:
        a = json.loads(Path(args.arrays).read_text())
        av = a["versions"]
        array_notes = [
            (
                f"- Array timing: {a['rounds']} interleaved rounds per contender, each round at "
                f"least {a['batch_seconds'] * 1e3:.0f} ms (one call over the whole arrays, or as "
                "many as fill that time), fastest round kept; a row's rounds run together, each "
                "round every contender once, so that its contenders meet the same load (the JSON "
                "keeps each contender's median round too). The threads, the chart and the cluster "
                "take fewer rounds, as their sections say. The garbage collector is off while a "
                f"round runs, as in timeit. The array part took {a['seconds'] / 60:.1f} minutes; "
                f"dask {av['dask']}, distributed {av['distributed']}, matplotlib {av['matplotlib']}."
            ),
        ]
        (f_met, x_met, y_met), a_total = arrays.function_section(a, body)
        python_flips = None
        if args.python_rerun:
            python_flips = python_flip_count(
                py["functions"], json.loads(Path(args.python_rerun).read_text())["functions"]
            )
        if args.arrays_rerun:
            arrays.rerun_section(
                a, json.loads(Path(args.arrays_rerun).read_text()), python_flips, body
            )
        arrays.thread_section(a, body)
        arrays.cluster_section(a, body)
        if args.chart:
            arrays.chart(a, args.chart)
            arrays.chart_section(a, os.path.relpath(args.chart, Path(args.out).parent), body)
        goals += [
            (
                f"| arrays, every function | ufunc ≤ {arrays.FLOOR_GOAL} x its inline C++ floor "
                f"| {f_met} of {a_total} rows |"
            ),
            (
                f"| arrays, every function | ufunc ≤ numpy's expression of the same steps "
                f"({arrays.NUMPY_GOAL_MEMORY} x for market_cap) | {x_met} of {a_total} rows |"
            ),
            (
                f"| arrays, every function | ≥ {arrays.PYTHON_GOAL:.0f} x faster than the fastest "
                f"Python loop | {y_met} of {a_total} rows |"
            ),
        ]
    if args.failures:
        failed_met, failed_total = arrays.failure_section(
            json.loads(Path(args.failures).read_text()), body
        )
        goals.append(
            f"| arrays, failing calls | ≤ {arrays.FAILURE_TIME_GOAL:g} x the raw ufunc's time and "
            f"≤ {arrays.FAILURE_MEMORY_GOAL:g} x its peak memory, beyond a fixed cost "
            f"| {failed_met} of {failed_total} cases |"
        )
    if args.frames:
        frames_met, frames_total = arrays.frames_section(
            json.loads(Path(args.frames).read_text()), body
        )
        goals.append(
            f"| polars lazy queries | ≤ {arrays.FRAMES_GOAL:g} x the function on the "
            f"columns' numpy arrays | {frames_met} of {frames_total} cases |"
        )
    if args.duckdb:
        duckdb_met, duckdb_total = arrays.duckdb_section(
            json.loads(Path(args.duckdb).read_text()), body
        )
        goals.append(
            f"| DuckDB, the extension's functions | ≤ {arrays.DUCKDB_GOAL:g} x DuckDB's own "
            f"expression of the same steps | {duckdb_met} of {duckdb_total} cases |"
        )
    if args.grad:
        grad_met, grad_total = arrays.grad_section(json.loads(Path(args.grad).read_text()), body)
        goals.append(
            f"| arrays, partials | .grad ≤ {arrays.GRAD_GOAL:g} x the value's time per element "
            f"| {grad_met} of {grad_total} rows |"
        )
    if args.libm:
        for what, goal, met, total in arrays.libm_section(
            json.loads(Path(args.libm).read_text()),
            Path(args.pow).read_text() if args.pow else "",
            body,
        ):
            goals.append(f"| {what} | {goal} | {met} of {total} rows |")
    if args.pool:
        pool_met, pool_total = arrays.pool_section(json.loads(Path(args.pool).read_text()), body)
        goals.append(
            f"| arrays on the loops' thread pool, k = 1 to 8 | speedup ≥ "
            f"{arrays.POOL_GOAL:g} x a std::thread pool's on the same slices "
            f"| {pool_met} of {pool_total} cases |"
        )
    conversion_section(py["conversion"], body)
    n_met, n_total = native_section(best, lto, body)
    if args.native_before:
        arrays.native_before_section(json.loads(Path(args.native_before).read_text()), body)
    p_met, p_total = python_section(py["functions"], body)

    missing = [name for name in ("numpy-financial", "QuantLib") if not v.get(name)]
    head = [
        "# Benchmarks\n",
        (
            f"Generated by `{args.command}` on {datetime.now(UTC):%Y-%m-%d %H:%M} UTC; "
            "do not edit by hand: run the command again to regenerate this file.\n"
        ),
        f"- Machine: {machine(context)}.",
        (
            f"- Versions: {args.compiler}; Google Benchmark {args.benchmark_version}; CPython "
            f"{v['python']}; pybind11 {v['pybind11']}; numpy {v['numpy']}; numpy-financial "
            f"{v.get('numpy-financial') or 'not installed'}; "
            f"QuantLib {v.get('QuantLib') or 'not installed'}."
        ),
        (
            f"- Python timing: {py['rounds']} interleaved rounds of about "
            f"{py['batch_seconds'] * 1e3:.0f} ms per variant, best round kept; empty-loop cost "
            f"subtracted ({py['empty_loop_ns']:.1f} ns)."
        ),
        (
            "- The machine is shared with other builds, so single rows can be off by more than "
            "the margins of the goals; a row that misses its goal by a little may pass on another "
            "run, and the reverse."
        ),
        *array_notes,
        *(f"- {note}" for note in args.note),
        *(
            [f"- Not installed here, so without a peer column: {', '.join(missing)}."]
            if missing
            else []
        ),
        "",
        "## Goals\n",
        "| what | goal | met |",
        "|---|---|---|",
        f"| sequence conversion, lists and tuples | ≤ 1.5 x a hand-written copying loop | {c_met_family(py, 'sequence')} |",
        f"| sequence conversion, float64 buffers | ≤ 2 x a loop reading the buffer directly | {c_met_family(py, 'buffer')} |",
        f"| native, every function | core ≤ {NATIVE_GOAL} x its inline floor | {n_met} of {n_total} rows |",
        f"| Python, every function and call | ≤ {PYTHON_GOAL} x the stock pybind11 floor | {p_met} of {p_total} rows |",
        *goals,
        "",
    ]
    Path(args.out).write_text("\n".join(head + body))


def python_flip_count(first, second):
    """(rows whose verdict differs between two runs of the Python section, rows, which)."""

    def key(c):
        return (c["function"], c["input"], c["call"])

    def met(c):
        t = c["times"]
        return t["floor"] > 0 and t["pyquorvant"] / t["floor"] <= PYTHON_GOAL

    other = {key(c): c for c in second}
    flipped = [c for c in first if met(c) != met(other[key(c)])]
    detail = "; ".join(
        f"{c['function']} {c['input']} {c['call']} "
        f"{c['times']['pyquorvant'] / c['times']['floor']:.2f}, then "
        f"{other[key(c)]['times']['pyquorvant'] / other[key(c)]['times']['floor']:.2f}"
        for c in flipped
    )
    return len(flipped), len(first), detail


def c_met_family(py, family):
    rows = [c for c in py["conversion"] if c["family"] == family]
    met = sum(
        c["times"]["pyquorvant"] / c["times"][SEQUENCE_FLOOR[family]] <= SEQUENCE_GOAL[family]
        for c in rows
    )
    return f"{met} of {len(rows)} rows"


if __name__ == "__main__":
    main()
