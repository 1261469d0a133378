"""polars: Series and expressions, eager, lazy and streaming."""

from typing import Any

import numpy as np

def call(
    ufunc: np.ufunc, args: tuple[Any, ...], kwargs: dict[str, Any], struct: bool = False
) -> Any: ...
