"""Present values of a book of cash flows as dask arrays: the columns in chunks, one call of the
array module's ufunc, computed on a dask cluster of worker processes (a LocalCluster on this
machine), and checked against the serial loop of scalar calls."""

import dask.array as da
import numpy as np
from distributed import Client, LocalCluster

import pyquorvant
from pyquorvant_ufunc import rates


def main() -> None:
    rng = np.random.default_rng(2026)
    size, chunk = 200_000, 25_000
    columns = (
        rng.uniform(1e3, 1e6, size),
        rng.uniform(0.0, 0.08, size),
        rng.uniform(0.0, 30.0, size),
    )
    amounts, rates_, years = (da.from_array(column, chunks=chunk) for column in columns)
    # Lazy: one task per chunk, nothing computed yet.
    present = rates.roll_back_cont(amounts, rates_, years)

    with (
        LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None) as cluster,
        Client(cluster),
    ):
        values = present.compute()

    serial = np.fromiter(map(pyquorvant.rates.roll_back_cont, *columns), np.float64, size)
    print(
        f"{len(values)} present values in {present.numblocks[0]} chunks, "
        f"the bits of the serial loop: {values.tobytes() == serial.tobytes()}"
    )


if __name__ == "__main__":  # worker processes import the main module
    main()
