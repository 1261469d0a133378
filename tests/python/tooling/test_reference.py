"""The reference text is written once (docs/reference/data) and the files made from it are
committed: the stubs and README's summary must be what docs/tools/reference.py makes of it now,
and every example of the text must run as written, here as on the site and in an IDE's hover."""

import doctest
import math
import re
import sys
from pathlib import Path

import numpy as np
import pytest

import pyquorvant
import pyquorvant_ufunc
from pyquorvant import equity, forwards, options, rates

ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT / "docs" / "tools"))
import reference
import reference_data
import reference_text

REFERENCE = reference_data.load()
ENTRIES = REFERENCE.entries
GENERATED = reference.generated(REFERENCE)
# The names every example may use, as on the site (docs/conf.py).
GLOBALS = {
    "math": math,
    "inf": math.inf,
    "nan": math.nan,
    "equity": equity,
    "options": options,
    "forwards": forwards,
    "rates": rates,
    "pyquorvant": pyquorvant,
}
# The array examples' names besides: numpy, and the array module by its full name.
ARRAY_GLOBALS = {**GLOBALS, "np": np, "pyquorvant_ufunc": pyquorvant_ufunc}
# Sphinx's doctest defaults: `...` elides the digits that exp, log and pow leave to the C library.
FLAGS = doctest.ELLIPSIS | doctest.IGNORE_EXCEPTION_DETAIL | doctest.DONT_ACCEPT_TRUE_FOR_1


@pytest.mark.parametrize(
    "path", sorted(GENERATED, key=str), ids=lambda path: path.relative_to(ROOT).as_posix()
)
def test_generated_file_is_current(path):
    assert path.read_text() == GENERATED[path], (
        f"{path.relative_to(ROOT)} is out of date: run python docs/tools/reference.py"
    )


def test_every_function_has_one_entry_in_registration_order():
    listed = [f"{entry.submodule}.{entry.name}" for entry in ENTRIES]
    assert listed == [
        f"{sub}.{name}"
        for sub in reference_data.SUBMODULES
        for name in vars(getattr(pyquorvant, sub))
        if not name.startswith("__")
    ]


@pytest.mark.parametrize(
    "name", ["ddm_infinite", "forward_price_with_div", "check_put_call_parity", "cost_of_equity"]
)
def test_the_misleading_one_liners_have_a_watch_out(name):
    (entry,) = [entry for entry in ENTRIES if entry.name == name]
    assert entry.text.get("watch_out")


@pytest.mark.parametrize("array", [False, True], ids=["scalar", "array"])
@pytest.mark.parametrize("entry", ENTRIES, ids=lambda entry: entry.qualname)
def test_example_runs_as_written(entry, array):
    text = reference_text.array_example(entry) if array else reference_text.example(entry)
    names = ARRAY_GLOBALS if array else GLOBALS
    test = doctest.DocTestParser().get_doctest(text, dict(names), entry.qualname, None, 0)
    assert test.examples, f"{entry.qualname} has no example"
    runner = doctest.DocTestRunner(optionflags=FLAGS)
    report = []
    runner.run(test, out=report.append)
    assert runner.failures == 0, "".join(report)


def test_readme_examples_run_as_written():
    blocks = re.findall(r"```python\n(.*?)```", (ROOT / "README.md").read_text(), re.DOTALL)
    test = doctest.DocTestParser().get_doctest(
        "\n".join(blocks), dict(GLOBALS), "README.md", None, 0
    )
    assert test.examples
    runner = doctest.DocTestRunner(optionflags=FLAGS)
    report = []
    runner.run(test, out=report.append)
    assert runner.failures == 0, "".join(report)
