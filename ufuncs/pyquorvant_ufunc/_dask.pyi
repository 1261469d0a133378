"""dask: DataFrames and Series, and a pair of results from dask arrays."""

from typing import Any

import numpy as np

def call(ufunc: np.ufunc, args: tuple[Any, ...], kwargs: dict[str, Any]) -> Any: ...
