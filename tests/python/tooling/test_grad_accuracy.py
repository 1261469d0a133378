"""The accuracy table of the partials (docs/guide/sensitivities-accuracy.csv, which
docs/tools/grad_accuracy.py writes) has a row for every partial of every .grad, in the registry's
order, and a reason beside every error above a hundred ulps: a function or a parameter added
without measuring it fails here by its name. The numbers themselves are the machine's C library's
and are not pinned."""

import csv
from pathlib import Path

from pyquorvant_ufunc import _registry

TABLE = Path(__file__).resolve().parents[3] / "docs" / "guide" / "sensitivities-accuracy.csv"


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
