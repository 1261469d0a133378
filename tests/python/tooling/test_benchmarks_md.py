"""The site reads its benchmark chart and tables out of docs/benchmarks.md, which
`bash scripts/bench` rewrites and which gains sections as benchmarks are added: a table is found
by its section's title and its columns, whatever else the file holds around it."""

import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT / "docs" / "tools"))
import benchmarks_md

GROWN = """\
# Benchmarks

## Python arrays, a newer section whose title starts alike

| function | pyquorvant |
|---|---:|
| wrong | 1 ns |

## Python: every function

A first table of other columns.

| what | goal |
|---|---|
| calls | met |

### Rows that miss a goal

| function | pyquorvant | floor |
|---|---:|---:|
| equity.market_cap | 95.7 ns | 110 ns |
| | 96.0 ns | 111 ns |
| rates.roll_back_cont | 99.0 ns | 101 ns |

| function | pyquorvant | floor |
|---|---:|---:|
| a later table | 1 ns | 1 ns |

## Sequence conversion

| input | n |
|---|---:|
| list | 10 |
"""


def test_a_table_is_found_by_its_section_and_columns_alone():
    rows = benchmarks_md.table("Python", ("function", "floor"), text=GROWN)
    # The first table of the section with those columns, whole, and nothing of the next one,
    # nor of the section whose title only starts alike; a continuation row is left out.
    assert rows == [
        {"function": "equity.market_cap", "pyquorvant": "95.7 ns", "floor": "110 ns"},
        {"function": "rates.roll_back_cont", "pyquorvant": "99.0 ns", "floor": "101 ns"},
    ]


@pytest.mark.parametrize(("title", "columns"), [("Arrays", ()), ("Python", ("ufunc",))])
def test_what_is_not_there_is_none(title, columns):
    assert benchmarks_md.table(title, columns, text=GROWN) is None


def test_the_committed_file_has_the_tables_the_chart_draws():
    calls = benchmarks_md.table(
        "Python", ("function", "input", "call", "pyquorvant", "floor", "pure")
    )
    positional = [row for row in calls if row["input"] == "scalars" and row["call"] == "positional"]
    assert positional[0]["function"] == "equity.market_cap"
    sequences = benchmarks_md.table(
        "Sequence conversion", ("input", "n", "pyquorvant", "pybind11", "copied")
    )
    assert [row["input"] for row in sequences if row["n"] == "1,000"]
