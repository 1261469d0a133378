"""The reference data, loaded and checked: each function's text from
docs/reference/data/<submodule>.toml, joined to what the modules and the headers say of it.

Names, order, parameters, defaults and results come from the registry of the array module
(pyquorvant_ufunc._registry: the formulas' tables of src/formulas/, which both modules are built
from), the C++ declarations from include/quorvant/*.hpp, and what is particular to the array
module (which parameters are a core dimension, how many outputs, which loops can fail) from the
ufuncs, so none of them can drift from what runs. Keys of one function entry ([[function]] in the data files):

    name        the Python and C++ name; entries follow the registration order
    summary     one true sentence: the stubs' first docstring line, README's summary
    params      one line per parameter: meaning and unit (its type and default come from the
                module)
    returns     what the result means, with its unit (its type comes from the module)
    formula     the formula as evaluated, in Python notation
    order       (optional) the order of the steps where it decides the last bit
    convention  the compounding convention, or "No rate."
    checks      (optional) [{when, message, pattern}]: each check and its ValueError message;
                pattern = true marks a message that names values (the one shown is an example)
    special     special values: NaN, infinities, zeros, empty sequences
    watch_out   (optional) where the name or the one-line docstring misleads
    see_also    (optional) the related functions, as "submodule.name"
    example     a doctest, run by the site's doctest build and by tests/python
    array_example  the same for the array module, over arrays (numpy as `np`, the modules as
                `pyquorvant` and `pyquorvant_ufunc`)
    array       (optional) what is particular to this function in the array module
                pyquorvant_ufunc, after the notes made for every function
                (reference_text.array_notes: its core dimensions, its result, the position
                its errors name)

The [module] table holds the page's title and intro, and optionally a picture: a script of
docs/pictures that draws it from the library (picture, picture_alt).
"""

from __future__ import annotations

import dataclasses
import importlib
import re
import tomllib
from pathlib import Path

from pyquorvant_ufunc import _columns, _registry

ROOT = Path(__file__).resolve().parents[2]
DATA = ROOT / "docs" / "reference" / "data"
HEADERS = ROOT / "include" / "quorvant"
SUBMODULES = _registry.SUBMODULES
REQUIRED = (
    "name",
    "summary",
    "params",
    "returns",
    "formula",
    "convention",
    "special",
    "example",
    "array_example",
)
OPTIONAL = ("order", "checks", "watch_out", "array", "see_also")


@dataclasses.dataclass(frozen=True)
class ArrayFacts:
    """What the ufunc of pyquorvant_ufunc behind a function is, as the module reports it."""

    cores: tuple[bool, ...]  # per parameter: True for a sequence along the last axis
    signature: str | None  # the gufunc signature, None for an element-wise ufunc
    nout: int
    can_fail: bool  # whether its loop can stop with an error


@dataclasses.dataclass(frozen=True)
class Entry:
    function: _registry.Function
    cpp: str  # the declaration in the header, on one line
    text: dict  # the data file's entry
    array: ArrayFacts
    cpp_n: str | None  # the declaration of its _n form, for a function over sequences

    @property
    def submodule(self) -> str:
        return self.function.submodule

    @property
    def name(self) -> str:
        return self.function.name

    @property
    def params(self) -> tuple[_registry.Param, ...]:
        return self.function.params

    @property
    def result(self) -> str:
        return self.function.result

    @property
    def qualname(self) -> str:
        return f"pyquorvant.{self.submodule}.{self.name}"

    @property
    def array_qualname(self) -> str:
        return f"pyquorvant_ufunc.{self.submodule}.{self.name}"

    @property
    def rows(self) -> list[str]:
        """The parameters that run along the last axis in the array module."""
        return [p.name for p, core in zip(self.params, self.array.cores, strict=True) if core]

    @property
    def see_also(self) -> list[str]:
        return self.text.get("see_also", [])

    @property
    def cpp_qualified(self) -> str:
        return self.qualified(self.cpp, self.name)

    @property
    def cpp_forms(self) -> list[str]:
        """Its C++ declarations, qualified: the function, then its _n form if it has one."""
        if self.cpp_n is None:
            return [self.cpp_qualified]
        return [self.cpp_qualified, self.qualified(self.cpp_n, f"{self.name}_n")]

    def qualified(self, declaration: str, name: str) -> str:
        return declaration.replace(f" {name}(", f" quorvant::{self.submodule}::{name}(", 1)

    def parameters(self, types: dict[str, str], nan: str = "nan") -> list[str]:
        """Each parameter as `name: type = default`, the types by kind; a NaN default as `nan`."""
        parts = []
        for p in self.params:
            text = f"{p.name}: {types[p.kind]}"
            if p.default_text is not None:
                text += f" = {nan if p.default_text == 'nan' else p.default_text}"
            parts.append(text)
        return parts

    def signature(self, types: dict[str, str]) -> str:
        return f"{self.name}({', '.join(self.parameters(types))}) -> {self.result}"


@dataclasses.dataclass(frozen=True)
class Submodule:
    name: str
    table: dict  # the data file's [module] table
    entries: tuple[Entry, ...]


@dataclasses.dataclass(frozen=True)
class Reference:
    submodules: dict[str, Submodule]
    # "name" and "submodule.name" -> "pyquorvant.submodule.name": what a `code` span of the text
    # links to on the site.
    names: dict[str, str]

    @property
    def entries(self) -> list[Entry]:
        return [entry for sub in self.submodules.values() for entry in sub.entries]


def cpp_declarations(submodule: str) -> dict[str, str]:
    """Each name's declaration, without its attributes, export macro or noexcept; a name declared
    twice (an overload, whose address would need a cast) is refused."""
    text = (HEADERS / f"{submodule}.hpp").read_text()
    found = re.finditer(
        r"^(?:\[\[nodiscard\]\] )?(?:QUORVANT_API )?"
        r"((?:std::pair<double, double>|double|bool)) "
        r"(\w+)\(([^;]*)\)(?: noexcept)?;",
        text,
        re.MULTILINE,
    )
    declarations: dict[str, str] = {}
    for m in found:
        if m[2] in declarations:
            raise ValueError(f"{submodule}.hpp declares {m[2]} twice: one function per name")
        declarations[m[2]] = f"{m[1]} {m[2]}({' '.join(m[3].split())});"
    return declarations


def array_facts(function: _registry.Function) -> ArrayFacts:
    ufunc = function.ufunc
    cores = tuple(bool(c) for c in _columns.core_dimensions(ufunc))
    return ArrayFacts(cores, ufunc.signature, ufunc.nout, function.can_fail)


def _unmatched(listed: list[str], wanted: list[str]) -> tuple[list[str], list[str]]:
    """The names of wanted missing from listed, and those of listed not in wanted."""
    return [n for n in wanted if n not in listed], [n for n in listed if n not in wanted]


def load_submodule(submodule: str) -> Submodule:
    """The data of one submodule, checked against both modules and the header."""
    data = tomllib.loads((DATA / f"{submodule}.toml").read_text())
    functions = _registry.of(submodule)
    names = [function.name for function in functions]
    written = [entry["name"] for entry in data["function"]]
    if written != names:
        missing, extra = _unmatched(written, names)
        if missing:
            raise ValueError(f"{submodule}.toml has no entry for {missing}")
        if extra:
            raise ValueError(f"{submodule}.toml has entries for {extra}: no such functions")
        raise ValueError(f"{submodule}.toml lists {written}, the module has {names}, in this order")
    published = importlib.import_module(f"pyquorvant_ufunc.{submodule}").__all__
    if list(published) != names:
        raise ValueError(f"pyquorvant_ufunc.{submodule} has {list(published)}, not {names}")
    declarations = cpp_declarations(submodule)
    # Every declaration is a function of the module or the _n form of one over sequences.
    n_forms = [f"{f.name}_n" for f in functions if any(p.kind == "sequence" for p in f.params)]
    if sorted(declarations) != sorted(names + n_forms):
        missing, extra = _unmatched(list(declarations), names + n_forms)
        if extra:
            raise ValueError(
                f"{submodule}.hpp declares {extra}, which no row of "
                f"src/formulas/{submodule}.hpp registers"
            )
        raise ValueError(f"{submodule}.hpp declares no {missing}")
    entries = []
    for function, text in zip(functions, data["function"], strict=True):
        name = function.name
        missing = [key for key in REQUIRED if key not in text]
        unknown = sorted(set(text) - set(REQUIRED) - set(OPTIONAL))
        if missing or unknown:
            raise ValueError(f"{submodule}.{name}: missing {missing}, unknown {unknown}")
        params = function.params
        if list(text["params"]) != [p.name for p in params]:
            raise ValueError(
                f"{submodule}.{name}: params {list(text['params'])} are not "
                f"{[p.name for p in params]}"
            )
        facts = array_facts(function)
        if [p.kind == "sequence" for p in params] != list(facts.cores):
            raise ValueError(
                f"{submodule}.{name}: the sequence parameters are not the core "
                f"dimensions {facts.signature} of its ufunc"
            )
        if facts.can_fail and not (text.get("checks") or text.get("array")):
            raise ValueError(
                f"{submodule}.{name}: its ufunc can fail, and no check or array note says how"
            )
        entries.append(
            Entry(function, declarations[name], text, facts, declarations.get(f"{name}_n"))
        )
    return Submodule(submodule, data["module"], tuple(entries))


def load() -> Reference:
    submodules = {name: load_submodule(name) for name in SUBMODULES}
    names = {}
    for sub in submodules.values():
        for e in sub.entries:
            names[e.name] = e.qualname
            names[f"{e.submodule}.{e.name}"] = e.qualname
    for sub in submodules.values():
        for e in sub.entries:
            unknown = [name for name in e.see_also if name not in names]
            if unknown:
                raise ValueError(f"{e.qualname}: see_also names no function {unknown}")
    return Reference(submodules, names)
