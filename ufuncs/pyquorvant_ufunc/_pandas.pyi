"""pandas columns with missing values: the masked and pyarrow dtypes."""

from typing import Any

import numpy as np

def call(ufunc: np.ufunc, args: tuple[Any, ...], kwargs: dict[str, Any]) -> Any: ...
def locate(
    ufunc: np.ufunc, args: tuple[Any, ...], kwargs: dict[str, Any]
) -> BaseException | None: ...
