"""What is written out by hand per function where no table reaches, compared here with the
registry: the headers' noexcept, what a downstream program built against the installed headers
alone asserts of them (tests/consumer), the refusals of the fuzz and thread stress targets
(tests/reliability), the cases that need arguments a check refuses, the kernel tests of the
functions that call exp, log or pow, the tests of each function's own values and the units
guide's table of conventions. A function missing from one of them fails by its name and the
file to complete, rather than as a count that came out one short.

Whether a function has a check (and so may throw, and needs a failing case) is its reference
entry's: the text lists each check with its message."""

import ast
import importlib
import re
import sys
from pathlib import Path

import pytest
from arrays.test_kernels import LIBM_FUNCTIONS, ROW_FUNCTIONS
from catalog import SEQUENCE
from oracle import BY_NAME, CHECKS, FAILING

from pyquorvant_ufunc import _registry

ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT / "docs" / "tools"))
import reference_data

ENTRIES = {f"{e.submodule}.{e.name}": e for e in reference_data.load().entries}
IDS = list(ENTRIES)
# The namespace aliases of the C++ sources here: eq::market_cap is quorvant::equity::market_cap.
GROUPS = {"eq": "equity", "op": "options", "fw": "forwards", "rt": "rates"}
ALIAS = r"(eq|op|fw|rt)::(\w+)"


def checked(qualname):
    return bool(ENTRIES[qualname].text.get("checks"))


def cpp_forms(qualname):
    """The qualified names of its C++ forms: the function, and its _n form if it has one."""
    entry = ENTRIES[qualname]
    return [qualname] + ([f"{qualname}_n"] if entry.cpp_n is not None else [])


def qualified(alias_and_name):
    alias, name = alias_and_name
    return f"{GROUPS[alias]}.{name}"


HEADERS = ROOT / "include" / "quorvant"


@pytest.mark.parametrize("qualname", IDS)
def test_a_function_is_noexcept_exactly_when_its_reference_lists_no_check(qualname):
    for form in cpp_forms(qualname):
        group, name = form.split(".")
        declared = re.search(
            rf"QUORVANT_API [^;(]* {name}\(([^;]*)\)( noexcept)?;",
            (HEADERS / f"{group}.hpp").read_text(),
        )
        assert declared, f"{form}: no declaration in include/quorvant/{group}.hpp"
        assert bool(declared[2]) is not checked(qualname), (
            f"{form}: include/quorvant/{group}.hpp declares it "
            f"{'noexcept' if declared[2] else 'without noexcept'}, but its reference entry "
            f"{'lists' if checked(qualname) else 'has no'} checks"
        )


CONSUMER = (ROOT / "tests" / "consumer" / "main.cpp").read_text()
# static_assert(noexcept(eq::market_cap(...))), or !noexcept for a form that may throw: what a
# downstream program sees of the functions there, which need not name every one.
NOEXCEPT = {
    qualified(m[1:]): m[0] == ""
    for m in re.findall(r"static_assert\((!?)noexcept\(" + ALIAS + r"\(", CONSUMER)
}
FORMS = {form: qualname for qualname in IDS for form in cpp_forms(qualname)}


def test_the_consumer_asserts_noexcept_as_the_reference_says():
    gone = sorted(set(NOEXCEPT) - set(FORMS))
    assert gone == [], f"{gone}: asserted in tests/consumer/main.cpp, but there is no such function"
    wrong = [form for form, cannot in NOEXCEPT.items() if cannot is checked(FORMS[form])]
    assert wrong == [], f"{wrong}: tests/consumer/main.cpp asserts the noexcept of the other kind"


TARGETS = (ROOT / "tests" / "reliability" / "targets.hpp").read_text()
# refusal<qf::equity::ownership_fraction>: the documented condition of a check, by row, that the
# fuzzer and the thread stress expect; the targets themselves are the tables' rows.
REFUSALS = [f"{group}.{name}" for group, name in re.findall(r"refusal<qf::(\w+)::(\w+)>", TARGETS)]


@pytest.mark.parametrize("qualname", IDS)
def test_a_fuzz_target_refuses_exactly_where_the_function_has_a_check(qualname):
    refuses = qualname in REFUSALS
    assert refuses is checked(qualname), (
        f"{qualname}: tests/reliability/targets.hpp {'has' if refuses else 'has no'} refusal<> "
        f"for it, but its reference entry {'lists' if checked(qualname) else 'has no'} checks"
    )


def test_the_fuzz_refusals_name_no_function_that_is_gone():
    gone = sorted(set(REFUSALS) - set(IDS))
    assert gone == [], f"{gone}: a refusal in tests/reliability/targets.hpp, but no such function"


def _listed(path, name):
    """The keys of the dict literal assigned to `name` at the top of the module at path."""
    for node in ast.parse(path.read_text()).body:
        targets = node.targets if isinstance(node, ast.Assign) else []
        if [getattr(target, "id", None) for target in targets] == [name]:
            return [ast.literal_eval(key) for key in node.value.keys]
    raise LookupError(f"{path.relative_to(ROOT)} has no {name}")


def element_wise(name):
    return not BY_NAME[name].has(SEQUENCE)


# Each list of failing cases: where it is, the functions it names, and which it must name.
FAILING_CASES = [
    pytest.param(
        "tests/reliability/test_leaks.py's SHORT_PREV",
        _listed(ROOT / "tests/reliability/test_leaks.py", "SHORT_PREV"),
        lambda name: checked(name) and not element_wise(name),
        id="checks-of-sequences-leak-cases",
    ),
    pytest.param(
        "tests/python/oracle.py's CHECKS",
        [name for name, *_ in CHECKS],
        lambda name: checked(name) and element_wise(name),
        id="element-wise-checks",
    ),
    pytest.param(
        "tests/python/oracle.py's FAILING",
        list(FAILING),
        lambda name: BY_NAME[name].fails and element_wise(name),
        id="element-wise-failures-of-the-array-suites",
    ),
]


@pytest.mark.parametrize(("where", "listed", "needs"), FAILING_CASES)
def test_every_function_that_can_fail_has_its_failing_case(where, listed, needs):
    wanted = [qualname for qualname in IDS if needs(qualname)]
    missing = [qualname for qualname in wanted if qualname not in listed]
    assert missing == [], f"{missing}: no failing case in {where}"
    extra = sorted(set(listed) - set(wanted))
    assert extra == [], f"{extra}: in {where}, but they cannot fail that way"


ALIASES = {group: alias for alias, group in GROUPS.items()}


@pytest.mark.parametrize("qualname", IDS)
def test_each_function_has_tests_of_its_own_in_both_languages(qualname):
    # The differential suites call every function through the registry; these are the files
    # whose cases pin its own values, checks and special values.
    group, name = qualname.split(".")
    cpp = f"tests/cpp/test_{group}.cpp"
    python = f"tests/python/scalar/test_{group}.py"
    assert re.search(rf"\b{ALIASES[group]}::{name}\b", (ROOT / cpp).read_text()), (
        f"{qualname}: no test in {cpp}"
    )
    assert re.search(rf"\b{group}\.{name}\b", (ROOT / python).read_text()), (
        f"{qualname}: no test in {python}"
    )


def test_the_kernel_tests_take_every_function_whose_steps_call_exp_log_or_pow():
    # The benchmarks' row of each function names the C library function its steps call. Read
    # here, not at the import, so that a function without its row fails this test and
    # test_benchmark_functions.py, and leaves the other checks of this module to run.
    sys.path.insert(0, str(ROOT / "benchmarks"))
    functions = importlib.import_module("functions")
    calling = [f.spec.qualname for f in functions.FUNCTIONS if functions.ROWS[f.name].libm]
    tested = LIBM_FUNCTIONS + ROW_FUNCTIONS
    missing = [name for name in calling if name not in tested]
    assert missing == [], (
        f"{missing}: not in tests/python/arrays/test_kernels.py's LIBM_FUNCTIONS (element-wise) "
        "or ROW_FUNCTIONS (over rows)"
    )
    extra = sorted(set(tested) - set(calling))
    assert extra == [], f"{extra}: in test_kernels.py, but benchmarks/functions.py names no libm"


UNITS = (ROOT / "docs" / "guide" / "units.rst").read_text()
# The rows of the guide's table of compounding conventions, from its header row on.
CONVENTIONS = UNITS.split("   * - convention\n", 1)[1].split("\n\n", 1)[0].split("\n   * - ")


@pytest.mark.parametrize("qualname", IDS)
def test_the_units_guide_puts_every_function_in_one_row(qualname):
    rows = [row for row in CONVENTIONS if f"<pyquorvant.{qualname}>" in row]
    assert len(rows) == 1, (
        f"{qualname}: in {len(rows)} rows of docs/guide/units.rst's table of conventions, not 1"
    )


def test_the_lists_are_read_as_written():
    # The readers above find something in each file: a list they failed to parse would pass.
    assert NOEXCEPT, "no noexcept static_assert found in tests/consumer/main.cpp"
    assert REFUSALS, "no refusal found in tests/reliability/targets.hpp"
    assert len(CONVENTIONS) > 1, "no table of conventions found in docs/guide/units.rst"
    assert set(IDS) == {f.qualname for f in _registry.FUNCTIONS}
