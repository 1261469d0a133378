"""How many threads the array loops may use."""

import textwrap

from pyquorvant_ufunc import _ufuncs


def get_num_threads() -> int:
    """The number of threads a large array call may use, the calling thread included.

    1, the default, runs every loop on the calling thread alone, so that dask, Spark or a pool of
    your own, which already run one call per core, are not oversubscribed. The environment
    variable ``QUORVANT_NUM_THREADS``, read at import, sets another; ``set_num_threads`` changes
    it for the whole process.
    """
    return _ufuncs.get_num_threads()


def set_num_threads(k: int) -> int:
    """Lets a large array call use ``k`` threads, the calling thread included; returns the last
    setting, so that ``set_num_threads(previous)`` puts it back.

    The setting is the process's, for every calling thread, from 1 to {max_threads}; anything
    else is refused (``TypeError`` for a value that is not an ``int``, ``ValueError`` out of
    range). A loop call is cut into as many contiguous slices, up to ``k``, as give each at least
    {arithmetic:,} elements, or {libm:,} for the functions whose steps call exp, log or pow,
    listed below (for functions with rows, elements times the row's length), run at once by the
    pool's threads.
    Results, warnings and the error of a failing element are those of the serial call (but for
    the sign and payload of a NaN made from two NaNs, which the bit-identity guide leaves open);
    only ``out=`` after an error may differ, holding results past the failing element too. One
    large call at a time uses the pool: a call from another thread meanwhile runs serially.

    The functions of {libm:,} elements a slice:
    {libm_functions}
    """
    return _ufuncs.set_num_threads(k)


def _as_the_pool_cuts_slices() -> dict[str, object]:
    """The most threads and the least elements of a slice, as the pool counts them
    (_ufuncs.max_threads and slice_elements)."""
    least = _ufuncs.slice_elements
    libm = min(least.values())
    names = ", ".join(sorted(name for name, elements in least.items() if elements == libm))
    listed = textwrap.fill(names + ".", width=96, initial_indent="    ", subsequent_indent="    ")
    return {
        "max_threads": _ufuncs.max_threads,
        "arithmetic": max(least.values()),
        "libm": libm,
        "libm_functions": listed.lstrip(),
    }


set_num_threads.__doc__ = (set_num_threads.__doc__ or "").format(**_as_the_pool_cuts_slices())
