"""Fixtures shared by the test files of this folder."""

import logging

import pytest


@pytest.fixture(scope="session")
def client():
    """A distributed.Client on a LocalCluster of two worker processes of one thread each: the
    functions reach the workers by reference and are imported there by name. Started once, for
    the scalar module's partitions and the array module's chunks alike."""
    distributed = pytest.importorskip("distributed")
    # ":0": a free port for the scheduler's HTTP server; None still takes 8787, which
    # another cluster on the machine may hold (its warning is an error here).
    with (
        distributed.LocalCluster(
            n_workers=2,
            threads_per_worker=1,
            processes=True,
            dashboard_address=":0",
            silence_logs=logging.ERROR,
        ) as cluster,
        distributed.Client(cluster) as dask_client,
    ):
        yield dask_client
