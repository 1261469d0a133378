"""The calls that the typing probes say must type-check (the first half of each probe file in
tests/typing, checked by mypy --strict and basedpyright in scripts/typing) run: the stubs accept
nothing that the modules refuse, among the kinds of argument the probes try."""

from pathlib import Path

import pytest

PROBES = Path(__file__).resolve().parents[1] / "typing"
pytest.importorskip("numpy")


@pytest.mark.parametrize("probe", ["calls.py", "ufunc_calls.py", "pandas_calls.py"])
def test_the_accepted_half_of_the_probes_runs(probe):
    path = PROBES / probe
    source = path.read_text().split("# Refused:", 1)[0]
    exec(compile(source, str(path), "exec"), {"__name__": "probes"})
