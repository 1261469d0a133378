"""The stubs of pyquorvant_ufunc are generated from the module (scripts/ufunc_stubs.py): a change
to the module that the committed stubs do not reflect fails here."""

import os
import pathlib
import subprocess
import sys

import pytest

pytest.importorskip("numpy")

ROOT = pathlib.Path(__file__).resolve().parents[2]


def test_committed_stubs_are_current():
    done = subprocess.run([sys.executable, str(ROOT / "scripts" / "ufunc_stubs.py"), "--check"],
                          capture_output=True, text=True, check=False, env=os.environ)
    assert done.returncode == 0, done.stderr
