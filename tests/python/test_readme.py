"""The Python snippets of README's "Scaling out" run as a reader pastes them: each is written to a
file of its own and run as the main program, and its values must be the serial loop's, to the
bit. The check is appended to the snippet, which is left as README shows it."""

import os
import pathlib
import re
import subprocess
import sys
import textwrap

import pytest

import pyquorvant

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def section(title):
    text = README.read_text(encoding="utf-8")
    start = text.index(f"\n## {title}\n")
    end = text.find("\n## ", start + 1)
    return text[start : end if end >= 0 else len(text)]


SNIPPETS = re.findall(r"```python\n(.*?)```", section("Scaling out"), flags=re.DOTALL)

CHECK = textwrap.dedent(
    """

    if __name__ == "__main__":
        import numpy
        from pyquorvant import rates as _rates
        _book = book if "book" in globals() else (amounts, rates_, years)
        _columns = (numpy.asarray(c).tolist() for c in _book)   # dask arrays are computed
        _serial = [_rates.roll_back_cont(*row) for row in zip(*_columns)]
        _got = numpy.asarray(values, numpy.float64)
        assert _got.tobytes() == numpy.asarray(_serial, numpy.float64).tobytes()
        print("the serial bits:", len(_got))
    """
)


def test_the_section_has_the_three_snippets():
    assert len(SNIPPETS) == 3
    assert "dask.array" in SNIPPETS[0] and "pyquorvant_ufunc" in SNIPPETS[0]
    assert "ProcessPoolExecutor" in SNIPPETS[1] and "LocalCluster" in SNIPPETS[2]


@pytest.mark.parametrize("snippet", SNIPPETS, ids=["dask-arrays", "process-pool", "dask"])
def test_snippet_runs_as_pasted(snippet, tmp_path):
    program = tmp_path / "snippet.py"
    program.write_text(snippet + CHECK, encoding="utf-8")
    out = subprocess.run(
        [sys.executable, str(program)], capture_output=True, text=True, timeout=300,
        cwd=tmp_path, env={**os.environ, "PYTHONPATH": os.path.dirname(pyquorvant.__file__)},
    )
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines()[-1] == "the serial bits: 100000"
