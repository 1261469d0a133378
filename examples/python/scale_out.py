"""The present value of a large book of cash flows, on a process pool and on a dask cluster.

    python examples/python/scale_out.py [number of cash flows]

Each cash flow is discounted with rates.roll_back_cont, exp(-r * tau) * amount. Both ways give
every present value to the bit as a serial loop does; the script checks that.
"""

import math
import sys
from concurrent.futures import ProcessPoolExecutor

import numpy as np
from distributed import Client, LocalCluster

from pyquorvant import rates

Columns = tuple[np.ndarray, np.ndarray, np.ndarray]


def present_values(flows: Columns) -> np.ndarray:
    """One partition of the book: amounts, continuously compounded rates and years."""
    amounts, rates_, years = flows
    return np.fromiter(map(rates.roll_back_cont, amounts, rates_, years), np.float64, len(amounts))


def main(size: int) -> None:
    rng = np.random.default_rng(2026)
    book = (rng.uniform(1e3, 1e6, size), rng.uniform(0.0, 0.08, size), rng.uniform(0.0, 30.0, size))
    serial = present_values(book)

    # A process pool: the function itself travels to the workers, pickled by reference.
    with ProcessPoolExecutor(max_workers=2) as pool:
        pooled = np.fromiter(
            pool.map(rates.roll_back_cont, *(column.tolist() for column in book), chunksize=10_000),
            np.float64,
            size,
        )

    # A cluster of worker processes: the book is cut into partitions of numpy columns (a list of
    # floats would be serialized item by item), scattered to the workers and priced there.
    step = max(1, size // 8)
    partitions = [tuple(column[i : i + step] for column in book) for i in range(0, size, step)]
    with (
        LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None) as cluster,
        Client(cluster) as client,
    ):
        futures = client.map(present_values, client.scatter(partitions))
        clustered = np.concatenate(client.gather(futures))

    for name, values in (("process pool", pooled), ("dask cluster", clustered)):
        same = values.tobytes() == serial.tobytes()
        print(f"{name}: {size} present values, {'the same bits as' if same else 'NOT'} serial")
        if not same:
            sys.exit(1)
    # A total depends on the order of its additions; fsum's does not.
    print(f"present value of the book: {math.fsum(serial):.2f}")


if __name__ == "__main__":  # the workers import this file: no work at import
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000)
