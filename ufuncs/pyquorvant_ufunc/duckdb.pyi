"""DuckDB: the formulas as DuckDB's own scalar functions, from a native extension."""

import os
from pathlib import Path
from typing import Any

import duckdb

def path() -> Path: ...
def connect(
    database: str | os.PathLike[str] = ":memory:", config: dict[str, Any] | None = None
) -> duckdb.DuckDBPyConnection: ...
