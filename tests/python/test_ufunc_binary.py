"""The array module's loops call the C library's exp, log and pow, never a vector math library
(libmvec, SVML), whose last bits differ: the compiler may only vectorize + - * / and compares.
Its AVX2 code is confined to the functions that run only where the probe allows them."""

import pathlib
import platform
import shutil
import subprocess

import pytest

pytest.importorskip("numpy")
from pyquorvant_ufunc import _ufuncs

OBJDUMP = shutil.which("objdump")


@pytest.mark.skipif(OBJDUMP is None, reason="needs objdump (binutils)")
def test_no_vector_math_library():
    library = pathlib.Path(_ufuncs.__file__)
    dynamic = subprocess.run(
        [OBJDUMP, "-p", "-T", str(library)], capture_output=True, text=True, check=True
    ).stdout
    needed = [line.split()[1] for line in dynamic.splitlines() if line.strip().startswith("NEEDED")]
    assert not [name for name in needed if "mvec" in name or "svml" in name.lower()], needed
    symbols = [line.split()[-1] for line in dynamic.splitlines() if "*UND*" in line]
    assert {"exp", "log", "pow"} <= set(symbols)
    assert not [s for s in symbols if s.startswith("_ZGV") or "svml" in s.lower()]


# The module loads and runs its scalar loops on a CPU without AVX: VEX- and EVEX-encoded
# instructions (v...) may appear only in the functions that run where the probe found AVX2 and
# FMA (or AVX-512F), never in a loop or helper the scalar path also calls. By their mangled names:
# the lane types and their library (quorvant::lanes), the kernels (quorvant::libm), and the lane
# loops' groups of four (of elements, and of rows) and of eight (of elements).
AVX_HOMES = ("_ZN8quorvant5lanes", "_ZNK8quorvant5lanes", "_ZN8quorvant4libm")
LANE_LOOPS = (
    "_ZN8quorvant5ufunc12_GLOBAL__N_18LaneLoop",
    "_ZN8quorvant5ufunc12_GLOBAL__N_111RowLaneLoop",
)
LANE_GROUPS = ("E5foursI", "E6eightsI")


@pytest.mark.skipif(
    OBJDUMP is None or platform.machine() != "x86_64", reason="needs objdump (binutils) and x86-64"
)
def test_avx_instructions_only_where_the_probe_allows_them():
    library = pathlib.Path(_ufuncs.__file__)
    text = subprocess.run(
        [OBJDUMP, "-d", "--no-show-raw-insn", str(library)],
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    function, vex = None, set()
    for line in text.splitlines():
        if line.endswith(">:"):
            function = line[line.index("<") + 1 : -2]
        elif len(fields := line.split("\t")) > 1 and fields[1].startswith("v"):
            vex.add(function)
    if "<_ZN8quorvant" not in text:
        pytest.skip(
            "the library's symbols are stripped, as an installed wheel's are; the build "
            "tree's run reads the same code"
        )
    groups = {f for f in vex if f.startswith(LANE_LOOPS) and any(g in f for g in LANE_GROUPS)}
    assert groups
    assert sorted(vex - groups) == sorted(f for f in vex if f.startswith(AVX_HOMES))
