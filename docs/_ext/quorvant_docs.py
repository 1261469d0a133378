"""Sphinx directives of the Quorvant site.

``.. quorvant-reference:: equity``
    The reference page of one submodule, made from docs/reference/data/equity.toml by
    docs/tools/reference_pages.py (the text the stubs and README are made from as well, by
    docs/tools/reference.py).

``.. quorvant-benchmarks:: Arrays``
    A table of docs/benchmarks.md (the first in the `## Arrays...` section with the columns
    named in ``:columns:``, separated by semicolons), shown with those columns, and the chart
    named in ``:image:`` above it; each only when it is there at build time, since the
    benchmarks are measured apart from the site. With neither, the directive's content is shown.

``.. quorvant-example:: python/scale_out.py``
    A program under docs/examples, run while the site is built (a C++ program is compiled
    against the core first, which the project's CMake build makes and installs under
    build/docs) and shown with what it printed. The output must equal the
    recorded file beside it (same name, suffix .out), or the build fails: the site never shows
    output that the program does not print.
"""

from __future__ import annotations

import difflib
import functools
import os
import shlex
import shutil
import subprocess
import sys
from pathlib import Path
from typing import ClassVar

import benchmarks_md
import reference_data
import reference_pages
from docutils import nodes
from docutils.parsers.rst import directives
from docutils.statemachine import StringList
from sphinx.util.docutils import SphinxDirective

DOCS = Path(__file__).resolve().parents[1]
ROOT = DOCS.parent
EXAMPLES = DOCS / "examples"
BUILD = ROOT / "build" / "docs" / "examples"
# The core as a C++ user gets it: built by the project's CMakeLists, installed into a prefix.
CORE_BUILD = ROOT / "build" / "docs" / "core"
CORE_PREFIX = ROOT / "build" / "docs" / "core-prefix"
# The examples' own flags; the core's, its floating-point contract among them, are its build's.
CXXFLAGS = ["-std=c++17", "-O2", "-Wall", "-Wextra", "-Werror"]


@functools.cache
def reference() -> reference_data.Reference:
    """The reference data, loaded once per process that reads pages."""
    return reference_data.load()


class ReferenceDirective(SphinxDirective):
    required_arguments = 1

    def run(self) -> list[nodes.Node]:
        submodule = self.arguments[0]
        for path in (
            reference_data.DATA / f"{submodule}.toml",
            reference_data.HEADERS / f"{submodule}.hpp",
        ):
            self.env.note_dependency(str(path))
        loaded = reference()
        return self.parse(reference_pages.page(loaded.submodules[submodule], loaded.names))

    def parse(self, text: str) -> list[nodes.Node]:
        container = nodes.section()
        container.document = self.state.document
        self.state.nested_parse(
            StringList(text.splitlines(), source="reference"), 0, container, match_titles=True
        )
        return container.children


class BenchmarksDirective(SphinxDirective):
    required_arguments = 1
    final_argument_whitespace = True
    has_content = True
    option_spec: ClassVar = {
        "columns": directives.unchanged_required,
        "image": directives.unchanged,
        "alt": directives.unchanged,
    }

    def run(self) -> list[nodes.Node]:
        self.env.note_dependency(str(benchmarks_md.BENCHMARKS))
        columns = [column.strip() for column in self.options["columns"].split(";")]
        rows = benchmarks_md.table(self.arguments[0], (columns[0],))
        text = []
        image = self.options.get("image")
        if image and (DOCS / image).is_file():
            self.env.note_dependency(str(DOCS / image))
            text += [f".. image:: /{image}", f"   :alt: {self.options.get('alt', image)}", ""]
        if rows:
            shown = [column for column in columns if column in rows[0]]
            text += [".. list-table::", "   :header-rows: 1", "   :class: quorvant-benchmarks", ""]
            for row in [dict(zip(shown, shown, strict=True)), *rows]:
                cells = [row.get(column, "") or " " for column in shown]
                text += [f"   * - {cells[0]}", *(f"     - {cell}" for cell in cells[1:])]
            text.append("")
        if not text:
            text = list(self.content)
        container = nodes.container()
        self.state.nested_parse(StringList(text, source="benchmarks"), 0, container)
        return container.children


def run(command: list[str], **kwargs) -> str:
    """What command printed; a RuntimeError with all it printed if it failed."""
    done = subprocess.run(command, capture_output=True, text=True, check=False, **kwargs)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed:\n{done.stdout}{done.stderr}")
    return done.stdout


@functools.cache
def core_prefix() -> Path:
    """The core, configured, built and installed by CMake (incrementally after the first time)."""
    # CMake from the environment that runs Sphinx (the docs group installs it), else from PATH.
    cmake = shutil.which(
        "cmake",
        path=os.pathsep.join([str(Path(sys.executable).parent), os.environ.get("PATH", "")]),
    )
    if cmake is None:
        raise RuntimeError("cmake was not found")
    run(
        [
            cmake,
            "-S",
            str(ROOT),
            "-B",
            str(CORE_BUILD),
            "-DQUORVANT_BUILD_PYTHON=OFF",
            "-DQUORVANT_BUILD_TESTS=OFF",
            "-DCMAKE_INSTALL_LIBDIR=lib",
        ]
    )
    run([cmake, "--build", str(CORE_BUILD)])
    run([cmake, "--install", str(CORE_BUILD), "--prefix", str(CORE_PREFIX)])
    return CORE_PREFIX


def compile_cpp(source: Path) -> Path:
    """A program under docs/examples, compiled and linked against the installed core as
    Getting started tells a user to, through pkg-config."""
    prefix = core_prefix()
    BUILD.mkdir(parents=True, exist_ok=True)
    program = BUILD / source.stem
    environment = {**os.environ, "PKG_CONFIG_PATH": str(prefix / "lib" / "pkgconfig")}
    flags = run(["pkg-config", "--cflags", "--libs", "quorvant"], env=environment).split()
    run([os.environ.get("CXX", "c++"), *CXXFLAGS, str(source), "-o", str(program), *flags])
    return program


class ExampleDirective(SphinxDirective):
    required_arguments = 1
    option_spec: ClassVar = {"args": directives.unchanged}

    def run(self) -> list[nodes.Node]:
        relative = self.arguments[0]
        source = EXAMPLES / relative
        recorded = source.with_suffix(".out")
        for path in (source, recorded):
            self.env.note_dependency(str(path))
        args = shlex.split(self.options.get("args", ""))
        try:
            if source.suffix == ".cpp":
                command = [str(compile_cpp(source)), *args]
                language = "cpp"
            else:
                command = [sys.executable, str(source), *args]
                language = "python"
            done = subprocess.run(
                command, capture_output=True, text=True, check=False, timeout=600, cwd=BUILD.parent
            )
        except (RuntimeError, subprocess.TimeoutExpired) as err:
            raise self.error(f"{relative}: {err}") from None
        if done.returncode != 0:
            raise self.error(f"{relative} exited with {done.returncode}:\n{done.stderr}")
        want = recorded.read_text() if recorded.exists() else ""
        if done.stdout != want:
            diff = "".join(
                difflib.unified_diff(
                    want.splitlines(True), done.stdout.splitlines(True), str(recorded), "printed"
                )
            )
            raise self.error(f"{relative} printed other output than {recorded.name}:\n{diff}")
        shown = f"docs/examples/{relative}" + (f" {' '.join(args)}" if args else "")
        text = [
            f".. literalinclude:: /examples/{relative}",
            f"   :language: {language}",
            f"   :caption: {shown}",
            "",
            f".. literalinclude:: /examples/{recorded.relative_to(EXAMPLES)}",
            "   :language: text",
            "   :caption: what it prints",
            "",
        ]
        container = nodes.container()
        self.state.nested_parse(StringList(text, source=relative), 0, container)
        return container.children


def setup(app):
    BUILD.mkdir(parents=True, exist_ok=True)
    app.add_directive("quorvant-reference", ReferenceDirective)
    app.add_directive("quorvant-example", ExampleDirective)
    app.add_directive("quorvant-benchmarks", BenchmarksDirective)
    return {"parallel_read_safe": True, "parallel_write_safe": True}
