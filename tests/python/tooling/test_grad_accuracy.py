"""The accuracy table of the partials (docs/guide/sensitivities-accuracy.csv, which
docs/tools/grad_accuracy.py writes) has a row for every partial of every .grad, in the registry's
order, and a reason beside every error above a hundred ulps: a function or a parameter added
without measuring it fails here by its name. The table is measured again here: the rows of the
functions without exp, log or pow are the same on every machine, digit for digit; the others'
numbers are the machine's C library's, and only their names and reasons are compared."""

import csv
from pathlib import Path

import pytest

from pyquorvant_ufunc import _registry

ROOT = Path(__file__).resolve().parents[3]
TABLE = ROOT / "docs" / "guide" / "sensitivities-accuracy.csv"


def test_every_partial_is_measured():
    with TABLE.open() as f:
        rows = list(csv.DictReader(f))
    want = [
        (r.qualname, p.name)
        for r in _registry.FUNCTIONS
        if r.grad_ufunc is not None
        for p in r.params
        if p.kind != "int"
    ]
    assert [(row["function"], row["partial"]) for row in rows] == want
    for row in rows:
        large = float(row["largest error (ulp)"]) > 100 or float(row["value (ulp)"]) > 100
        assert row["why"] or not large, f"{row['function']}.{row['partial']} has no reason"


def test_the_committed_table_is_what_the_partials_measure(monkeypatch):
    pytest.importorskip("numpy")
    monkeypatch.syspath_prepend(str(ROOT / "docs" / "tools"))
    import grad_accuracy

    libm = {
        f"{f.group}.{f.name}" for f in grad_accuracy.benchmark_functions.FUNCTIONS if f.row.libm
    }
    with TABLE.open() as f:
        committed = list(csv.reader(f))
    measured = [grad_accuracy.HEADER, *grad_accuracy.table()]
    assert len(measured) == len(committed)
    stale = "run PYTHONPATH=build/full python docs/tools/grad_accuracy.py and commit the table"
    for want, got in zip(committed, measured, strict=True):
        if got[0] in libm:
            # function, partial and reason; the errors only as numbers of this machine
            assert (got[0], got[1], got[4]) == (want[0], want[1], want[4]), stale
            assert all(float(x) >= 0 for x in got[2:4]), got
        else:
            assert got == want, stale
