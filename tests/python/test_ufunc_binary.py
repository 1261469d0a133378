"""The array module's loops call the C library's exp, log and pow, never a vector math library
(libmvec, SVML), whose last bits differ: the compiler may only vectorize + - * / and compares."""

import pathlib
import shutil
import subprocess

import pytest

pytest.importorskip("numpy")
from pyquorvant_ufunc import _ufuncs

OBJDUMP = shutil.which("objdump")


@pytest.mark.skipif(OBJDUMP is None, reason="needs objdump (binutils)")
def test_no_vector_math_library():
    library = pathlib.Path(_ufuncs.__file__)
    dynamic = subprocess.run([OBJDUMP, "-p", "-T", str(library)], capture_output=True, text=True,
                             check=True).stdout
    needed = [line.split()[1] for line in dynamic.splitlines() if line.strip().startswith("NEEDED")]
    assert not [name for name in needed if "mvec" in name or "svml" in name.lower()], needed
    symbols = [line.split()[-1] for line in dynamic.splitlines() if "*UND*" in line]
    assert {"exp", "log", "pow"} <= set(symbols)
    assert not [s for s in symbols if s.startswith("_ZGV") or "svml" in s.lower()]
