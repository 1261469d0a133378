"""dask: DataFrames and Series, and a pair of results from dask arrays.

dask.dataframe finds the result of an element-wise call by calling it on made-up rows (of 1.0
and the like), where a check such as g < r can fail while the graph is built. Here the result's
meta is the function's own result on each collection's empty meta, which computes nothing, and
each partition is computed by the function itself (so pandas' nullable columns keep their
missing rows missing). Collections of other partitions are first cut alike, as dask's own ufuncs
cut them (_aligned); within a partition, pandas aligns the rows. dask arrays decline ufuncs of
two results: those become two lazy arrays of one gufunc call per block. Everything else on dask
arrays stays with dask's own dispatch.
"""

import dask.array as da
import dask.dataframe as dd
import numpy as np
import pandas as pd

from pyquorvant_ufunc import _columns

_FRAMES = (dd.DataFrame, dd.Series)


def _meta(value: object) -> object:
    return value._meta if isinstance(value, _FRAMES) else value


def _pair_frame(fields, function, *args, **kwargs):
    return pd.DataFrame(dict(zip(fields, function(*args, **kwargs), strict=True)))


def _aligned(args: tuple, frames: list) -> tuple:
    """args with the collections among them partitioned alike, as dask's own ufuncs partition
    them (its elemwise): those of known divisions, where the divisions differ, cut at every one
    of their divisions; those of unknown ones shuffled on their index into as many partitions
    as the most of them has. Collections of the same divisions stay as they are, partition by
    partition, and so do unknown divisions of as many partitions, as dask's map_partitions
    takes them: the columns of one frame."""
    first = frames[0]
    if all(f.divisions == first.divisions for f in frames[1:]) or all(
        f.npartitions == 1 and f.known_divisions for f in frames
    ):
        return args
    if all(f.known_divisions for f in frames):
        divisions = sorted(set().union(*(f.divisions for f in frames)))
        divisions = divisions * 2 if len(divisions) == 1 else divisions
        cut = {id(f): f.repartition(divisions=divisions, force=True) for f in frames}
    else:
        npartitions = max(f.npartitions for f in frames)
        cut = {id(f): f.shuffle(on_index=True, npartitions=npartitions) for f in frames}
    return tuple(cut.get(id(a), a) for a in args)


def call(ufunc: np.ufunc, args: tuple, kwargs: dict) -> object:
    function = _columns.published[ufunc]
    frames = [a for a in args if isinstance(a, _FRAMES)]
    if frames:
        if "out" in kwargs:
            raise _columns.refuse_out(ufunc, "dask DataFrames")
        meta = function(*(_meta(a) for a in args), **kwargs)
        args = _aligned(args, frames)
        if ufunc.nout == 1:
            return dd.map_partitions(function, *args, meta=meta, **kwargs)
        fields = _columns.result_fields(ufunc)
        pair = dd.map_partitions(
            _pair_frame,
            fields,
            function,
            *args,
            meta=pd.DataFrame(dict(zip(fields, meta, strict=True))),
            **kwargs,
        )
        return tuple(pair[field] for field in fields)
    if ufunc.nout > 1 and any(isinstance(a, da.Array) for a in args):
        signature = ufunc.signature or ",".join(["()"] * ufunc.nin) + "->" + ",".join(
            ["()"] * ufunc.nout
        )
        return da.apply_gufunc(
            function, signature, *args, output_dtypes=_columns.result_dtypes(ufunc), **kwargs
        )
    return NotImplemented
