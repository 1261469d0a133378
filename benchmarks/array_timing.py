"""The timing of bench_arrays.py: each contender of a row sampled in interleaved rounds, a
sample as many calls as fill the batch time, the fastest sample kept."""

import gc
import math
import time

import numpy as np


class Contender:
    """One way of computing a row; its sample is `number` calls, as many as fill the batch."""

    def __init__(self, call, batch):
        self.call = call
        call()  # first touch of the outputs and temporaries
        start = time.perf_counter()
        call()
        once = time.perf_counter() - start
        self.number = max(1, math.ceil(batch / max(once, 1e-7)))
        self.samples = []

    def sample(self):
        gc.disable()  # as timeit does
        try:
            start = time.perf_counter()
            for _ in range(self.number):
                self.call()
            elapsed = time.perf_counter() - start
        finally:
            gc.enable()
        self.samples.append(elapsed / self.number)

    @property
    def best(self):
        return min(self.samples)


def interleaved(calls, rounds, batch, medians=None):
    """Seconds per call of each of calls, the fastest of rounds rounds; each round runs every
    contender once, starting from a different one each round. The medians go into medians."""
    contenders = [Contender(call, batch) for call in calls]
    for r in range(rounds):
        k = r % len(contenders)
        for c in contenders[k:] + contenders[:k]:
            c.sample()
    if medians is not None:
        medians.extend(float(np.median(c.samples)) for c in contenders)
    return [c.best for c in contenders]
