"""The distributions as a user gets them. scripts/package builds them into QUORVANT_DIST (the
sdist and its wheel from `python -m build`, a second wheel from `pip wheel .` with -ffast-math in
CXXFLAGS in pip/, the first wheel repaired by auditwheel in repaired/) and runs this file in a fresh environment that holds
the repaired wheel and nothing of the source tree."""

import email.parser
import hashlib
import importlib.metadata
import json
import os
import pathlib
import re
import subprocess
import sys
import sysconfig
import tarfile
import textwrap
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
EXT_SUFFIX = sysconfig.get_config_var("EXT_SUFFIX")
EXTENSION = "pyquorvant" + EXT_SUFFIX
# The array module: its Python files and stubs, and its extension beside them.
UFUNC_FILES = sorted(
    path
    for path in (ROOT / "ufuncs" / "pyquorvant_ufunc").iterdir()
    if path.suffix in {".py", ".pyi"} or path.name == "py.typed"
)
UFUNC = [f"pyquorvant_ufunc/{path.name}" for path in UFUNC_FILES]
UFUNC_EXTENSION = "pyquorvant_ufunc/_ufuncs" + EXT_SUFFIX
# The DuckDB extension, which the package ships for pyquorvant_ufunc.duckdb; DuckDB loads it.
DUCKDB_EXTENSION = "pyquorvant_ufunc/quorvant.duckdb_extension"
# What an extension module may take from the system: the C and C++ runtimes, which every
# manylinux policy lets a wheel take, and the dynamic loader with the kernel's vDSO.
SYSTEM_LIBRARIES = {"libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1"}
SYSTEM_PREFIXES = ("ld-linux", "linux-vdso")


def only(folder, pattern):
    (path,) = folder.glob(pattern)
    return path


SDIST = only(DIST, "*.tar.gz")
BUILT = only(DIST, "*.whl")
FAST_MATH = only(DIST / "pip", "*.whl")
REPAIRED = only(DIST / "repaired", "*.whl")
WHEELS = [
    pytest.param(BUILT, id="from-sdist"),
    pytest.param(FAST_MATH, id="pip-wheel"),
    pytest.param(REPAIRED, id="repaired"),
]


def platform_tag(wheel):
    return wheel.name.removesuffix(".whl").rsplit("-", 1)[1]


def files(archive):
    # auditwheel also writes entries for the directories, which hold nothing.
    return [name for name in archive.namelist() if not name.endswith("/")]


def metadata(text):
    return email.parser.Parser().parsestr(text)


@pytest.mark.parametrize("wheel", WHEELS)
def test_wheel_holds_the_extensions_the_array_package_and_the_stubs_only(wheel):
    with zipfile.ZipFile(wheel) as archive:
        names = files(archive)
        assert sorted(n for n in names if not n.startswith(f"{RELEASE}.dist-info/")) == sorted(
            [EXTENSION, *STUBS, UFUNC_EXTENSION, DUCKDB_EXTENSION, *UFUNC]
        )
        assert sorted(
            n.removeprefix(f"{RELEASE}.dist-info/")
            for n in names
            if n.startswith(f"{RELEASE}.dist-info/")
        ) == sorted(["METADATA", "WHEEL", "RECORD", "licenses/LICENSE"])
        for path, name in zip([*STUB_FILES, *UFUNC_FILES], [*STUBS, *UFUNC], strict=True):
            assert archive.read(name) == path.read_bytes(), name
        wheel_file = metadata(archive.read(f"{RELEASE}.dist-info/WHEEL").decode())
    assert wheel_file["Root-Is-Purelib"] == "false"
    assert wheel_file.get_all("Tag") == [f"cp312-cp312-{platform_tag(wheel)}"]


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
    # numpy only for the array module, as the extra pyquorvant[numpy].
    assert meta.get_all("Provides-Extra") == ["numpy"]
    assert meta.get_all("Requires-Dist") == ['numpy>=2; extra == "numpy"']
    classifiers = meta.get_all("Classifier")
    assert "Programming Language :: Python :: 3.12" in classifiers
    assert "Typing :: Typed" in classifiers
    assert not [
        c
        for c in classifiers
        if c.startswith("Programming Language :: Python :: 3.1")
        and c != "Programming Language :: Python :: 3.12"
    ]


def test_sdist_holds_the_sources_and_no_build_output():
    with tarfile.open(SDIST) as archive:
        names = {name.removeprefix(f"{RELEASE}/") for name in archive.getnames()}
        meta = metadata(archive.extractfile(f"{RELEASE}/PKG-INFO").read().decode())
    needed = ["pyproject.toml", "CMakeLists.txt", "LICENSE", "README.md"] + [
        path.relative_to(ROOT).as_posix()
        for folder in ("cmake", "include", "src", "bindings", "ufuncs", "stubs")
        for path in (ROOT / folder).rglob("*")
        if path.is_file()
    ]
    assert sorted(set(needed) - names) == []
    stray = [
        name
        for name in names
        if name.split("/")[0] in {"build", ".venv", "dist", ".git"} or "__pycache__" in name
    ]
    assert stray == []
    assert (meta["License-Expression"], meta["Requires-Python"]) == ("MIT", "==3.12.*")


def tracked_files():
    done = subprocess.run(
        ["git", "-C", str(ROOT), "ls-files", "-z"], capture_output=True, check=False
    )
    if done.returncode != 0:
        pytest.skip("the source tree is not a git checkout")
    return {name for name in done.stdout.decode().split("\0") if name}


def test_sdist_holds_the_tracked_files_and_nothing_else():
    # A file in the checkout that git does not track (a stray download, an editor's backup) must
    # not ship; one that should ship is added to git first.
    tracked = tracked_files()
    with tarfile.open(SDIST) as archive:
        names = {
            member.name.removeprefix(f"{RELEASE}/")
            for member in archive.getmembers()
            if member.isfile()
        }
    assert (sorted(names - tracked - {"PKG-INFO"}), sorted(tracked - names)) == ([], [])


def test_the_wheel_from_the_sdist_and_the_wheel_from_the_tree_are_the_same_bytes():
    # Built in different directories, one with -ffast-math in CXXFLAGS, both with the last
    # commit's SOURCE_DATE_EPOCH: a rebuild reproduces a release, and no flag reaches the code.
    def digest(path):
        return hashlib.sha256(path.read_bytes()).hexdigest()

    assert digest(BUILT) == digest(FAST_MATH)


def pinned(package, constraints):
    (version,) = (
        line.partition("==")[2]
        for line in (ROOT / constraints).read_text().splitlines()
        if line.partition("==")[0] == package
    )
    return version


@pytest.mark.parametrize("wheel", [BUILT, FAST_MATH], ids=["from-sdist", "pip-wheel"])
def test_each_release_build_ran_the_pinned_backend(wheel):
    # Two builds that both took the newest backend would still be the same bytes: the pin is what
    # makes the release rebuildable, so each build environment is checked to have taken it.
    with zipfile.ZipFile(wheel) as archive:
        wheel_file = metadata(archive.read(f"{RELEASE}.dist-info/WHEEL").decode())
    want = pinned("scikit-build-core", "build-constraints.txt")
    assert wheel_file["Generator"] == f"scikit-build-core {want}"


def test_this_environment_runs_the_installed_repaired_wheel():
    import pyquorvant

    platlib = pathlib.Path(sysconfig.get_paths()["platlib"])
    assert pathlib.Path(pyquorvant.__file__) == platlib / EXTENSION
    installed = {path.as_posix() for path in importlib.metadata.files("pyquorvant")}
    assert set(STUBS) <= installed
    wheel_file = metadata(importlib.metadata.distribution("pyquorvant").read_text("WHEEL"))
    assert wheel_file.get_all("Tag") == [f"cp312-cp312-{platform_tag(REPAIRED)}"]
    assert pyquorvant.rates.compound_discrete(1000, 0.0, 12, 2) == 1000.0


def test_the_version_is_read_from_the_metadata():
    import pyquorvant

    assert importlib.metadata.version("pyquorvant") == PROJECT["version"]
    assert not hasattr(pyquorvant, "__version__")


def members(wheel):
    with zipfile.ZipFile(wheel) as archive:
        return {
            name: archive.read(name)
            for name in files(archive)
            if not name.startswith(f"{RELEASE}.dist-info/")
        }


def test_repair_only_retagged_the_wheel():
    # Nothing grafted in (no pyquorvant.libs/) and no extension module patched: the repaired
    # wheel runs the very binaries that were built.
    built, repaired = members(BUILT), members(REPAIRED)
    assert sorted(repaired) == sorted(built)
    assert [name for name in built if built[name] != repaired[name]] == []
    assert [name for name in built if name.endswith(EXT_SUFFIX)] != []
    assert platform_tag(BUILT).startswith("linux_")


def test_auditwheel_grants_the_repaired_wheel_its_tag():
    tag, machine = platform_tag(REPAIRED), sysconfig.get_platform().split("-")[1]
    assert re.fullmatch(rf"manylinux_2_\d+_{re.escape(machine)}", tag)
    shown = json.loads(
        subprocess.run(
            [sys.executable, "-m", "auditwheel", "show", "--json", str(REPAIRED)],
            capture_output=True,
            text=True,
            check=True,
        ).stdout
    )
    # overall_tag is the oldest policy the wheel satisfies as it is; external_libs lists what a
    # repair would have to graft in.
    assert (shown["overall_tag"], shown["external_libs"]) == (tag, {})
    assert (shown["unsupported_isa"], shown["pyfpe"]) == (False, False)


def installed_extensions():
    found = [
        file.locate()
        for file in importlib.metadata.files("pyquorvant")
        if file.name.endswith(EXT_SUFFIX) or file.name.endswith(".duckdb_extension")
    ]
    assert found != []
    return found


def glibc_versions_needed(path):
    from elftools.elf.elffile import ELFFile  # pyelftools, which auditwheel reads ELF files with

    with open(path, "rb") as file:
        section = ELFFile(file).get_section_by_name(".gnu.version_r")
        names = [aux.name for _, auxes in section.iter_versions() for aux in auxes]
    found = (re.fullmatch(r"GLIBC_(\d+)\.(\d+)(\.\d+)?", name) for name in names)
    return {(int(match[1]), int(match[2])) for match in found if match}


def versioned_imports(path):
    """(symbol, version) of each symbol that the module takes, with a version, from another."""
    from elftools.elf.elffile import ELFFile

    with open(path, "rb") as file:
        elf = ELFFile(file)
        versions = {
            aux["vna_other"]: aux.name
            for _, auxes in elf.get_section_by_name(".gnu.version_r").iter_versions()
            for aux in auxes
        }
        indexes = elf.get_section_by_name(".gnu.version")
        return [
            (symbol.name, versions[indexes.get_symbol(k)["ndx"]])
            for k, symbol in enumerate(elf.get_section_by_name(".dynsym").iter_symbols())
            if symbol["st_shndx"] == "SHN_UNDEF" and indexes.get_symbol(k)["ndx"] in versions
        ]


# The wheel that README names, and the floor it states: what the build must keep producing.
README = (ROOT / "README.md").read_text()
NAMED_WHEEL = re.search(r"`(pyquorvant-[^`]+\.whl)`", README)[1]


def named_policy():
    import auditwheel.policy

    name = re.match(r"manylinux_\d+_\d+", platform_tag(pathlib.Path(NAMED_WHEEL)))[0]
    policies = json.loads(
        (pathlib.Path(auditwheel.policy.__file__).parent / "manylinux-policy.json").read_text()
    )
    (policy,) = (p for p in policies if p["name"] == name)
    return policy


def test_readme_names_the_wheel_the_build_repaired_and_its_floor():
    assert REPAIRED.name == NAMED_WHEEL
    allowed = named_policy()["symbol_versions"][sysconfig.get_platform().split("-")[1]]
    floor = f"glibc {allowed['GLIBC'][-1]} or newer and GCC 11's C++ runtime (GLIBCXX_"
    assert f"{floor}{allowed['GLIBCXX'][-1]})" in " ".join(README.split())


def test_no_symbol_needs_a_newer_runtime_than_the_named_wheel_allows():
    # A change that binds a newer glibc or libstdc++ symbol fails here by the symbol's name, before
    # auditwheel quietly grants a later tag that pip refuses on the older systems.
    allowed = named_policy()["symbol_versions"][sysconfig.get_platform().split("-")[1]]
    beyond = sorted(
        f"{path.name}: {symbol}@{version}"
        for path in installed_extensions()
        for symbol, version in versioned_imports(path)
        if version.partition("_")[2] not in allowed.get(version.partition("_")[0], [])
    )
    assert beyond == []


def test_extension_modules_need_only_the_c_and_cxx_runtimes():
    for path in installed_extensions():
        listed = subprocess.run(
            ["ldd", str(path)], capture_output=True, text=True, check=True
        ).stdout
        assert "not found" not in listed, listed
        names = {
            pathlib.PurePath(line.split()[0]).name for line in listed.splitlines() if line.strip()
        }
        stray = {name for name in names - SYSTEM_LIBRARIES if not name.startswith(SYSTEM_PREFIXES)}
        assert stray == set(), (path.name, listed)


def test_the_tag_claims_no_glibc_older_than_the_extension_modules_need():
    tag = tuple(int(part) for part in platform_tag(REPAIRED).split("_")[1:3])
    needed = max(
        version for path in installed_extensions() for version in glibc_versions_needed(path)
    )
    assert needed <= tag
    here = tuple(map(int, os.confstr("CS_GNU_LIBC_VERSION").split()[1].split(".")[:2]))
    assert tag <= here


def run(tmp_path, *args):
    # Away from the source tree, so that no configuration or module of its is picked up.
    done = subprocess.run(
        [sys.executable, "-m", *args],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        check=False,
        env={**os.environ, "MYPY_CACHE_DIR": str(tmp_path / "cache")},
    )
    return done.returncode, done.stdout + done.stderr


@pytest.mark.parametrize("module", ["pyquorvant", "pyquorvant_ufunc"])
def test_stubtest_is_clean(tmp_path, module):
    code, output = run(tmp_path, "mypy.stubtest", module)
    assert code == 0, output


@pytest.mark.parametrize("probe", ["calls.py", "ufunc_calls.py"])
def test_mypy_strict_accepts_the_right_calls_and_flags_the_wrong(tmp_path, probe):
    code, output = run(tmp_path, "mypy", "--strict", str(ROOT / "tests" / "typing" / probe))
    assert code == 0, output


# Run from the unpacked wheel: the calls that -ffast-math changes (a NaN folded away by
# std::isnan, a sum reassociated) and subnormal arithmetic before and after both imports.
FAST_MATH_PROBE = textwrap.dedent(
    """
    import pathlib, sys
    def subnormals():
        return (1e-300 * 1e-10, 5e-324 * 2.0)
    before = subnormals()
    import numpy as np
    import pyquorvant, pyquorvant_ufunc
    assert pathlib.Path(pyquorvant.__file__).parent == pathlib.Path(sys.argv[1])
    print(before == subnormals() == (1e-310, 1e-323),
          pyquorvant.options.check_put_call_parity(10, 15, 100, 105, 0, 1, 0, float("nan")),
          pyquorvant.equity.index_price_weighted([1e16, 1.0, -1e16, 1.0], 1.0),
          pyquorvant_ufunc.equity.index_price_weighted(np.array([1e16, 1.0, -1e16, 1.0]), 1.0))
    """
)


def test_a_wheel_built_with_fast_math_keeps_ieee_results(tmp_path):
    with zipfile.ZipFile(FAST_MATH) as archive:
        archive.extractall(tmp_path)
    for name in (EXTENSION, UFUNC_EXTENSION):
        # The constructor that crtfastmath.o brings, which sets flush-to-zero for the process.
        assert b"set_fast_math" not in (tmp_path / name).read_bytes(), name
    out = subprocess.run(
        [sys.executable, "-c", FAST_MATH_PROBE, str(tmp_path)],
        cwd=tmp_path,
        env={**os.environ, "PYTHONPATH": str(tmp_path)},
        capture_output=True,
        text=True,
        check=True,
    ).stdout.split()
    assert out == ["True", "True", "1.0", "1.0"]
