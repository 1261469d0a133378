"""The reference pages of the site, as reST, made from the reference data: one page per
submodule, read by the `quorvant-reference` directive of docs/_ext/quorvant_docs.py."""

from __future__ import annotations

import importlib
import re
import textwrap

from reference_data import Entry, Submodule
from reference_text import (
    array_example,
    array_notes,
    checks_sentence,
    example,
    parameter_heads,
    result_type,
)

# How each kind of parameter is named on the site (the reference's index page explains them),
# in both modules.
SITE_TYPE = {"float": "Float", "int": "Int", "sequence": "Floats"}
ARRAY_SITE_TYPE = {"float": "ArrayLike", "int": "IntArrayLike", "sequence": "Rows"}


def array_signature(entry: Entry, types: dict[str, str] = ARRAY_SITE_TYPE) -> str:
    """The signature line of the same function in the array module pyquorvant_ufunc, as the site
    shows it: its parameters take array-likes, and numpy's keywords pass through."""
    parts = entry.parameters(types)
    one = "NDArray[bool]" if entry.result == "bool" else "NDArray[float64]"
    result = f"tuple[{one}, {one}]" if entry.array.nout == 2 else one
    return f"{entry.name}({', '.join(parts)}, **kwargs) -> {result}"


def rst_inline(text: str, names: dict[str, str]) -> str:
    """The data's `code` spans as reST literals, the names of functions (keys of names) as links
    to them."""

    def code(match: re.Match) -> str:
        inner = match[1]
        target = names.get(inner)
        if target:
            return f":py:func:`{inner} <{target}>`"
        return f"``{inner}``"

    return re.sub(r"`([^`]+)`", code, text)


def wrapped_cpp(declaration: str, width: int = 80) -> list[str]:
    """A declaration broken after a comma where it is too long, the rest indented by four."""
    lines, line = [], ""
    for piece in re.split(r"(?<=, )", declaration):
        if line and len(line) + len(piece) > width:
            lines.append(line.rstrip())
            line = "    "
        line += piece
    return [*lines, line]


def grad_note(e: Entry, submodule: str) -> list[str]:
    """The array function's partials, where it has them, as one more item of its notes."""
    registered = e.function
    if registered.grad_ufunc is None:
        return []
    fields = ", ".join(registered.grad_fields)
    note = (
        f"   - Partials: ``{registered.name}.grad`` takes the same arguments and returns the named "
        f"tuple ``({fields})``, the value with its bits and the exact partial along each "
        f"floating-point parameter; in C++, ``quorvant::{submodule}::grad::{registered.name}`` "
        "(:doc:`../guide/sensitivities`)."
    )
    return [note]


def page(sub: Submodule, names: dict[str, str]) -> str:
    """The reference page of one submodule; names says what its text links to (Reference.names)."""

    def inline(text: str) -> str:
        return rst_inline(text, names)

    submodule, module, entries = sub.name, sub.table, sub.entries
    doc = importlib.import_module(f"pyquorvant.{submodule}").__doc__
    out = [
        f".. py:module:: pyquorvant.{submodule}",
        f"   :synopsis: {doc}",
        "",
        inline(textwrap.dedent(module["intro"]).strip()),
        "",
        (
            f"Python: ``from pyquorvant import {submodule}``, whose ``help()`` shows the one-line "
            f"docstrings the module carries. C++: ``#include <quorvant/{submodule}.hpp>``, "
            f"namespace ``quorvant::{submodule}``. The parameter types ``Float``, ``Int`` and "
            f"``Floats`` are explained under :ref:`Types <reference-types>`."
        ),
        "",
    ]
    if "picture" in module:
        out += [f".. plot:: {module['picture']}", f"   :alt: {module['picture_alt']}", ""]
    for e in entries:
        t = e.text
        out += [
            f".. py:function:: {e.signature(SITE_TYPE)}",
            f"   :module: pyquorvant.{submodule}",
            "",
        ]
        body = [inline(t["summary"]), ""]
        if "watch_out" in t:
            body += [
                ".. admonition:: Watch out",
                "   :class: warning",
                "",
                f"   {inline(t['watch_out'])}",
                "",
            ]
        for p, head, meaning in zip(
            e.params, parameter_heads(e, SITE_TYPE), t["params"].values(), strict=True
        ):
            body += [
                f":param {p.name}: {inline(meaning)}",
                f":type {p.name}: {head.split(' : ', 1)[1]}",
            ]
        body += [f":returns: {inline(t['returns'])}", f":rtype: {result_type(e)}"]
        rows = [("Evaluated as", [f"``{t['formula']}``"])]
        if "order" in t:
            rows.append(("Order", [inline(t["order"])]))
        rows += [
            ("Convention", [inline(t["convention"])]),
            ("Checks", [inline(checks_sentence(e))]),
            ("Special values", [f"- {inline(line)}" for line in t["special"]]),
        ]
        body += [
            "",
            ".. list-table::",
            "   :widths: 14 86",
            "   :stub-columns: 1",
            "   :class: quorvant-entry",
            "",
        ]
        for name, lines in rows:
            body += [f"   * - {name}", f"     - {lines[0]}"]
            body += [f"       {line}" for line in lines[1:]]
        forms = e.cpp_forms
        head = "C++:" if len(forms) == 1 else "C++, and its ``_n`` form over a pointer and a count:"
        body += ["", head, "", ".. code-block:: cpp", ""]
        body += [f"   {line}" for form in forms for line in wrapped_cpp(form)] + [""]
        if e.see_also:
            body += [".. seealso:: " + ", ".join(inline(f"`{name}`") for name in e.see_also), ""]
        body += [".. rubric:: Examples", "", *example(e).splitlines(), ""]
        # The array module's function, under its own name (an empty :module: keeps the page's
        # module from being put in front of it), with its anchor for links.
        body += [
            f".. py:function:: pyquorvant_ufunc.{submodule}.{array_signature(e)}",
            "   :module:",
            "   :no-contents-entry:",
            "",
        ]
        body += [f"   - {inline(note)}" for note in array_notes(e)]
        body += [*grad_note(e, submodule), ""]
        body += ["   .. rubric:: Examples", ""]
        body += ["   " + line for line in array_example(e).splitlines()] + [""]
        out += ["   " + line if line else "" for line in body]
    return "\n".join(out) + "\n"
