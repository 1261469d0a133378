"""The parts of an entry as sentences, in the data's markup (`code` spans): what the stubs'
docstrings and the site's pages both say of a function."""

from __future__ import annotations

import textwrap

from reference_data import Entry


def check_lines(entry: Entry) -> list[str]:
    lines = []
    for check in entry.text.get("checks", []):
        if check.get("pattern"):
            lines.append(
                f"`ValueError` when {check['when']}, with a message naming both "
                f'lengths, such as "{check["message"]}".'
            )
        else:
            lines.append(f'`ValueError` "{check["message"]}" when {check["when"]}.')
    return lines


def checks_sentence(entry: Entry) -> str:
    lines = check_lines(entry)
    if not lines:
        return "None: every value flows through IEEE-754 arithmetic."
    return " ".join(lines) + " (C++: `std::invalid_argument` with the same message.)"


def example(entry: Entry, key: str = "example") -> str:
    return textwrap.dedent(entry.text[key]).strip("\n")


def array_example(entry: Entry) -> str:
    return example(entry, "array_example")


def result_type(entry: Entry, array: bool = False) -> str:
    """The result's type as a docstring's Returns section names it."""
    if array:
        kind = "bool" if entry.result == "bool" else "float64"
        return f"tuple of two ndarrays of {kind}" if entry.array.nout == 2 else f"ndarray of {kind}"
    return "tuple of two floats" if entry.array.nout == 2 else entry.result


def parameter_heads(entry: Entry, types: dict[str, str]) -> list[str]:
    """`name : type, default value` for each parameter, in order."""
    heads = []
    for p in entry.params:
        head = f"{p.name} : {types[p.kind]}"
        if p.default_text is not None:
            head += f", default {p.default_text}"
        heads.append(head)
    return heads


def array_notes(entry: Entry) -> list[str]:
    """What the array module does with this function: the layout of its arguments, its result,
    the position its errors name; then the entry's own `array` note."""
    facts, rows = entry.array, entry.rows
    if rows:
        names = " and ".join(f"`{name}`" for name in rows)
        own = ", each with a length of its own" if len(rows) > 1 else ""
        verb = "run" if len(rows) > 1 else "runs"
        layout = (
            f"{names} {verb} along the last axis{own} (gufunc signature "
            f"`{facts.signature}`): one result per row, the other parameters broadcast "
            "against the remaining axes. `out=` as for numpy's ufuncs; numpy takes no "
            "`where=` for a function with core dimensions."
        )
        shape = "loop shape"
        defined = " (the arguments' broadcast shape, each sequence's last axis left out)"
        single, position = "for a single row", "(0,)"
    else:
        layout = (
            "Element-wise: the arguments broadcast together as numpy broadcasts them; "
            "`out=` and `where=` as for numpy's own ufuncs."
        )
        shape, defined = "broadcast shape", ""
        single, position = "when no argument has a dimension", "(2,)"
    kind = "bool" if entry.result == "bool" else "float64"
    if facts.nout == 2:
        result = (
            f"The result is a pair of {kind} arrays of the {shape}{defined}, in the order "
            f"of the scalar call's pair; a pair of numpy `{kind}` scalars {single}."
        )
    else:
        result = f"The result is a {kind} array of the {shape}{defined}; a numpy `{kind}` {single}."
    notes = [layout, result]
    if not rows:
        notes.append(
            "A pandas Series or DataFrame, a polars Series or an xarray DataArray "
            "among the arguments gives back the same kind of object, its index, name "
            "or dimensions kept (numpy's ufunc protocol), and the stubs say so."
        )
    checks = entry.text.get("checks", [])
    if checks:
        shown = f"{checks[0]['message']} (first at index {position})"
        notes.append(
            "An element that fails a check makes the whole call raise the scalar "
            "call's `ValueError`, its message followed by the index of the first "
            f'failing element in C order over the {shape}: "{shown}". Called on '
            "pandas or dask objects, the message has no index; in a polars "
            "expression the query fails with polars' `ComputeError` carrying the "
            "message, the index that of the element in the batch polars cut."
        )
    elif not facts.can_fail:
        notes.append("No element raises.")
    if entry.text.get("array"):
        notes.append(" ".join(entry.text["array"].split()))
    return notes
