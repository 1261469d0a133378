"""pyarrow arrays: a pyarrow array (or chunked array) gives a pyarrow array, its nulls null."""

from typing import Any

import numpy as np

def call(ufunc: np.ufunc, args: tuple[Any, ...], kwargs: dict[str, Any]) -> Any: ...
