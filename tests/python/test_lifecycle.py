"""Where the module refuses to load: other interpreter versions and isolated sub-interpreters."""

import glob
import os
import subprocess
import sys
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
        capture_output=True, text=True, check=True, env={},
    ).stdout.splitlines()
    assert out[0].startswith("ImportError: ")
    version = out[1].removeprefix("version: ")
    assert out[0] == (
        "ImportError: Python version mismatch: module was compiled for Python 3.12, but the"
        f" interpreter version is incompatible: {version}."
    )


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
        [sys.executable, "-c", code], capture_output=True, text=True, check=True,
        env={**os.environ, "PYTHONPATH": os.path.dirname(pyquorvant.__file__)},
    ).stdout.strip()
    assert out == (
        "<class 'ImportError'>: module pyquorvant does not support loading in subinterpreters"
    )

