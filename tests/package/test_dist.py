"""The distributions as a user gets them. scripts/package builds them into QUORVANT_DIST (the
sdist and its wheel from `python -m build`, a second wheel from `pip wheel .` in pip/) and runs
this file in a fresh environment that holds the first wheel and nothing of the source tree."""

import email.parser
import importlib.metadata
import os
import pathlib
import subprocess
import sys
import sysconfig
import tarfile
import tomllib
import zipfile

import pytest

if "QUORVANT_DIST" not in os.environ:
    pytest.skip("needs the distributions that scripts/package builds", allow_module_level=True)

ROOT = pathlib.Path(__file__).resolve().parents[2]
DIST = pathlib.Path(os.environ["QUORVANT_DIST"])
PROJECT = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]
RELEASE = f"{PROJECT['name']}-{PROJECT['version']}"
STUB_FILES = sorted((ROOT / "stubs").rglob("*.pyi"))
STUBS = [path.relative_to(ROOT / "stubs").as_posix() for path in STUB_FILES]
EXTENSION = "pyquorvant" + sysconfig.get_config_var("EXT_SUFFIX")



def only(folder, pattern):
    (path,) = folder.glob(pattern)
    return path


SDIST = only(DIST, "*.tar.gz")
WHEELS = [pytest.param(only(DIST, "*.whl"), id="from-sdist"),
          pytest.param(only(DIST / "pip", "*.whl"), id="pip-wheel")]


def metadata(text):
    return email.parser.Parser().parsestr(text)


@pytest.mark.parametrize("wheel", WHEELS)
def test_wheel_holds_the_extension_and_the_stubs_only(wheel):
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
        assert sorted(n for n in names if not n.startswith(f"{RELEASE}.dist-info/")) == sorted(
            [EXTENSION, *STUBS])
        assert sorted(n.removeprefix(f"{RELEASE}.dist-info/") for n in names
                      if n.startswith(f"{RELEASE}.dist-info/")) == sorted(
            ["METADATA", "WHEEL", "RECORD", "licenses/LICENSE"])
        for path, name in zip(STUB_FILES, STUBS, strict=True):
            assert archive.read(name) == path.read_bytes(), name
        wheel_file = metadata(archive.read(f"{RELEASE}.dist-info/WHEEL").decode())
    assert wheel_file["Root-Is-Purelib"] == "false"
    assert wheel_file.get_all("Tag") == [f"cp312-cp312-{wheel.name.rsplit('-', 1)[1][:-4]}"]


@pytest.mark.parametrize("wheel", WHEELS)
def test_wheel_metadata(wheel):
    with zipfile.ZipFile(wheel) as archive:
        meta = metadata(archive.read(f"{RELEASE}.dist-info/METADATA").decode())
    assert (meta["Name"], meta["Version"]) == (PROJECT["name"], PROJECT["version"])
    assert meta["License-Expression"] == "MIT"
    assert meta.get_all("License-File") == ["LICENSE"]
    assert meta["Requires-Python"] == "==3.12.*"
    assert meta["Summary"] == PROJECT["description"]
    assert meta["Description-Content-Type"] == "text/markdown"
    assert meta.get_payload() == (ROOT / "README.md").read_text()
    assert meta.get_all("Requires-Dist") is None
    classifiers = meta.get_all("Classifier")
    assert "Programming Language :: Python :: 3.12" in classifiers
    assert "Typing :: Typed" in classifiers
    assert not [c for c in classifiers if c.startswith("Programming Language :: Python :: 3.1")
                and c != "Programming Language :: Python :: 3.12"]


def test_sdist_holds_the_sources_and_no_build_output():
    with tarfile.open(SDIST) as archive:
        names = {name.removeprefix(f"{RELEASE}/") for name in archive.getnames()}
        meta = metadata(archive.extractfile(f"{RELEASE}/PKG-INFO").read().decode())
    needed = ["pyproject.toml", "CMakeLists.txt", "LICENSE", "README.md"] + [
        path.relative_to(ROOT).as_posix()
        for folder in ("cmake", "include", "src", "bindings", "stubs")
        for path in (ROOT / folder).rglob("*") if path.is_file()]
    assert sorted(set(needed) - names) == []
    stray = [name for name in names
             if name.split("/")[0] in {"build", ".venv", "dist", ".git"} or "__pycache__" in name]
    assert stray == []
    assert (meta["License-Expression"], meta["Requires-Python"]) == ("MIT", "==3.12.*")


def test_this_environment_runs_the_installed_wheel():
    import pyquorvant

    platlib = pathlib.Path(sysconfig.get_paths()["platlib"])
    assert pathlib.Path(pyquorvant.__file__) == platlib / EXTENSION
    installed = {path.as_posix() for path in importlib.metadata.files("pyquorvant")}
    assert set(STUBS) <= installed
    assert pyquorvant.rates.compound_discrete(1000, 0.0, 12, 2) == 1000.0


def run(tmp_path, *args):
    # Away from the source tree, so that no configuration or module of its is picked up.
    done = subprocess.run([sys.executable, "-m", *args], cwd=tmp_path, capture_output=True,
                          text=True, check=False,
                          env={**os.environ, "MYPY_CACHE_DIR": str(tmp_path / "cache")})
    return done.returncode, done.stdout + done.stderr


def test_stubtest_is_clean(tmp_path):
    code, output = run(tmp_path, "mypy.stubtest", "pyquorvant")
    assert code == 0, output


def test_mypy_strict_accepts_the_right_calls_and_flags_the_wrong(tmp_path):
    code, output = run(tmp_path, "mypy", "--strict", str(ROOT / "tests" / "typing" / "calls.py"))
    assert code == 0, output
