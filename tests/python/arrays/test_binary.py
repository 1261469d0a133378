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
# the lane number types and their library of calls (quorvant::lanes), the kernels and their lane
# types (quorvant::kernels), and the lane loops' groups of four (of elements, and of rows) and of
# sixteen (of elements), and the reruns of the groups of elements whose lanes parted.
AVX_HOMES = ("_ZN8quorvant5lanes", "_ZNK8quorvant5lanes", "_ZN8quorvant7kernels")
LANE_LOOPS = (
    "_ZN8quorvant5ufunc12_GLOBAL__N_18LaneLoop",
    "_ZN8quorvant5ufunc12_GLOBAL__N_111RowLaneLoop",
)
LANE_GROUPS = ("E5foursI", "E8sixteensI", "E12fours_partedI", "E15sixteens_partedI")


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


# The lanes' vectors pass by value between the steps over the lane types, the lane number types'
# operators and the lane loops' helpers: all of them must be expanded inside the lane loops'
# functions, which carry the vector target, never left as functions of their own, compiled
# without it, where a vector argument would not arrive in the register the caller passes it in.
# Only the lane types' own functions (quorvant::kernels's, which carry the target) and the loops'
# entry points may take or give one out of line.
def parameters(demangled: str) -> str:
    """The parameter list of a demangled function name (clones' suffixes dropped)."""
    name = demangled.split(" [clone", maxsplit=1)[0].removesuffix(" const")
    depth = 0
    for at in range(len(name) - 1, -1, -1):
        depth += {")": 1, "(": -1}.get(name[at], 0)
        if depth == 0:
            return name[at:]
    return ""


@pytest.mark.skipif(
    OBJDUMP is None or platform.machine() != "x86_64", reason="needs objdump (binutils) and x86-64"
)
def test_no_function_of_the_lanes_is_left_out_of_line():
    library = pathlib.Path(_ufuncs.__file__)
    symbols = subprocess.run(
        [OBJDUMP, "-t", "-C", str(library)], capture_output=True, text=True, check=True
    ).stdout
    functions = [
        line.split(" .text\t", 1)[1].split(None, 1)[1]
        for line in symbols.splitlines()
        if " F .text\t" in line
    ]
    if not any(name.startswith("quorvant::") for name in functions):
        pytest.skip("the library's symbols are stripped, as an installed wheel's are")
    out_of_line = [
        name
        for name in functions
        if "quorvant::kernels::" not in name.split("<")[0]
        and any(t in parameters(name) for t in ("Double<", "Mask<", "__vector"))
    ]
    assert out_of_line == []
