"""The modules leave the process's floating-point environment as they find it: loading one must
not switch the processor to flush subnormal results to zero (FTZ) or to read subnormal operands
as zero (DAZ), as an object linked with GCC's crtfastmath.o does from its constructor."""

import contextlib
import importlib
import pathlib
import subprocess
import sys
import textwrap

import pytest

# Subnormal arithmetic before and after the import, in a fresh interpreter: this one may have
# loaded the module long ago. Under FTZ the product is 0.0; under DAZ the doubled minimum is.
PROBE = textwrap.dedent(
    """
    import importlib, sys
    def subnormals():
        tiny = 5e-324
        return (1e-300 * 1e-10, tiny * 2.0, 2.2250738585072014e-308 / 4.0)
    before = subnormals()
    importlib.import_module(sys.argv[1])
    after = subnormals()
    print(repr(before) if before == after else f"{before!r} became {after!r}")
    """
)
# What IEEE-754 arithmetic gives for those; all three are exact or rounded once to nearest.
EXPECTED = repr((1e-310, 1e-323, 5.562684646268003e-309))


@pytest.mark.parametrize("module", ["pyquorvant", "pyquorvant_ufunc"])
def test_import_keeps_subnormals(module):
    if module == "pyquorvant_ufunc":
        pytest.importorskip("numpy")
    out = subprocess.run(
        [sys.executable, "-c", PROBE, module], capture_output=True, text=True, check=True
    ).stdout.strip()
    assert out == EXPECTED


def extension_files():
    found = [pathlib.Path(importlib.import_module("pyquorvant").__file__)]
    with contextlib.suppress(ImportError):  # no numpy here
        found.append(pathlib.Path(importlib.import_module("pyquorvant_ufunc._ufuncs").__file__))
    return found


def test_no_fast_math_startup_code_is_linked():
    # crtfastmath.o brings a constructor named set_fast_math; a module that is not stripped keeps
    # its name in the symbol table.
    for path in extension_files():
        assert b"set_fast_math" not in path.read_bytes(), path.name
