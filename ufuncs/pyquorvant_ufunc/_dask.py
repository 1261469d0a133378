"""dask: DataFrames and Series, and a pair of results from dask arrays.

dask.dataframe finds the result of an element-wise call by calling it on made-up rows (of 1.0
and the like), where a check such as g < r can fail while the graph is built. Here the result's
meta is the function's own result on each collection's empty meta, which computes nothing, and
each partition is computed by the function itself (so pandas' nullable columns keep their
missing rows missing). dask arrays decline ufuncs of two results: those become two lazy arrays of
one gufunc call per block. Everything else on dask arrays stays with dask's own dispatch.
"""

import dask.array as da
import dask.dataframe as dd
import numpy as np
import pandas as pd

from pyquorvant_ufunc import _adapters

_FRAMES = (dd.DataFrame, dd.Series)


def _meta(value: object) -> object:
    return value._meta if isinstance(value, _FRAMES) else value


def _pair_frame(function, *args, **kwargs):
    up, down = function(*args, **kwargs)
    return pd.DataFrame({"up": up, "down": down})


def call(ufunc: np.ufunc, args: tuple, kwargs: dict) -> object:
    function = _adapters.published(ufunc)
    frames = [a for a in args if isinstance(a, _FRAMES)]
    if frames:
        meta = function(*(_meta(a) for a in args), **kwargs)
        aligned = all(f.divisions == frames[0].divisions for f in frames[1:])
        if ufunc.nout == 1:
            return dd.map_partitions(
                function, *args, meta=meta, align_dataframes=not aligned, **kwargs
            )
        pair = dd.map_partitions(
            _pair_frame,
            function,
            *args,
            meta=pd.DataFrame({"up": meta[0], "down": meta[1]}),
            align_dataframes=not aligned,
            **kwargs,
        )
        return tuple(pair[field] for field in _adapters.PAIR_FIELDS)
    if ufunc.nout > 1 and any(isinstance(a, da.Array) for a in args):
        signature = ufunc.signature or ",".join(["()"] * ufunc.nin) + "->" + ",".join(
            ["()"] * ufunc.nout
        )
        return da.apply_gufunc(
            function, signature, *args, output_dtypes=_adapters.result_dtypes(ufunc), **kwargs
        )
    return NotImplemented
