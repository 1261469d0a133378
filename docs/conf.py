"""Sphinx configuration of the Quorvant site: `bash scripts/docs` builds it into build/docs/html
with warnings as errors, runs its doctests and checks it in a browser."""

import sys
import tomllib
from pathlib import Path

DOCS = Path(__file__).resolve().parent
sys.path[:0] = [str(DOCS / "_ext"), str(DOCS / "tools")]

project = "Quorvant"
author = "The Quorvant developers"
copyright = "The Quorvant developers, MIT licence"
release = tomllib.loads((DOCS.parent / "pyproject.toml").read_text())["project"]["version"]
version = release

extensions = [
    "sphinx.ext.doctest",
    "matplotlib.sphinxext.plot_directive",
    "myst_parser",
    "sphinx_copybutton",
    "quorvant_docs",
]
source_suffix = {".rst": "restructuredtext", ".md": "markdown"}
exclude_patterns = ["_ext", "tools", "examples", "pictures", "reference/data"]
default_role = "literal"
toc_object_entries_show_parents = "hide"
add_module_names = False
python_display_short_literal_types = True

html_theme = "furo"
html_title = f"Quorvant {release}"
html_static_path = ["_static"]
html_favicon = "_static/favicon.svg"
html_css_files = ["quorvant.css"]
html_show_sourcelink = False
html_copy_source = False

# Every >>> block of the site runs under `sphinx-build -b doctest`, with these names defined.
doctest_global_setup = """
import math
from math import inf, nan
import numpy as np
import pyquorvant
import pyquorvant_ufunc
from pyquorvant import equity, forwards, options, rates
"""

# Pictures are drawn by the scripts in docs/pictures, from the library, at every build.
plot_basedir = str(DOCS / "pictures")
plot_working_directory = str(DOCS)
plot_include_source = False
plot_html_show_source_link = False
plot_html_show_formats = False
plot_formats = [("png", 110)]
plot_rcparams = {"savefig.bbox": "tight"}

myst_heading_anchors = 3

# A copy button on every code block; of a doctest it copies the statements, not the prompts and
# the output.
copybutton_prompt_text = r">>> |\.\.\. |\$ "
copybutton_prompt_is_regexp = True
