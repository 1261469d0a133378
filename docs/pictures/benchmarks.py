"""The benchmark chart, from the tables of docs/benchmarks.md (which `bash scripts/bench` writes
from its measurements): time per call of every scalar function, and the cost per element of a
sequence argument, pyquorvant beside the same tables bound with stock pybind11 and plain Python."""

import re

import matplotlib.pyplot as plt
from benchmarks_md import BENCHMARKS, table

UNITS = {"ns": 1.0, "µs": 1e3, "ms": 1e6}


def ns(text: str) -> float:
    value, unit = text.split()
    return float(value) * UNITS[unit]


def grouped(draw, rows, columns):
    """Three bars per row, one per (column, label), side by side; draw is Axes.bar or barh."""
    for offset, (column, label) in zip((-0.27, 0.0, 0.27), columns.items(), strict=True):
        draw(
            [i + offset for i in range(len(rows))],
            [ns(row[column]) for row in rows],
            0.27,
            label=label,
        )


python = table("Python", ("function", "input", "call", "pyquorvant", "floor", "pure"))
conversion = table("Sequence conversion", ("input", "n", "pyquorvant", "pybind11", "copied"))
if python is None or conversion is None:
    raise RuntimeError(
        f"{BENCHMARKS.name} has lost the tables of the Python calls or of the "
        "sequence conversion that this chart draws"
    )
calls = [row for row in python if row["input"] == "scalars" and row["call"] == "positional"]
sequences = [row for row in conversion if row["n"] == "1,000"]

figure, (per_call, per_element) = plt.subplots(
    1, 2, figsize=(11, 8), gridspec_kw={"width_ratios": [3, 2]}, layout="constrained"
)
grouped(
    per_call.barh,
    calls,
    {"pyquorvant": "pyquorvant", "floor": "stock pybind11 (floor)", "pure": "plain Python"},
)
per_call.set_yticks(range(len(calls)), [row["function"] for row in calls], fontsize=8)
per_call.invert_yaxis()
per_call.set_title("one call, positional scalars", pad=30)
per_call.set(xlabel="ns per call (less is faster)")
# Legends between the title and the bars, where they cover none.
per_call.legend(loc="lower left", bbox_to_anchor=(0.0, 1.0), ncols=3, fontsize=8, frameon=False)
per_call.grid(axis="x", alpha=0.3)

grouped(
    per_element.bar,
    sequences,
    {"pyquorvant": "pyquorvant", "pybind11": "stock pybind11", "copied": "hand-written copy"},
)
per_element.set_xticks(range(len(sequences)), [row["input"] for row in sequences], rotation=20)
per_element.set_title("index_price_weighted, n = 1,000", pad=30)
per_element.set(ylabel="ns per element")
per_element.legend(loc="lower left", bbox_to_anchor=(0.0, 1.0), ncols=3, fontsize=7, frameon=False)
per_element.grid(axis="y", alpha=0.3)
stamp = re.search(r"on (\d{4}-\d\d-\d\d)", BENCHMARKS.read_text())
figure.suptitle(f"docs/benchmarks.md{f', measured {stamp[1]}' if stamp else ''}")
