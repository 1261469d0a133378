"""The benchmarks' table of functions (benchmarks/functions.py): one row per function of the
registry, checked when it is imported, so that a function added to the modules without its row
(or a row left behind by a removed one) fails here, by name, rather than in a benchmark run; and
the floor of the array benchmarks (benchmarks/floor_arrays.cpp), which only scripts/bench builds,
has a loop for each of them."""

import dataclasses
import re
import sys
from pathlib import Path

import pytest

from pyquorvant_ufunc import _registry

BENCHMARKS = Path(__file__).resolve().parents[3] / "benchmarks"
sys.path.insert(0, str(BENCHMARKS))
import functions


def test_every_function_of_the_registry_has_its_row_in_order():
    assert [f.spec for f in functions.FUNCTIONS] == list(_registry.FUNCTIONS)


def _without(name):
    def change(rows):
        del rows[name]

    return change


def _with_extra(rows):
    rows["market_cap_twice"] = rows["market_cap"]


def _with_float_m(rows):
    row = rows["compound_discrete"]
    rows["compound_discrete"] = dataclasses.replace(
        row, draws=(*row.draws[:2], row.draws[1], row.draws[3])
    )


def _with_short_scalars(rows):
    rows["loan_binomial"] = dataclasses.replace(
        rows["loan_binomial"], scalars=rows["loan_binomial"].scalars[:-1]
    )


@pytest.mark.parametrize(
    ("change", "message"),
    [
        (_without("roll_back_cont"), "roll_back_cont: no row in benchmarks/functions.py"),
        (_with_extra, "market_cap_twice: a row in benchmarks/functions.py, but no such function"),
        (_with_float_m, r"compound_discrete: draws of kinds \(.*'float', 'float'\), parameters"),
        (_with_short_scalars, "loan_binomial: 4 scalars for 5 parameters"),
    ],
)
def test_a_missing_extra_or_mismatched_row_fails_by_its_name(monkeypatch, change, message):
    rows = dict(functions.ROWS)
    change(rows)
    monkeypatch.setattr(functions, "ROWS", rows)
    with pytest.raises(LookupError, match=message):
        functions._functions()


def test_the_floor_of_the_array_benchmarks_has_every_function_in_order():
    floors = re.findall(r'm\.def\("(\w+)"', (BENCHMARKS / "floor_arrays.cpp").read_text())
    names = [f.name for f in _registry.FUNCTIONS]
    missing = [name for name in names if name not in floors]
    assert missing == [], f"{missing}: no floor in benchmarks/floor_arrays.cpp"
    assert floors == names, "benchmarks/floor_arrays.cpp: floors of no function, or out of order"
