"""Where the module refuses to load: other interpreter versions and isolated sub-interpreters."""

import glob
import os
import shlex
import subprocess
import sys
import sysconfig
import textwrap

import pytest

import pyquorvant

LOAD_BY_FILE = textwrap.dedent(
    """
    import importlib.machinery, importlib.util, sys
    path = sys.argv[1]
    loader = importlib.machinery.ExtensionFileLoader("pyquorvant", path)
    spec = importlib.util.spec_from_file_location("pyquorvant", path, loader=loader)
    try:
        importlib.util.module_from_spec(spec)
    except ImportError as err:
        print(f"ImportError: {err}")
        print(f"version: {sys.version}")
    else:
        print("loaded")
    """
)


# Nothing of this interpreter's environment reaches another one, but what a sanitized build of
# the module needs to load at all: its runtime, preloaded, and that runtime's options.
SANITIZER_ENVIRONMENT = {
    name: value
    for name, value in os.environ.items()
    if name in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")
}


def other_interpreters():
    root = os.environ.get("PYENV_ROOT", os.path.expanduser("~/.pyenv"))
    found = sorted(glob.glob(os.path.join(root, "versions", "3.1[3-9]*", "bin", "python3.1[3-9]")))
    return found or [pytest.param(None, marks=pytest.mark.skip(reason="no CPython 3.13+ here"))]


@pytest.mark.parametrize("python", other_interpreters())
def test_newer_interpreter_gets_the_version_message(python):
    # The dynamic loader must get as far as PyInit_pyquorvant: a symbol the newer interpreter
    # lacks would otherwise fail the load with "undefined symbol" and hide the real reason.
    out = subprocess.run(
        [python, "-c", LOAD_BY_FILE, pyquorvant.__file__],
        capture_output=True,
        text=True,
        check=True,
        env=SANITIZER_ENVIRONMENT,
    ).stdout.splitlines()
    assert out[0].startswith("ImportError: ")
    assert out[0] == mismatch(out[1].removeprefix("version: "))


def mismatch(version):
    return (
        "ImportError: Python version mismatch: module was compiled for Python 3.12, but the"
        f" interpreter version is incompatible: {version}."
    )


@pytest.fixture(scope="module")
def version_shim(tmp_path_factory):
    """version_shim.c built for preloading: Py_GetVersion answers QUORVANT_FAKE_VERSION."""
    library = tmp_path_factory.mktemp("shim") / "version_shim.so"
    compiler = shlex.split(sysconfig.get_config_var("CC") or "cc")
    source = os.path.join(os.path.dirname(__file__), "version_shim.c")
    subprocess.run([*compiler, "-shared", "-fPIC", "-o", str(library), source, "-ldl"], check=True)
    return library


# The check: the string begins with "3.12" and its fifth character is not a digit.
@pytest.mark.parametrize(
    ("version", "loads"),
    [
        pytest.param("3.12", True, id="3.12-alone"),
        pytest.param("3.12.0", True, id="3.12.0"),
        pytest.param("3.12.99 (main, Jan  1 2030, 00:00:00) [GCC 12.2.0]", True, id="3.12.x-full"),
        pytest.param("3.12a1", True, id="3.12-then-a-letter"),
        pytest.param("3.12+", True, id="3.12-then-a-sign"),
        pytest.param("3.13.0", False, id="3.13.0"),
        pytest.param("3.120.0", False, id="3.120.0"),
        pytest.param("3.129", False, id="3.12-then-a-digit"),
        pytest.param("3.11.7", False, id="3.11.7"),
        pytest.param("3.1", False, id="3.1-short"),
        pytest.param("4.12.0", False, id="4.12.0"),
        pytest.param(" 3.12.0", False, id="leading-space"),
        pytest.param("", False, id="empty"),
    ],
)
def test_version_check_at_its_boundaries(version_shim, version, loads):
    # Appended: a sanitizer runtime already preloaded must stay first.
    preload = " ".join(filter(None, [os.environ.get("LD_PRELOAD"), str(version_shim)]))
    out = subprocess.run(
        [sys.executable, "-c", LOAD_BY_FILE, pyquorvant.__file__],
        capture_output=True,
        text=True,
        check=True,
        env={**os.environ, "LD_PRELOAD": preload, "QUORVANT_FAKE_VERSION": version},
    ).stdout.splitlines()
    assert out[0] == ("loaded" if loads else mismatch(version))


def test_isolated_subinterpreter_refuses_the_import():
    # Run apart: a sub-interpreter that half-imported an extension is best not left behind.
    code = textwrap.dedent(
        """
        import _xxsubinterpreters as interpreters
        interp = interpreters.create()
        try:
            interpreters.run_string(interp, "import pyquorvant")
        except interpreters.RunFailedError as err:
            print(err)
        else:
            print("imported")
        finally:
            interpreters.destroy(interp)
        """
    )
    out = subprocess.run(
        [sys.executable, "-c", code],
        capture_output=True,
        text=True,
        check=True,
        env={**os.environ, "PYTHONPATH": os.path.dirname(pyquorvant.__file__)},
    ).stdout.strip()
    assert out == (
        "<class 'ImportError'>: module pyquorvant does not support loading in subinterpreters"
    )
