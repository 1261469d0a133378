"""Quorvant over numpy arrays: every function of pyquorvant as a numpy ufunc.

The submodules equity, options, forwards and rates hold the functions of pyquorvant under the
same names, with the same parameters and defaults. Each takes array-likes, broadcasts them as
numpy does and gives, element by element, exactly the bits of the scalar pyquorvant call.
kernels() says how exp, log and pow are evaluated over arrays (a vector kernel with the C
library's bits, or the C library's own function per element). set_num_threads(k) lets a large
call run on k threads (get_num_threads() says how many; QUORVANT_NUM_THREADS sets it at import).
"""

try:
    import numpy as _numpy
except ModuleNotFoundError as exc:
    # Only a missing numpy: any other ImportError (a broken install, a sub-interpreter numpy
    # refuses) says more than this would, and propagates as it is.
    if exc.name != "numpy":
        raise
    raise ImportError(
        "pyquorvant_ufunc needs numpy 2; install it with: pip install 'pyquorvant[numpy]'"
    ) from exc

if int(_numpy.__version__.split(".", 1)[0]) < 2:
    raise ImportError(
        f"pyquorvant_ufunc needs numpy 2, found numpy {_numpy.__version__}; "
        "install it with: pip install 'pyquorvant[numpy]'"
    )

from pyquorvant_ufunc import equity, forwards, options, rates
from pyquorvant_ufunc._kernels import kernels
from pyquorvant_ufunc._threads import get_num_threads, set_num_threads

__all__ = [
    "equity",
    "forwards",
    "get_num_threads",
    "kernels",
    "options",
    "rates",
    "set_num_threads",
]
