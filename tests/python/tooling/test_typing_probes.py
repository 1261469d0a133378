"""The calls that the typing probes say must type-check (the first half of each probe file in
tests/typing, checked by mypy --strict and basedpyright in scripts/typing) run: the stubs accept
nothing that the modules refuse, among the kinds of argument the probes try. And a wrong call
gets an error that a person reads."""

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

PROBES = Path(__file__).resolve().parents[2] / "typing"
pytest.importorskip("numpy")


@pytest.mark.parametrize("probe", ["calls.py", "ufunc_calls.py", "pandas_calls.py"])
def test_the_accepted_half_of_the_probes_runs(probe):
    path = PROBES / probe
    source = path.read_text().split("# Refused:", 1)[0]
    exec(compile(source, str(path), "exec"), {"__name__": "probes"})


# mypy's error for a call that no overload takes lists every overload, each spelled out: it ran
# to 3,536 characters for the first of these while each parameter had an overload of its own and
# numpy's scalar types were spelled out in each.
WRONG_CALLS = [
    "rates.compound_discrete(np.ones(3), 0.05)",
    "rates.compound_discrete(1000, 0.05, 12.0, 2.0)",
    "equity.market_cap(1 + 2j, np.ones(3))",
]
LONGEST_ERROR = 1500  # characters


def test_a_wrong_call_gets_an_error_of_a_few_lines(tmp_path):
    pytest.importorskip("mypy")
    header = ["import numpy as np", "from pyquorvant_ufunc import equity, rates"]
    (tmp_path / "wrong.py").write_text("\n".join([*header, *WRONG_CALLS]) + "\n")
    # From a directory of its own, as in tests/package, so that no configuration is picked up.
    done = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "wrong.py"],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        check=False,
        env={**os.environ, "MYPY_CACHE_DIR": str(tmp_path / "cache")},
    )
    errors = {}
    for line in done.stdout.splitlines(keepends=True):
        if found := re.match(r"wrong\.py:(\d+): ", line):
            errors[int(found[1])] = errors.get(int(found[1]), "") + line
    first = len(header) + 1
    assert sorted(errors) == list(range(first, first + len(WRONG_CALLS))), done.stdout
    for number, error in errors.items():
        assert len(error) < LONGEST_ERROR, (WRONG_CALLS[number - first], len(error), error)
