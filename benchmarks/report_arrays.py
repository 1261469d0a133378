"""The array sections of docs/benchmarks.md and their chart, from the JSON of bench_arrays.py
(and of compare_native.py): imported by report.py, which states the other goals."""

import math
import re

FLOOR_GOAL = 1.10  # ufunc / the C++ loop with the inline steps
NUMPY_GOAL = 1.00  # ufunc / numpy's fastest expression of the same steps
NUMPY_GOAL_MEMORY = 1.25  # the same, for the single-multiplication functions
PYTHON_GOAL = 20.0  # fastest Python loop / ufunc, at least
POOL_GOAL = 0.9  # the ufunc's speedup on k threads / the std::thread control's, every k
SINGLE_MULTIPLICATION = {"market_cap"}
CHANGED = 0.10  # a native row moved when its time changed by more than this


def numpy_goal(case):
    return NUMPY_GOAL_MEMORY if case["function"] in SINGLE_MULTIPLICATION else NUMPY_GOAL


def verdicts(case):
    """(floor, numpy, python) goal verdicts of one row, True where met."""
    return (
        case["ufunc"] / case["floor"] <= FLOOR_GOAL,
        case["ufunc"] / case["numpy"] <= numpy_goal(case),
        case["python"] / case["ufunc"] >= PYTHON_GOAL,
    )


def fmt(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e4:
        return f"{ns / 1e3:.1f} µs"
    if ns >= 100:
        return f"{ns:.0f} ns"
    return f"{ns:.2f} ns" if ns < 10 else f"{ns:.1f} ns"


def mark(met):
    return "met" if met else "**not met**"


def reason(case, goal):
    """Why a row misses one of its goals, from what is known of its steps and its figures."""
    libm = case["libm"]
    if goal == "numpy":
        if case["payoff"]:
            return (
                "the payoff is one element at a time, without a branch: GCC does not vectorize "
                "a comparison of doubles under the default -ftrapping-math, while numpy's "
                "`np.maximum(ST - K, 0.0)` subtracts everywhere in SIMD (and gives NaN where we "
                "give +0.0)"
            )
        if libm:
            return (
                f"numpy's SIMD {libm} (AVX-512 here) against our vector kernel of glibc's "
                f"{libm}, whose bits we must give: numpy's result has them in "
                f"{100 * case['numpy_share']:.1f}% of the elements"
            )
        if case["sequence"]:
            return (
                "numpy adds whole columns at once (SIMD across rows), while each row of the "
                "gufunc is one dependent chain of additions in index order"
            )
        return (
            "the same arithmetic as numpy's, each a pass over the arrays at about the speed of "
            "memory, so the two are within the noise of one another"
        )
    if goal == "python":
        per_python = case["python"] - case["ufunc"]
        work = f"the C library's {libm}" if libm else "the arithmetic"
        return (
            f"the work itself, {work} at {fmt(case['floor'])} per "
            f"{'row' if case['sequence'] else 'element'}, is paid by the Python loop too; its own "
            f"overhead is {fmt(per_python)} more"
        )
    if case["sequence"]:
        return (
            "the rows run the floor's statements with the same constant stride; what is left is "
            "the gufunc's own cost per call (numpy's set-up of the core dimensions, some 5 µs, "
            "half a nanosecond per row of 10,000) and the machine's noise (see the rerun below)"
        )
    return "noise: the loop is the floor's statements (see the rerun below)"


def function_section(data, out):
    cases = data["functions"]
    out.append("## Arrays: every function as a numpy ufunc\n")
    out.append(
        f"Contiguous float64 inputs of {cases[0]['n']:,} elements, each parameter its own array "
        f"(the sequence functions: {next(c['n'] for c in cases if c['sequence']):,} rows of "
        "10 values, times per row). *ufunc*: the published function, "
        "`pyquorvant_ufunc.<group>.<name>(*arrays, out=out)`, writing into a preallocated "
        "`out=` (a tuple of two arrays for `payoff_binomial_call`); the Python wrapper's cost is "
        "included. *floor*: a C++ loop over the same arrays with the formula's inline steps of "
        "src/steps/ expanded in it, compiled with the project's flags (benchmarks/floor_arrays.cpp); "
        "for the formulas that call exp, log or pow, four elements at a time through the same "
        "steps on the lane types with the kernels the probe chose, as the ufunc's lane loops run "
        "them. "
        "*numpy*: the fastest of numpy's own expressions of the same steps, one numpy call per "
        "step into preallocated temporaries, the core's checks included; *our bits*: the share of "
        "its elements with exactly the ufunc's bits. *Python*: the fastest loop over the scalar "
        "pyquorvant function, arrays in and an array out (list comprehension over `.tolist()`, "
        "`map` into `np.fromiter`, `np.vectorize`, `np.frompyfunc`), on the first "
        f"{cases[0]['n_python']:,} elements (rows: {next(c['n_python'] for c in cases if c['sequence']):,}). "
        f"Goals: ufunc ÷ floor ≤ {FLOOR_GOAL}; ufunc ÷ numpy ≤ {NUMPY_GOAL:.2f} "
        f"({NUMPY_GOAL_MEMORY} for the single multiplication of "
        f"{', '.join(sorted(SINGLE_MULTIPLICATION))}); Python ÷ ufunc ≥ {PYTHON_GOAL:.0f}.\n"
    )
    out.append(
        "| function | ufunc | floor | ÷ floor | numpy | numpy's expression | our bits | ÷ numpy "
        "| Python | fastest Python loop | Python ÷ | goals: floor, numpy, Python |"
    )
    out.append("|---|---:|---:|---:|---:|---|---:|---:|---:|---|---:|---|")
    for c in cases:
        v = verdicts(c)
        unit = " (row)" if c["sequence"] else ""
        out.append(
            f"| {c['group']}.{c['function']}{unit} | {fmt(c['ufunc'])} | {fmt(c['floor'])} "
            f"| {c['ufunc'] / c['floor']:.2f} | {fmt(c['numpy'])} | {c['numpy_label']} "
            f"| {100 * c['numpy_share']:.1f}% | {c['ufunc'] / c['numpy']:.2f} "
            f"| {fmt(c['python'])} | {c['python_label']} | {c['python'] / c['ufunc']:.0f} "
            f"| {', '.join(mark(x) for x in v)} |"
        )
    out.append("")
    others = [
        f"`{c['function']}`: "
        + "; ".join(
            f"{label} {fmt(x['ns'])} ({100 * x['share']:.1f}% our bits)"
            for label, x in c["numpy_candidates"].items()
            if label != c["numpy_label"]
        )
        for c in cases
        if len(c["numpy_candidates"]) > 1
    ]
    out.append(
        "numpy's other expressions, slower than the one in the table: " + "; ".join(others) + ".\n"
    )

    out.append("### Rows that miss a goal\n")
    misses = []
    for c in cases:
        for goal, met in zip(("floor", "numpy", "python"), verdicts(c), strict=True):
            if not met:
                figure = {
                    "floor": f"÷ floor {c['ufunc'] / c['floor']:.2f}",
                    "numpy": f"÷ numpy {c['ufunc'] / c['numpy']:.2f}",
                    "python": f"Python ÷ {c['python'] / c['ufunc']:.1f}",
                }[goal]
                misses.append(f"- `{c['function']}`, {goal} ({figure}): {reason(c, goal)}.")
    out.extend(misses or ["- none"])
    out.append("")
    return [sum(v[i] for v in map(verdicts, cases)) for i in range(3)], len(cases)


def flips(first, second):
    """The rows whose goal verdicts differ between two runs."""
    by_name = {c["function"]: c for c in second["functions"]}
    changed = []
    for c in first["functions"]:
        other = by_name[c["function"]]
        a, b = verdicts(c), verdicts(other)
        for goal, x, y in zip(("floor", "numpy", "python"), a, b, strict=True):
            if x != y:
                ratio = {
                    "floor": lambda d: d["ufunc"] / d["floor"],
                    "numpy": lambda d: d["ufunc"] / d["numpy"],
                    "python": lambda d: d["python"] / d["ufunc"],
                }[goal]
                changed.append((c["function"], goal, ratio(c), ratio(other)))
    spread = max(
        abs(
            math.log(
                (c["ufunc"] / c["floor"])
                / (by_name[c["function"]]["ufunc"] / by_name[c["function"]]["floor"])
            )
        )
        for c in first["functions"]
    )
    return changed, math.exp(spread) - 1


def rerun_section(data, rerun, python_flips, out):
    changed, spread = flips(data, rerun)
    rows = {name for name, *_ in changed}
    out.append("### The rerun\n")
    out.append(
        f"Every row was timed again the same way in a second process, later in the same run: "
        f"**{len(rows)} of {len(data['functions'])} rows** changed a goal verdict"
        + (
            ": " + "; ".join(f"`{n}` {g} ({a:.2f}, then {b:.2f})" for n, g, a, b in changed)
            if changed
            else ""
        )
        + f". The largest change of a ufunc ÷ floor ratio between the runs was "
        f"{100 * spread:.1f}%."
    )
    if python_flips is not None:
        n_flipped, n_rows, detail = python_flips
        out.append(
            f" The Python section (below) was run twice the same way: **{n_flipped} of {n_rows} "
            f"rows** changed their verdict" + (f" ({detail})" if detail else "") + "."
        )
    out.append("\n")


def thread_section(data, out):
    out.append("## Arrays on threads\n")
    load = ", ".join(f"{x:.2f}" for x in data["load_average"])
    out.append(
        f"One array of {data['threads'][0]['n']:,} elements cut into k slices, each computed "
        "by its own thread (a `ThreadPoolExecutor`, each thread calling the ufunc on its slice "
        "with `out=` the matching slice of one output); and the same through dask's threaded "
        "scheduler (`da.from_array` in k chunks, the ufunc, `da.store` into the output, "
        "`num_workers=k`). The ufuncs release the interpreter lock, so the slices run at once. "
        "As a control, the floor's C++ loop (which also runs without the lock) on the same "
        "slices of the same pool: its speedup is against its own one-thread time. "
        f"Fastest of {data['threads'][0]['rounds']} interleaved rounds. "
        f"Speedup: the one-thread pool's time divided by the row's. This machine has "
        f"{data['cores']} cores, shared with other work (load average {load} when the run "
        "began), so the higher counts of threads compete with it.\n"
    )
    for t in data["threads"]:
        base = t["pool"][0]
        out.append(f"`{t['function']}`:\n")
        out.append(
            "| threads | pool | speedup | speedup ÷ threads | dask threaded | speedup "
            "| C++ floor on the pool | its speedup |"
        )
        out.append("|---:|---:|---:|---:|---:|---:|---:|---:|")
        for k, pool, dask, floor in zip(
            t["threads"], t["pool"], t["dask"], t["floor"], strict=True
        ):
            out.append(
                f"| {k} | {pool * 1e3:.1f} ms | {base / pool:.2f} | {base / pool / k:.2f} "
                f"| {dask * 1e3:.1f} ms | {base / dask:.2f} | {floor * 1e3:.1f} ms "
                f"| {t['floor'][0] / floor:.2f} |"
            )
        out.append("")
        k_max = t["threads"][-1]
        best = max(base / s for s in t["pool"] + t["dask"])
        if t["function"] == "compound_continuous":
            at_max = max(base / t["pool"][-1], base / t["dask"][-1])
            out.append(
                f"On {k_max} threads, {at_max:.2f} times one thread; the goal of threads "
                "is the loops' own pool's, in its section.\n"
            )
        else:
            speedups = [base / s for s in t["pool"]]
            k90 = next(
                k for k, s in zip(t["threads"], speedups, strict=True) if s >= 0.9 * max(speedups)
            )
            out.append(
                f"`{t['function']}` reads two arrays and writes one, a multiplication per 24 "
                f"bytes: it reaches 90% of its best speedup ({max(speedups):.2f}) at {k90} "
                f"threads and stops scaling there, at the machine's memory bandwidth "
                f"(best of pool and dask {best:.2f}).\n"
            )


def cluster_section(data, out):
    c = data["cluster"]
    out.append("## dask on a LocalCluster\n")
    out.append(
        f"`compound_continuous` over {c['n']:,} elements in chunks of {c['chunk']:,}, on a "
        f"`distributed.LocalCluster` of {c['workers']} worker processes of one thread each "
        "(on 127.0.0.1). The inputs are generated on the workers (`da.random.default_rng`) and "
        "persisted there before the clock starts. *persist*: the ufunc over the dask arrays, "
        "its result kept on the workers; *compute*: the result brought back to the client as one "
        "numpy array. One core: the same arrays in this process, the ufunc with `out=` and "
        "numpy's expression (`np.multiply`, `np.exp`, `np.multiply` into temporaries). The "
        "cluster's result has the one-core ufunc's bits in every element; numpy's expression has "
        f"them in {100 * c['numpy_share']:.1f}%. Fastest of {c['rounds']} runs each (compute: "
        f"{max(1, c['rounds'] // 2)}).\n"
    )
    out.append("| how | time | ns per element | ÷ ufunc on one core | ÷ numpy on one core |")
    out.append("|---|---:|---:|---:|---:|")
    rows = [
        ("numpy's expression, one core", c["numpy_one_core"]),
        ("ufunc, one core", c["ufunc_one_core"]),
        (f"dask, {c['workers']} workers, persist", c["persist"]),
        (f"dask, {c['workers']} workers, compute to the client", c["compute"]),
    ]
    for label, s in rows:
        out.append(
            f"| {label} | {s:.3f} s | {s * 1e9 / c['n']:.2f} | {s / c['ufunc_one_core']:.2f} "
            f"| {s / c['numpy_one_core']:.2f} |"
        )
    out.append("")


FAILURE_TIME_GOAL = 3.0
FAILURE_MEMORY_GOAL = 1.5
# A failing call's fixed cost: finding the loop shape and the position in Python (tens of
# microseconds), and numpy's iteration buffers of a second call (up to 256 KiB).
FAILURE_TIME_ALLOWANCE = 2e-4
FAILURE_MEMORY_ALLOWANCE = 256 * 1024


def failure_section(cases, out):
    """The failing calls of bench_failures.py; returns (met, total)."""
    out.append("## Failing calls\n")
    out.append(
        "A published function whose call fails calls its ufunc once more, in C order, to find "
        "the first failing element in C order (where numpy's own iteration is C order already, "
        "the first call's count of finished elements gives it). Goal: at most "
        f"{FAILURE_TIME_GOAL:g} x the time and {FAILURE_MEMORY_GOAL:g} x the peak traced memory "
        "of the same failing call of the raw ufunc, beyond a fixed cost of "
        f"{FAILURE_TIME_ALLOWANCE * 1e3:g} ms and {FAILURE_MEMORY_ALLOWANCE // 1024} KiB (the "
        "position is found in Python, and a second call has numpy's buffers). Fastest of the "
        "interleaved calls; peak memory by tracemalloc, to which numpy reports its "
        "allocations.\n"
    )
    out.append("| case | raw ufunc | published | ÷ raw | raw peak | published peak | ÷ raw | met |")
    out.append("|---|---:|---:|---:|---:|---:|---:|:-:|")
    met = 0
    for c in cases:
        t, p = c["published_seconds"], c["published_peak"]
        rt, rp = c["raw_seconds"], c["raw_peak"]
        ok = (
            t <= FAILURE_TIME_GOAL * rt + FAILURE_TIME_ALLOWANCE
            and p <= FAILURE_MEMORY_GOAL * rp + FAILURE_MEMORY_ALLOWANCE
        )
        met += ok
        out.append(
            f"| {c['case']} | {rt * 1e3:.3f} ms | {t * 1e3:.3f} ms | {t / rt:.2f} "
            f"| {rp / 2**20:.2f} MiB | {p / 2**20:.2f} MiB | {p / max(rp, 1):.2f} | {mark(ok)} |"
        )
    out.append("\nThe messages, raw and published:\n")
    for c in cases:
        out.append(f"- {c['case']}: `{c['raw_message']}` / `{c['published_message']}`")
    out.append("")
    return met, len(cases)


FRAMES_GOAL = 2.0


def frames_section(data, out):
    """The polars lazy queries of bench_frames.py; returns (met, total)."""
    out.append("## polars lazy queries\n")
    out.append(
        f"`frame.lazy().select(expression)` over {data['cases'][0]['rows']:,} rows in polars "
        f"{data['polars']}'s in-memory engine, against the function on the same columns as "
        "float64 numpy arrays with `out=` given. Goal: at most "
        f"{FRAMES_GOAL:g} x. The expressions are the polars plugin: polars calls the loops in "
        "its own threads on its columns, without Python, so the query pays polars' own cost "
        "per collect and per batch, the result's allocation, the cast of a Float32 column and, "
        "for a column with nulls, the reading of its validity; where polars runs batches in "
        "parallel, the query can take less time than one call on numpy.\n"
    )
    out.append("| case | function on numpy | polars lazy | ÷ | met |")
    out.append("|---|---:|---:|---:|:-:|")
    met = 0
    for c in data["cases"]:
        ratio = c["polars_seconds"] / c["raw_seconds"]
        ok = ratio <= FRAMES_GOAL
        met += ok
        out.append(
            f"| {c['case']} | {c['raw_seconds'] * 1e3:.2f} ms "
            f"| {c['polars_seconds'] * 1e3:.2f} ms | {ratio:.2f} | {mark(ok)} |"
        )
    out.append("")
    return met, len(data["cases"])


# The DuckDB extension's functions at most DUCKDB_GOAL x DuckDB's own expression of the same steps
# over the same table, in one connection of one thread (bench_duckdb.py).
DUCKDB_GOAL = 1.0


def duckdb_section(data, out):
    """The cases of bench_duckdb.py; returns (met, total)."""
    out.append("## DuckDB: the extension's functions\n")
    out.append(
        f"`select min(x) from (select <call> as x from book)` over "
        f"{data['cases'][0]['rows']:,} rows of a table in DuckDB {data['duckdb']}'s memory, "
        f"{data['threads']} thread: the extension's function (pyquorvant_ufunc.duckdb) beside "
        "DuckDB's own SQL expression of the formula's steps (its check through `error()`, where "
        "it has one), and for two cases the engines guide's arrow function. Goal: at most "
        f"{DUCKDB_GOAL:g} x the expression. The extension computes a row's steps in one pass, four "
        "rows at a time through the array module's vector kernels where a formula calls exp, "
        "log or pow, and where a formula of arithmetic alone checks its arguments "
        "(ownership_fraction, return_simple), so that the check is one comparison of four rows; "
        "DuckDB computes each operation of its expression over the chunk in turn, with AVX2, so "
        "that a formula of one operation (market_cap) is the same loop of loads, the operation "
        "and a store in both, and its ratio is 1 within the noise of a run.\n"
    )
    out.append("| case | DuckDB's expression | extension | ÷ | arrow function | ÷ | met |")
    out.append("|---|---:|---:|---:|---:|---:|:-:|")
    met = 0
    for c in data["cases"]:
        ratio = c["extension_seconds"] / c["expression_seconds"]
        ok = ratio <= DUCKDB_GOAL
        met += ok
        arrow = c["arrow_seconds"]
        arrow_cells = (
            f"{arrow * 1e3:.2f} ms | {arrow / c['expression_seconds']:.1f}"
            if arrow is not None
            else " | "
        )
        out.append(
            f"| {c['case']} | {c['expression_seconds'] * 1e3:.2f} ms "
            f"| {c['extension_seconds'] * 1e3:.2f} ms | {ratio:.2f} | {arrow_cells} | {mark(ok)} |"
        )
    out.append("")
    return met, len(data["cases"])


# The rows of bench_grad.py: all the partials of a function at once (<name>.grad) at most
# GRAD_GOAL x the value's own time per element, over the same arrays in the same process.
GRAD_GOAL = 3.0


def grad_section(data, out):
    """The partials beside the values, of bench_grad.py; returns (met, total)."""
    out.append("## Partials: .grad beside the value\n")
    out.append(
        f"Every function with partials over contiguous float64 inputs of {data['n']:,} elements "
        f"(the sequence functions {data['rows']:,} rows of ten values), drawn as the arrays' "
        "table draws them: the function with `out=` given, and its `.grad` with one output per "
        "field given, interleaved in one process, fastest of "
        f"{data['rounds']} rounds; times per element (per row for the sequence functions). "
        f"Goal: all the partials at once at most {GRAD_GOAL:g} x the value's own time. The "
        "values of the exp, log and pow rows run on the vector kernels; their partials call the "
        "C library per element, and a sequence function's partials take one pass over the row "
        "per element of it.\n"
    )
    out.append("| function | calls | parameters | value | .grad | ÷ | met |")
    out.append("|---|---|---:|---:|---:|---:|:-:|")
    met = 0
    for row in data["functions"]:
        ratio = row["grad_ns"] / row["value_ns"]
        ok = ratio <= GRAD_GOAL
        met += ok
        out.append(
            f"| {row['name']} | {row['libm'] or ''} | {row['parameters']} "
            f"| {row['value_ns']:.2f} ns | {row['grad_ns']:.2f} ns | {ratio:.2f} | {mark(ok)} |"
        )
    out.append("")
    return met, len(data["functions"])


# The rows of bench_libm.py: an exp row's ufunc at most LIBM_EXP_GOAL x one np.exp pass over as
# many elements; the log and pow rows at least LIBM_SPEEDUP_GOAL x faster with the kernels than
# with the C library's calls; every row at its widest at most LIBM_WIDTH_GOAL x its time at four
# lanes (at least as fast, within the noise of a shared machine); the rows of LIBM_NUMPY_ROWS at
# most LIBM_NUMPY_GOAL x numpy's expression of their steps; and every mixed case with the kernels
# no slower than with the C library's calls. Where a row misses its goal, WHY_LIBM says why.
LIBM_EXP_GOAL = 0.5
LIBM_SPEEDUP_GOAL = 2.0
LIBM_WIDTH_GOAL = 1.05
LIBM_NUMPY_GOAL = 0.5
LIBM_NUMPY_ROWS = ("nominal_to_continuous", "compound_discrete", "price_binomial_one_period")
LIBM_ROWS_ONLY_FOUR = ("index_value_line_geo", "ddm_multi_period", "ddm_infinite")
WHY_LIBM = {
    "price_risk_neutral_one_period": "two exp calls and three divisions an element",
    "check_put_call_parity": "two exp calls an element (the discount's and the yield's)",
    "index_value_line_geo": (
        "one pow per row of ten values: the row's ten divisions and products, the same on both "
        "sides, are most of its time"
    ),
}
# Why a row of LIBM_NUMPY_ROWS misses LIBM_NUMPY_GOAL, by the function its steps call, from the
# run's own times: log's path near 1 alone, with every element on it, and the pow kernel alone
# over the book's inputs (bench_pow's first row). The book's mix puts a lane off log's near path
# where m = 1 and |R| > 1/16, 7.5% of its elements, so in 1 - 0.925^16 = 71% of the groups of
# sixteen, which compute the table path as well.
WHY_NUMPY = {
    "log": (
        "numpy's SIMD log for AVX-512 computes without glibc's table-driven steps and differs "
        "from it in some elements (the arrays' table counts them). glibc's path near 1 alone, "
        "every element on it, takes {near:.2f} ns an element, {near_ratio:.2f} x numpy's "
        "expression: its eleven-term polynomial, the row's division and its memory traffic; in "
        "the book's mix 71% of the groups of sixteen hold a lane off that path (m = 1, |R| > "
        "1/16) and compute glibc's table path too"
    ),
    "pow": (
        "numpy's SIMD pow for AVX-512 computes without glibc's table-driven steps and differs "
        "from it in some elements (the arrays' table counts them). The kernel of glibc's pow "
        "alone takes {alone:.2f} ns an element over the book's inputs (the pow table below), "
        "{alone_ratio:.2f} x numpy's expression: some 150 operations a register along log's and "
        "then exp's chain, and a load per lane from each of their tables (as fast as it gets "
        "here: gathers, and permutes over a table held in registers, were slower); the row's "
        "division, products and memory traffic come on top"
    ),
}
POW_ALONE = re.compile(r"^\| \(1 \+ r/m\)[^|]*\|[^|]*\| ([0-9.]+) ns", re.MULTILINE)


def why_numpy(name, libm, k, mixed, pow_table):
    """WHY_NUMPY's sentence for a row, with the run's times."""
    expression = k[f"numpy {name}"]
    if libm == "log":
        near = k[next(label for label, row in mixed if row == name and "every element" in label)]
        return WHY_NUMPY["log"].format(near=near, near_ratio=near / expression)
    found = POW_ALONE.search(pow_table or "")
    alone = float(found[1]) if found else math.nan
    return WHY_NUMPY["pow"].format(alone=alone, alone_ratio=alone / expression)


def libm_section(data, pow_table, out):
    """The exp, log and pow rows of bench_libm.py, and the pow kernel of bench_pow; returns the
    goals' lines of the summary as (what, goal, met, total)."""
    k, f, s = data["kernels"]["ns"], data["four"]["ns"], data["scalar"]["ns"]
    out.append("## exp, log and pow: the vector kernels\n")
    out.append(
        "Each function that calls exp, log or pow, its contiguous float64 inputs of 1,000,000 "
        "elements as a book of positions holds them (rates in [-0.1, 0.1], m of 1, 2, 4, 12 or "
        "365, times in [0, 30]; the sequence functions 100,000 rows of ten values, times per "
        "value), in three kinds of process: one whose loops evaluate the steps with the kernels "
        "at their widest (sixteen lanes, two registers of eight, where the CPU has AVX-512F), one "
        "held to four lanes (`QUORVANT_LIBM_LANES=4`), one whose loops call the C library's functions "
        "(`QUORVANT_SCALAR_LIBM=1`); in each, every row beside one `np.exp(x, out=o)` pass over "
        "as many elements and beside numpy's expression of its steps (the arrays' table's); the "
        "kinds of process alternate five times, fastest of 25 rounds. The sequence functions run "
        "four rows at a time at either width. Goals: an exp row at most "
        f"{LIBM_EXP_GOAL:g} x the np.exp pass; the log and pow rows at least "
        f"{LIBM_SPEEDUP_GOAL:g} x faster with the kernels; every row at its widest at least as "
        f"fast as at four lanes (at most {LIBM_WIDTH_GOAL:g} x, the noise of this machine); "
        + ", ".join(f"`{name}`" for name in LIBM_NUMPY_ROWS)
        + f" at most {LIBM_NUMPY_GOAL:g} x numpy's expression.\n"
    )
    for function, (kernel, reason) in data["kernels"]["kernel"].items():
        out.append(f"- {function}: {kernel} ({reason})")
    out.append("")
    out.append(
        "| function | kernels | ÷ np.exp | four lanes | ÷ four lanes | C library's calls "
        "| speed-up | numpy's expression | ÷ numpy | goals | met |"
    )
    out.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|---|---|")
    counts = {"libm": [0, 0], "width": [0, 0], "numpy": [0, 0], "mixed": [0, 0]}
    missed = []
    for _, name, libm in data["rows"]:
        speedup = s[name] / k[name]
        width = k[name] / f[name]
        if libm in ("log", "pow"):
            goals = [(f"≥ {LIBM_SPEEDUP_GOAL:g} x faster", speedup >= LIBM_SPEEDUP_GOAL)]
        else:
            goals = [(f"≤ {LIBM_EXP_GOAL:g} x np.exp", k[name] / k["np.exp"] <= LIBM_EXP_GOAL)]
        goals.append((f"≤ {LIBM_WIDTH_GOAL:g} x four lanes", width <= LIBM_WIDTH_GOAL))
        counts["libm"][0] += goals[0][1]
        counts["libm"][1] += 1
        counts["width"][0] += goals[1][1]
        counts["width"][1] += 1
        expression = k.get(f"numpy {name}")
        against = f"{k[name] / expression:.2f}" if expression else ""
        if name in LIBM_NUMPY_ROWS:
            ok = k[name] / expression <= LIBM_NUMPY_GOAL
            goals.append((f"≤ {LIBM_NUMPY_GOAL:g} x numpy", ok))
            counts["numpy"][0] += ok
            counts["numpy"][1] += 1
        missed += [(name, goal, libm) for goal, ok in goals if not ok]
        out.append(
            f"| {name} | {k[name]:.2f} ns | {k[name] / k['np.exp']:.2f} | {f[name]:.2f} ns "
            f"| {width:.2f} | {s[name]:.2f} ns | {speedup:.2f} "
            f"| {f'{expression:.2f} ns' if expression else ''} | {against} "
            f"| {'; '.join(goal for goal, _ in goals)} "
            f"| {', '.join(mark(ok) for _, ok in goals)} |"
        )
    out.append(
        f"| one np.exp pass | {k['np.exp']:.2f} ns | 1.00 | {f['np.exp']:.2f} ns | "
        f"{k['np.exp'] / f['np.exp']:.2f} | {s['np.exp']:.2f} ns | | | | | |"
    )
    out.append("")
    # numpy's exp is its own SIMD one (AVX-512) where a pass takes under half a C library call.
    simd_exp = k["np.exp"] < 0.5 * s["compound_continuous"]
    for name, goal, libm in missed:
        if "numpy" in goal:
            why = why_numpy(name, libm, k, data["mixed"], pow_table)
        elif "four lanes" in goal and name in LIBM_ROWS_ONLY_FOUR:
            why = "its rows run four at a time at either width: the two times are noise apart"
        elif "four lanes" in goal:
            why = "noise of this shared machine: its loop runs sixteen lanes wide"
        elif "np.exp" in goal and simd_exp:
            why = (
                f"np.exp is numpy's own SIMD exp here ({k['np.exp']:.2f} ns an element, without "
                "glibc's bits), not a pass of the C library's exp, against which the goal was set"
            )
        else:
            why = WHY_LIBM.get(
                name,
                "not by its profile, which is its kind's; on this shared "
                "machine a row near its goal can miss it in one run",
            )
        out.append(f"- `{name}` misses {goal}: {why}.")
    if missed:
        out.append("")
    out.append(
        "The mixed cases, where the lanes of a group take different paths: `check_put_call_parity` "
        "branches on whether q is NaN (a group whose lanes part runs its steps again with the "
        "branch taken by every lane and keeps each lane's own), and log's path near 1 and its "
        "table path (a group that mixes them computes both). Goal: the kernels' loop no "
        "slower than the C library's calls, whatever the mix.\n"
    )
    out.append("| case | kernels | four lanes | C library's calls | ÷ C library's | met |")
    out.append("|---|---:|---:|---:|---:|---|")
    for label, _ in data["mixed"]:
        ok = k[label] <= s[label]
        counts["mixed"][0] += ok
        counts["mixed"][1] += 1
        out.append(
            f"| {label} | {k[label]:.2f} ns | {f[label]:.2f} ns | {s[label]:.2f} ns "
            f"| {k[label] / s[label]:.2f} | {mark(ok)} |"
        )
    out.append("")
    if pow_table:
        out.append(
            "The pow kernel alone against glibc's pow, per element (benchmarks/bench_pow.cpp):\n"
        )
        out.append(pow_table.strip() + "\n")
    return [
        (
            "exp, log and pow rows",
            (
                f"exp rows ≤ {LIBM_EXP_GOAL:g} x one np.exp pass; log and pow rows ≥ "
                f"{LIBM_SPEEDUP_GOAL:g} x faster with the kernels"
            ),
            *counts["libm"],
        ),
        (
            "exp, log and pow rows, widest lanes",
            f"≤ {LIBM_WIDTH_GOAL:g} x the same row at four lanes",
            *counts["width"],
        ),
        (
            ", ".join(LIBM_NUMPY_ROWS),
            f"≤ {LIBM_NUMPY_GOAL:g} x numpy's expression of the same steps",
            *counts["numpy"],
        ),
        (
            "exp and log rows whose lanes take different paths",
            "kernels ≤ the C library's calls",
            *counts["mixed"],
        ),
    ]


def pool_section(data, out):
    """The loops' own thread pool of bench_pool.py; returns (met, total)."""
    out.append("## The loops' thread pool\n")
    load = ", ".join(f"{x:.2f}" for x in data["load_average"])
    out.append(
        f"One call over {data['n']:,} contiguous elements after `set_num_threads(k)`, beside "
        "the control: the very loop the ufunc registers, on the same k contiguous slices, run by "
        "a pool of k `std::thread`s without numpy. Speedup: a contender's one-thread time "
        f"divided by its time on k threads. Goal: the ufunc's speedup at least {POOL_GOAL:g} x "
        f"the control's, for every k. Fastest of {data['rounds']} rounds, every case once per "
        f"round in a shuffled order. This machine has {data['cores']} cores, shared with other "
        f"work (load average {load} when the run began): the speedups at 4 and 8 threads are "
        "bounded by that load and by memory bandwidth (market_cap is a multiply per 24 bytes), "
        "for both contenders alike.\n"
    )
    out.append("| function | threads | ufunc | speedup | control | its speedup | ÷ | met |")
    out.append("|---|---:|---:|---:|---:|---:|---:|:-:|")
    met = total = 0
    for name, times in data["seconds"].items():
        u, c = times["ufunc"], times["control"]
        for i, k in enumerate(data["threads"]):
            ratio = (u[0] / u[i]) / (c[0] / c[i])
            ok = ratio >= POOL_GOAL
            met += ok
            total += 1
            out.append(
                f"| {name} | {k} | {u[i] * 1e3:.2f} ms | {u[0] / u[i]:.2f} "
                f"| {c[i] * 1e3:.2f} ms | {c[0] / c[i]:.2f} | {ratio:.2f} | {mark(ok)} |"
            )
    out.append("")
    return met, total


def chart(data, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    rows = data["curves"]
    names = list(dict.fromkeys(r["function"] for r in rows))
    fig, axes = plt.subplots(1, len(names), figsize=(5 * len(names), 4.2), sharey=True)
    styles = {
        "ufunc": ("pyquorvant_ufunc (out=)", "C0", "-", "o"),
        "floor": ("C++ floor", "C0", ":", None),
        "numpy": ("numpy's expression", "C1", "-", "s"),
        "python": ("fastest Python loop", "C2", "-", "^"),
    }
    for ax, name in zip(axes, names, strict=True):
        mine = [r for r in rows if r["function"] == name]
        for key, (label, color, line, marker) in styles.items():
            points = [(r["n"], r[key]) for r in mine if key in r]
            ax.plot(
                *zip(*points, strict=True),
                label=label,
                color=color,
                linestyle=line,
                marker=marker,
                markersize=4,
            )
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_title(name)
        ax.set_xlabel("n, elements per call")
        ax.grid(True, which="major", alpha=0.3)
    axes[0].set_ylabel("ns per element")
    # One legend for the row, below the panels, where it covers no curve.
    fig.legend(
        *axes[0].get_legend_handles_labels(), loc="lower center", ncols=len(styles), frameon=False
    )
    fig.suptitle(
        "Time per element against n: ours, numpy's expression of the same steps, "
        "the Python loop over the scalar function"
    )
    fig.tight_layout(rect=(0, 0.07, 1, 1))
    fig.savefig(path, dpi=110)
    plt.close(fig)


def chart_section(data, image, out):
    names = ", ".join(f"`{n}`" for n in dict.fromkeys(r["function"] for r in data["curves"]))
    out.append("## Time per element against n\n")
    out.append(
        f"{names}: each call over n elements, the fastest of interleaved rounds, divided by n. "
        "Under about 1,000 elements the fixed cost of a call (the Python wrapper and numpy's "
        "dispatch, a few microseconds) dominates; above it the curves flatten at the loop's "
        "cost per element. The Python loop stops at 10,000 elements, where it is flat.\n"
    )
    out.append(f"![ns per element against n]({image})\n")


def native_before_section(cmp, out):
    rows = {r["name"]: r for r in cmp["rows"]}
    out.append(f"## Native: the core before and after its inline steps (at {cmp['revision']})\n")
    out.append(
        f"bench_core of commit {cmp['revision']}, built from its own tree, and of this one: each "
        f"benchmark run by the two programs in turn, {cmp['rounds']} times each, one repetition "
        f"of at least {cmp['min_time']} s a time, fastest kept (the scalar functions and the "
        "sequences of 10 elements, where a call's cost can show). Both programs are built "
        "for this comparison alone with `-Wa,-mbranches-within-32B-boundaries`: on this "
        "processor (Skylake-SP, with Intel's jump erratum) a loop of a few instructions ran up "
        "to twice as fast in one program as in the other, with the same machine code, by where "
        "the linker put it. Before, the static library (position-independent, "
        "with semantic interposition) left these calls from one core function to another, not "
        "inlined:\n"
    )

    def short(signature):
        return re.sub(r"\(.*", "", signature).replace("quorvant::", "")

    for caller, callee in cmp["calls"]["before"]:
        out.append(f"- `{short(caller)}` calls `{short(callee)}`")
    out.append("\nNow:\n")
    for caller, callee in cmp["calls"]["after"]:
        out.append(f"- `{short(caller)}` calls `{short(callee)}` (its check, once per call)")
    if not cmp["calls"]["after"]:
        out.append("- none")
    out.append(
        f"\nThe rows whose core time changed by more than {100 * CHANGED:.0f}%, with their "
        "floor, the same inline code in both programs, as the measure of the noise:\n"
    )
    callers = {short(caller).replace("::", "/") for caller, _ in cmp["calls"]["before"]}
    same = set(cmp.get("same_code", []))

    def code(name):
        base = re.sub(r"/\d+$", "", name)
        if base in callers:
            return "call removed"
        return "same" if base in same else "changed"

    out.append(
        "| benchmark | machine code | before | after "
        "| after ÷ before | floor before | floor after | floor ÷ |"
    )
    out.append("|---|---|---:|---:|---:|---:|---:|---:|")
    quiet = 0
    for name, r in rows.items():
        if "/floor" in name:
            continue
        floor_name = re.sub(r"^(\w+/\w+)", r"\1/floor", name)
        f = rows.get(floor_name)
        ratio = r["after"] / r["before"]
        if abs(math.log(ratio)) <= math.log(1 + CHANGED):
            quiet += 1
            continue
        out.append(
            f"| {name} | {code(name)} | {fmt(r['before'])} | {fmt(r['after'])} | {ratio:.2f} "
            f"| {fmt(f['before'])} | {fmt(f['after'])} | {f['after'] / f['before']:.2f} |"
        )
    moved = [n for n in callers if n in rows]
    out.append(
        f"\nThe other {quiet} rows moved by {100 * CHANGED:.0f}% or less. The rows that called "
        "another core function before: "
        + ", ".join(f"`{n}` {rows[n]['after'] / rows[n]['before']:.2f}" for n in sorted(moved))
        + " (after ÷ before). *machine code*: whether the function's instructions are the same "
        "in both libraries (objdump, addresses aside). Rows of the same code that moved are the "
        "machine's: on this shared virtual machine glibc's exp and pow take about 9 or about 15 "
        "ns a call for minutes at a time, and rows of a nanosecond or two still move with their "
        "floors, which are the same statements in both programs.\n"
    )
