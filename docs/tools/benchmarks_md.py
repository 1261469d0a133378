"""The tables of docs/benchmarks.md, which `bash scripts/bench` writes from its measurements, as
the site's chart script and its performance page read them.

The file gains sections as the benchmarks grow, and a section may hold more than one table
(under ### subheadings): a table is found by the title of its `## ` section and by the columns
its header must have, never by its place in the file.
"""

from __future__ import annotations

from pathlib import Path

BENCHMARKS = Path(__file__).resolve().parents[1] / "benchmarks.md"


def _section(lines: list[str], title: str) -> list[str] | None:
    """The lines of the `## ` section titled `title` (or `title: ...`), up to the next one."""
    for i, line in enumerate(lines):
        heading = line.removeprefix("## ").strip()
        if line.startswith("## ") and (heading == title or heading.startswith(f"{title}:")):
            rest = lines[i + 1 :]
            end = next(
                (j for j, other in enumerate(rest) if other.startswith(("## ", "# "))), len(rest)
            )
            return rest[:end]
    return None


def _cells(line: str) -> list[str]:
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def table(
    title: str, columns: tuple[str, ...] = (), text: str | None = None
) -> list[dict[str, str]] | None:
    """The rows of the first table in section `title` whose header has every one of `columns`,
    as dicts by header; None when the file has no such section or table. A row whose first cell
    is empty continues the row above (a second peer, say) and is left out."""
    lines = (BENCHMARKS.read_text() if text is None else text).splitlines()
    section = _section(lines, title)
    if section is None:
        return None
    i = 0
    while i < len(section):
        if not section[i].startswith("|"):
            i += 1
            continue
        block = []
        while i < len(section) and section[i].startswith("|"):
            block.append(_cells(section[i]))
            i += 1
        header, *body = block
        if body and all(cell and set(cell) <= set(":-") for cell in body[0]):
            body = body[1:]  # the |---|---:| line under the header
        if all(column in header for column in columns):
            return [dict(zip(header, row, strict=False)) for row in body if row[0]]
    return None
