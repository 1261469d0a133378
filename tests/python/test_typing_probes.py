"""The calls that the typing probes say must type-check (the first half of tests/typing/calls.py,
checked by mypy --strict and basedpyright in scripts/typing) run: the stubs accept nothing that
the module refuses, among the kinds of argument the probes try."""

from pathlib import Path

import pytest

PROBES = Path(__file__).resolve().parents[1] / "typing" / "calls.py"
pytest.importorskip("numpy")


def test_the_accepted_half_of_the_probes_runs():
    source = PROBES.read_text().split("# Refused:", 1)[0]
    exec(compile(source, str(PROBES), "exec"), {"__name__": "probes"})
