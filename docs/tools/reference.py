"""Every function's reference text is written once, in docs/reference/data/<submodule>.toml, and
everything a reader sees of it is made from it: the reference pages of the site (through the
Sphinx extension in docs/_ext), the docstrings of the stubs of both modules (stubs/pyquorvant-stubs
for pyquorvant, the inline stubs of ufuncs/pyquorvant_ufunc for the array module: what an IDE
shows on hover) and the summary tables in README.md. This command writes the committed ones:

    python docs/tools/reference.py           # rewrite the stubs and README's summary
    python docs/tools/reference.py --check   # exit 1, naming them, if any is out of date

Both modules must be importable (PYTHONPATH=build/full, or installed), and ruff (the lint group
of pyproject.toml), which lays out the stubs. The work is shared by job: reference_data loads
and checks the data against the modules, reference_text words what the stubs and the pages both
say, reference_stubs, reference_readme and reference_pages make each output.
"""

from __future__ import annotations

import argparse
import sys
from pathlib import Path

import reference_data
import reference_readme
import reference_stubs


def generated(reference: reference_data.Reference) -> dict[Path, str]:
    """The committed files made from the reference data, by path."""
    files = reference_stubs.stubs(reference)
    files[reference_readme.README] = reference_readme.readme(reference)
    return files


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true", help="only report stale files")
    args = parser.parse_args()
    files = generated(reference_data.load())
    stale = {
        path: text for path, text in files.items() if not path.exists() or path.read_text() != text
    }
    for path, text in stale.items():
        shown = path.relative_to(reference_data.ROOT)
        if args.check:
            print(f"out of date: {shown} (run python docs/tools/reference.py)")
        else:
            path.write_text(text)
            print(f"wrote {shown}")
    return 1 if args.check and stale else 0


if __name__ == "__main__":
    sys.exit(main())
