"""The benchmarks' table of functions (benchmarks/functions.py): one row per function of the
registry, checked when it is imported, so that a function added to the modules without its row
(or a row left behind by a removed one) fails here, by name, rather than in a benchmark run."""

import dataclasses
import sys
from pathlib import Path

import pytest

from pyquorvant_ufunc import _registry

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "benchmarks"))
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
