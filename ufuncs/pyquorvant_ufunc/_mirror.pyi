"""The functions of the submodules: pyquorvant's signatures around the ufuncs of _ufuncs."""

from typing import Any

import numpy as np

published: dict[np.ufunc, Any]

def publish(namespace: dict[str, object]) -> None: ...
