"""DuckDB: the formulas as DuckDB's own scalar functions, from a native extension.

The package ships quorvant.duckdb_extension, a DuckDB extension on DuckDB's C API: every function
of pyquorvant under its own name, with its parameters in order, computed by DuckDB's own threads
with the bits of the scalar call. path() is the file; connect() opens a connection that has it
loaded. The file is not signed by DuckDB's foundation, so a connection must allow unsigned
extensions to load it (docs/guide/engines.rst says what that trusts). duckdb is imported only
when connect() is called.
"""

from __future__ import annotations

import os
from pathlib import Path
from typing import TYPE_CHECKING, Any

if TYPE_CHECKING:
    import duckdb

_FILE = Path(__file__).resolve().with_name("quorvant.duckdb_extension")


def path() -> Path:
    """The extension's file, to LOAD into a connection that allows unsigned extensions."""
    return _FILE


def connect(
    database: str | os.PathLike[str] = ":memory:", config: dict[str, Any] | None = None
) -> duckdb.DuckDBPyConnection:
    """A connection to database (as duckdb.connect opens it, with config's settings) that allows
    unsigned extensions and has the formulas' extension loaded."""
    import duckdb

    connection = duckdb.connect(
        os.fspath(database), config={**(config or {}), "allow_unsigned_extensions": True}
    )
    try:
        connection.load_extension(str(_FILE))
    except BaseException:
        connection.close()
        raise
    return connection
