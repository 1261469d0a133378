"""The benchmark chart, from the tables of docs/benchmarks.md (which `bash scripts/bench` writes
from its measurements): time per call of every scalar function, and the cost per element of a
sequence argument, pyquorvant beside the same tables bound with stock pybind11 and plain Python."""

import re
from pathlib import Path

import matplotlib.pyplot as plt

BENCHMARKS = Path("benchmarks.md")  # the plot directive runs this from docs/
UNITS = {"ns": 1.0, "µs": 1e3, "ms": 1e6}


def table(section: str) -> list[dict[str, str]]:
    """The rows of the first table under a heading that starts with `section`."""
    lines = BENCHMARKS.read_text().splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith(f"## {section}"))
    rows = []
    for line in lines[start + 1:]:
        if line.startswith("## "):
            break
        if line.startswith("|"):
            rows.append([cell.strip() for cell in line.strip("|").split("|")])
    header, _, *body = rows
    # A row whose first cell is empty continues the row above (a second peer, say).
    return [dict(zip(header, row, strict=False)) for row in body if row[0]]


def ns(text: str) -> float:
    value, unit = text.split()
    return float(value) * UNITS[unit]


calls = [row for row in table("Python") if row["input"] == "scalars" and row["call"] == "positional"]
sequences = [row for row in table("Sequence conversion") if row["n"] == "1,000"]

figure, (per_call, per_element) = plt.subplots(
    1, 2, figsize=(11, 8), gridspec_kw={"width_ratios": [3, 2]}, layout="constrained")
names = [row["function"] for row in calls]
y = range(len(names))
for offset, column, label in ((-0.27, "pyquorvant", "pyquorvant"),
                              (0.0, "floor", "stock pybind11 (floor)"),
                              (0.27, "pure", "plain Python")):
    per_call.barh([i + offset for i in y], [ns(row[column]) for row in calls], height=0.27,
                  label=label)
per_call.set_yticks(list(y), names, fontsize=8)
per_call.invert_yaxis()
per_call.set(title="one call, positional scalars", xlabel="ns per call (less is faster)")
per_call.legend(loc="lower right")
per_call.grid(axis="x", alpha=0.3)

inputs = [row["input"] for row in sequences]
x = range(len(inputs))
for offset, column, label in ((-0.27, "pyquorvant", "pyquorvant"),
                              (0.0, "pybind11", "stock pybind11"),
                              (0.27, "copied", "hand-written copy")):
    per_element.bar([i + offset for i in x], [ns(row[column]) for row in sequences], width=0.27,
                    label=label)
per_element.set_xticks(list(x), inputs, rotation=20)
per_element.set(title="index_price_weighted, n = 1,000", ylabel="ns per element")
per_element.legend()
per_element.grid(axis="y", alpha=0.3)
stamp = re.search(r"on (\d{4}-\d\d-\d\d)", BENCHMARKS.read_text())
figure.suptitle(f"docs/benchmarks.md{f', measured {stamp[1]}' if stamp else ''}")
