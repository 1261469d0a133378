"""Present values of a book of cash flows on a dask cluster of worker processes (a LocalCluster
on this machine), one partition of numpy columns per task, checked against a serial loop."""

import numpy as np
from distributed import Client, LocalCluster

from pyquorvant import rates


def present_values(flows: tuple[np.ndarray, np.ndarray, np.ndarray]) -> np.ndarray:
    amounts, rates_, years = flows
    return np.fromiter(map(rates.roll_back_cont, amounts, rates_, years), np.float64, len(amounts))


def main() -> None:
    rng = np.random.default_rng(2026)
    size, step = 200_000, 25_000
    book = (rng.uniform(1e3, 1e6, size), rng.uniform(0.0, 0.08, size), rng.uniform(0.0, 30.0, size))
    # Partitions as numpy arrays: distributed serializes a Python list item by item.
    partitions = [tuple(column[i : i + step] for column in book) for i in range(0, size, step)]

    with (
        LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None) as cluster,
        Client(cluster) as client,
    ):
        # Scattered rather than passed to map, which would put them into the task graph.
        futures = client.map(present_values, client.scatter(partitions))
        values = np.concatenate(client.gather(futures))

    same = values.tobytes() == present_values(book).tobytes()
    print(
        f"{len(values)} present values in {len(partitions)} partitions, "
        f"the bits of a serial loop: {same}"
    )


if __name__ == "__main__":  # worker processes import the main module
    main()
