"""Present values of a book of cash flows on a process pool, checked against a serial loop."""

from concurrent.futures import ProcessPoolExecutor

import numpy as np

from pyquorvant import rates


def main() -> None:
    # The book: amounts, continuously compounded rates and years to payment, as numpy columns.
    rng = np.random.default_rng(2026)
    size = 200_000
    amounts = rng.uniform(1e3, 1e6, size)
    rates_ = rng.uniform(0.0, 0.08, size)
    years = rng.uniform(0.0, 30.0, size)

    # The function itself travels to the workers, pickled by reference; floats pickle fastest.
    columns = [column.tolist() for column in (amounts, rates_, years)]
    with ProcessPoolExecutor(max_workers=2) as pool:
        values = list(pool.map(rates.roll_back_cont, *columns, chunksize=10_000))

    serial = list(map(rates.roll_back_cont, *columns))
    same = np.array(values).tobytes() == np.array(serial).tobytes()
    print(f"{len(values)} present values, the bits of a serial loop: {same}")


if __name__ == "__main__":  # worker processes may import this file: no work at import
    main()
