"""The vector exp, log and pow of the array loops: what pyquorvant_ufunc.kernels() reports and
when, and the array functions that call them against the scalar calls over arrays of many groups
of eight and of four lanes, their tails, strided operands and lanes that part at a branch, with
their floating-point warnings, in this process and under each GLIBC_TUNABLES setting that changes
which build glibc picks (each in a subprocess, with the differential suite)."""

import json
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
from oracle import BY_NAME, RESULT_DTYPE, agree, draw

import pyquorvant_ufunc
from pyquorvant_ufunc import rates

HERE = Path(__file__).resolve().parent

# The element-wise functions whose steps call exp, log or pow.
LIBM_FUNCTIONS = [
    "equity.profit_simple",
    "equity.profit_with_costs",
    "options.price_binomial_one_period",
    "options.price_risk_neutral_one_period",
    "options.check_put_call_parity",
    "options.profit_call",
    "forwards.forward_price_no_div",
    "forwards.forward_price_with_div",
    "forwards.forward_price_cont_yield",
    "rates.compound_discrete",
    "rates.compound_continuous",
    "rates.roll_forward_cont",
    "rates.roll_back_cont",
    "rates.nominal_to_continuous",
    "rates.continuous_to_nominal",
]

KERNELS = ("avx512-fma", "avx512-unfused", "avx2-fma", "avx2-unfused", "scalar")


def cpu_flags() -> set[str]:
    try:
        text = Path("/proc/cpuinfo").read_text()
    except OSError:
        return set()
    return next(
        (
            set(line.split(":", 1)[1].split())
            for line in text.splitlines()
            if line.startswith("flags")
        ),
        set(),
    )


needs_kernels = pytest.mark.skipif(
    not {"avx2", "fma"} <= cpu_flags() or sys.platform != "linux",
    reason="the kernels need x86-64 Linux with AVX2 and FMA",
)

# The width the kernels run at here: eight lanes where the CPU has AVX-512F (Linux lists a flag
# only where the kernel saves its registers), else four.
WIDE = "avx512" if "avx512f" in cpu_flags() else "avx2"


def run(code: str, **env) -> subprocess.CompletedProcess:
    return subprocess.run(
        [sys.executable, "-c", code],
        env={**os.environ, **env},
        capture_output=True,
        text=True,
        check=True,
    )


def test_kernels_names_a_kernel_and_its_reason():
    report = pyquorvant_ufunc.kernels()
    assert list(report) == ["exp", "log", "pow"]
    for kernel, reason in report.values():
        assert kernel in KERNELS
        assert isinstance(reason, str)
        assert reason
    assert pyquorvant_ufunc.kernels() == report
    assert pyquorvant_ufunc.kernels.__doc__


# Which kernel the probe takes in a fresh process: the FMA order for glibc's FMA build, the
# unfused order where GLIBC_TUNABLES makes glibc pick its build without FMA, eight lanes wide
# where the CPU has AVX-512F unless QUORVANT_LIBM_LANES=4, none when told.
@needs_kernels
@pytest.mark.parametrize(
    ("env", "kernel", "reason"),
    [
        pytest.param({}, f"{WIDE}-fma", "its FMA build of {}", id="default"),
        pytest.param(
            {"QUORVANT_SCALAR_LIBM": "0"}, f"{WIDE}-fma", "its FMA build of {}", id="scalar-libm-0"
        ),
        pytest.param(
            {"QUORVANT_LIBM_LANES": "4"}, "avx2-fma", "its FMA build of {}", id="four-lanes"
        ),
        pytest.param(
            {"GLIBC_TUNABLES": "glibc.cpu.hwcaps=-AVX2"},
            f"{WIDE}-unfused",
            "its build of {} without FMA",
            id="hwcaps-AVX2",
        ),
        pytest.param(
            {"GLIBC_TUNABLES": "glibc.cpu.hwcaps=-FMA", "QUORVANT_LIBM_LANES": "4"},
            "avx2-unfused",
            "its build of {} without FMA",
            id="hwcaps-FMA-four-lanes",
        ),
        pytest.param(
            {"QUORVANT_SCALAR_LIBM": "1"},
            "scalar",
            "QUORVANT_SCALAR_LIBM is set",
            id="scalar-libm-1",
        ),
    ],
)
def test_the_probe_picks_by_the_build_glibc_picked(env, kernel, reason):
    env = {"GLIBC_TUNABLES": "", "QUORVANT_SCALAR_LIBM": "", "QUORVANT_LIBM_LANES": "", **env}
    out = run("import json, pyquorvant_ufunc; print(json.dumps(pyquorvant_ufunc.kernels()))", **env)
    for function, (got_kernel, got_reason) in json.loads(out.stdout).items():
        assert got_kernel == kernel, got_reason
        assert reason.format(function) in got_reason, got_reason


def libm_arguments(name: str, rng: np.random.Generator, n: int) -> list[np.ndarray]:
    """Arguments of n elements: drawn as the differential suite draws them, with the rate r
    spread over exp's whole range (overflow and underflow) and the time 1 in a quarter; for log,
    the nominal rate R of everyday size in half, with an m of the usual ones, so that 1 + R/m
    takes the path near 1."""
    pair = BY_NAME[name]
    args = draw(pair, rng, shapes=(n,))
    names = pair.names()
    if "r" in names:
        rate = names.index("r")
        args[rate] = np.where(rng.random(n) < 0.5, rng.uniform(-800.0, 800.0, n), args[rate])
    else:
        everyday = rng.random(n) < 0.5
        args[0] = np.where(everyday, rng.uniform(-0.2, 0.2, n), args[0])
        args[1] = np.where(everyday, rng.choice([1.0, 2.0, 4.0, 12.0, 365.0], n), args[1])
    for time in {"t", "tau"} & set(names):
        args[names.index(time)][rng.random(n) < 0.25] = 1.0
    return args


@pytest.mark.parametrize("name", LIBM_FUNCTIONS)
@pytest.mark.parametrize("n", [1, 3, 6, 255, 256, 257, 4099])
def test_arrays_of_many_lane_groups_are_the_scalar_calls(name, n):
    agree(BY_NAME[name], libm_arguments(name, np.random.default_rng(n), n))


@pytest.mark.parametrize("name", LIBM_FUNCTIONS)
def test_an_input_as_out_is_read_before_it_is_written(name):
    pair = BY_NAME[name]
    args = libm_arguments(name, np.random.default_rng(5), 1000)
    with np.errstate(all="ignore"):
        want = pair.fn(*args)
    if want.dtype == np.float64:
        args_copy = [a.copy() for a in args]
        with np.errstate(all="ignore"):
            got = pair.fn(*args_copy, out=args_copy[0])
        assert got is args_copy[0]
        assert got.tobytes() == want.tobytes()


# The sequence functions whose steps call pow: four rows at a time, each row's sum in index
# order; rows of every length the lanes meet (none, one, several), contiguous or every other
# element of a wider array, an outer length of a tail alone, of one group and a tail, of many.
ROW_FUNCTIONS = ["equity.ddm_multi_period", "equity.ddm_infinite", "equity.index_value_line_geo"]


@pytest.mark.parametrize("name", ROW_FUNCTIONS)
@pytest.mark.parametrize("n", [3, 5, 1003])
@pytest.mark.parametrize("length", [0, 1, 7])
@pytest.mark.parametrize("strided", [False, True], ids=["contiguous", "every-other"])
def test_rows_of_many_lane_groups_are_the_scalar_calls(name, n, length, strided):
    pair = BY_NAME[name]
    args = draw(
        pair,
        np.random.default_rng(n + length),
        shapes=(n,),
        lengths=2 * length if strided else length,
    )
    if strided:
        args = [a[:, ::2] if a.ndim == 2 else a for a in args]
    agree(pair, args)


def test_rows_of_unequal_lengths_are_refused_after_no_lane_group():
    prev = np.ones((9, 2))
    with pytest.raises(
        ValueError,
        match=r"^prices_prev has 2 elements, fewer than the 3 of "
        r"prices_now \(first at index \(0,\)\)$",
    ):
        BY_NAME["equity.index_value_line_geo"].fn(np.ones(9), np.ones((9, 3)), prev)


# An m beyond 32 bits in the first, a middle or the last group of four, or in the tail: the
# groups before it are the lanes', and the message names the first such m, whatever its type;
# the m just beyond either edge of a 32-bit int too, and the widest, which a test of the
# register's m as differences from the lowest int must not wrap into range.
@pytest.mark.parametrize(
    ("dtype", "value"),
    [
        (np.int64, 2**40),
        (np.int64, 2**31),
        (np.int64, -(2**31) - 1),
        (np.int64, 2**63 - 1),
        (np.int64, -(2**63)),
        (np.uint64, 2**40),
        (np.uint64, 2**31),
        (np.uint64, 2**64 - 1),
    ],
)
@pytest.mark.parametrize("first", [0, 5, 9, 1000, 1001])
def test_an_m_beyond_32_bits_is_named_after_the_lane_groups_before_it(dtype, value, first):
    args = libm_arguments("rates.compound_discrete", np.random.default_rng(first), 1003)
    m = np.random.default_rng(first).choice([1, 2, 4, 12, 365], 1003).astype(dtype)
    m[first], m[-1] = value, 2**41
    out = np.full(1003, -1.0)
    with (
        np.errstate(all="ignore"),
        pytest.raises(
            OverflowError,
            match=rf"^m = {value} does not fit in a 32-bit int "
            rf"\(first at index \({first},\)\)$",
        ),
    ):
        rates.compound_discrete(args[0], args[1], m, args[3], out=out)
    with np.errstate(all="ignore"):
        want = rates.compound_discrete(args[0][:first], args[1][:first], m[:first], args[3][:first])
    # The elements before the first failing group of four are written, with the scalar bits.
    done = first - first % 4
    assert out[:done].tobytes() == want[:done].tobytes()


# m at a 32-bit int's edges, and 0 and -1, in every lane of groups of sixteen and of four: read as
# a register's integers, each has the exact double the scalar call makes of it.
@pytest.mark.parametrize("dtype", [np.int64, np.uint64])
def test_m_at_the_32_bit_edges_in_lane_groups_is_the_scalar_call(dtype):
    edges = [2**31 - 1, 0, 1] + ([-(2**31), -1] if dtype == np.int64 else [2**31 - 2])
    rng = np.random.default_rng(29)
    args = libm_arguments("rates.compound_discrete", rng, 1003)
    args[2] = rng.choice(edges, 1003).astype(dtype)
    args[1] = rng.uniform(-1e-9, 1e-9, 1003)  # (1 + r/m)^(m t) stays finite for every m
    args[3] = rng.uniform(0.0, 1e-3, 1003)
    agree(BY_NAME["rates.compound_discrete"], args)


# Operands that are not contiguous: every other element, read backwards, one value broadcast
# over the loop (a stride of 0), each with an output of stride 3.
LAYOUTS = {
    "every-other": lambda a: np.repeat(a, 2)[::2],
    "reversed": lambda a: a[::-1].copy()[::-1],
    "broadcast": lambda a: np.broadcast_to(a[:1], a.shape),
}


@pytest.mark.parametrize("name", LIBM_FUNCTIONS)
@pytest.mark.parametrize("layout", LAYOUTS)
def test_strided_operands_are_the_scalar_calls(name, layout):
    pair = BY_NAME[name]
    args = libm_arguments(name, np.random.default_rng(23), 1027)
    args = [
        LAYOUTS[layout](a) if k == 0 or layout != "broadcast" else a for k, a in enumerate(args)
    ]
    out = np.empty(3 * 1027, RESULT_DTYPE[pair.result])[::3]
    assert agree(pair, args, out=out) is out


# The warnings each array call raises, by function and array: recorded here and in a process
# whose loops call the C library's exp element by element, which must agree.
WARNINGS = """
import json, sys
import numpy as np
sys.path.insert(0, {here!r})
from arrays.test_kernels import LIBM_FUNCTIONS, libm_arguments
from oracle import BY_NAME
seen, out = [], {{}}
np.seterrcall(lambda kind, flag: seen.append(kind))
for name in LIBM_FUNCTIONS:
    rng = np.random.default_rng(17)
    out[name] = []
    for _ in range(40):
        args = libm_arguments(name, rng, 300)
        seen.clear()
        with np.errstate(all="call"):
            BY_NAME[name].fn(*args)
        out[name].append(sorted(set(seen)))
print(json.dumps(out))
"""


def test_the_warnings_are_those_of_the_scalar_calls():
    code = WARNINGS.format(here=str(HERE.parent))
    here = json.loads(run(code).stdout)
    scalar = json.loads(run(code, QUORVANT_SCALAR_LIBM="1").stdout)
    assert here == scalar
    assert any(kinds for by_array in here.values() for kinds in by_array)


# check_put_call_parity takes one of two branches by whether q is NaN. Groups of eight elements
# with q NaN in each of the 256 patterns (two to a group of sixteen; as groups of four, each of
# the 16 patterns many times), then a group of four and a tail of three. A group whose lanes part
# runs again with the branch taken by every lane, and keeps each lane's own branch, unless that
# raised a flag: where q is NaN the scalar steps raise nothing, while the other branch would
# overflow in Kd + C; where r is -800 the exp before the branch overflows on either path, and
# neither branch raises more; of everyday size, neither raises anything but inexact. The results and warnings of each call are
# compared with a process whose loops are the scalar ones.
PARTED = """
import json
import numpy as np
from pyquorvant_ufunc.options import check_put_call_parity
seen, out = [], {}
np.seterrcall(lambda kind, flag: seen.append(kind))
nan_q = np.array([g >> lane & 1 == 1 for g in range(256) for lane in range(8)]
                 + [1, 0, 1, 1] + [1, 0, 1], bool)
n = nan_q.size
cases = {"no flag": (0.0, 1e308), "overflow before the branch": (-800.0, 1e308),
         "everyday": (0.02, 100.0)}
for case, (r_where_nan, big_where_nan) in cases.items():
    big = np.where(nan_q, big_where_nan, 100.0)
    args = [np.where(nan_q, big_where_nan, 2.0), np.ones(n), np.where(nan_q, 1.0, 100.0), big,
            np.where(nan_q, r_where_nan, 0.05), np.ones(n), np.where(nan_q, -big_where_nan, 0.0),
            np.where(nan_q, np.nan, 0.01), np.full(n, 50.0)]
    seen.clear()
    with np.errstate(all="call"):
        got = check_put_call_parity(*args)
    out[case] = [sorted(set(seen)), got.tolist()]
print(json.dumps(out))
"""


@needs_kernels
@pytest.mark.parametrize("lanes", ["", "4"], ids=["widest", "four-lanes"])
def test_lanes_that_part_at_a_branch_are_the_scalar_calls(lanes):
    here = json.loads(run(PARTED, QUORVANT_SCALAR_LIBM="", QUORVANT_LIBM_LANES=lanes).stdout)
    scalar = json.loads(run(PARTED, QUORVANT_SCALAR_LIBM="1").stdout)
    assert here == scalar
    assert here["no flag"][0] == []
    assert here["overflow before the branch"][0] == ["overflow"]
    assert here["everyday"][0] == []
    assert any(here["everyday"][1])
    assert not all(here["everyday"][1])


# The differential suites again, in a process where glibc picks its builds without FMA. Not
# under the sanitizers (scripts/asan), where it would only run the same loops once more, slowly.
@needs_kernels
@pytest.mark.skipif("ASAN_OPTIONS" in os.environ, reason="the release build's run covers it")
@pytest.mark.parametrize(
    ("feature", "lanes"), [("AVX2", ""), ("FMA", "4")], ids=["AVX2", "FMA-four-lanes"]
)
def test_the_differential_suites_under_glibc_tunables(feature, lanes):
    env = {
        **os.environ,
        "GLIBC_TUNABLES": f"glibc.cpu.hwcaps=-{feature}",
        "QUORVANT_LIBM_LANES": lanes,
    }
    tests = [
        str(HERE / "test_values.py"),
        str(HERE / "test_kernels.py::test_arrays_of_many_lane_groups_are_the_scalar_calls"),
        str(HERE / "test_kernels.py::test_rows_of_many_lane_groups_are_the_scalar_calls"),
        str(HERE / "test_kernels.py::test_kernels_names_a_kernel_and_its_reason"),
    ]
    result = subprocess.run(
        [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "-x", *tests],
        env=env,
        capture_output=True,
        text=True,
        cwd=HERE.parents[2],
        check=False,
    )
    assert result.returncode == 0, result.stdout[-3000:] + result.stderr[-3000:]
    check = run(
        "import pyquorvant_ufunc; print(pyquorvant_ufunc.kernels()['exp'][0])",
        GLIBC_TUNABLES=env["GLIBC_TUNABLES"],
        QUORVANT_SCALAR_LIBM="",
        QUORVANT_LIBM_LANES=lanes,
    )
    assert check.stdout.strip() == ("avx2" if lanes else WIDE) + "-unfused"
