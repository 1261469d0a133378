"""A book priced in one call: pyquorvant_ufunc over numpy arrays and a pandas DataFrame.

Every element has exactly the bits of the scalar pyquorvant call on the same row.
"""

import numpy as np
import pandas as pd

import pyquorvant
from pyquorvant_ufunc import equity, forwards, options, rates

rng = np.random.default_rng(2026)
rows = 100_000
book = pd.DataFrame(
    {
        "S": rng.uniform(50.0, 150.0, rows),  # spot
        "K": rng.uniform(80.0, 120.0, rows),  # strike
        "r": rng.uniform(0.0, 0.08, rows),  # continuously compounded rate
        "q": rng.uniform(0.0, 0.03, rows),  # dividend yield
        "tau": rng.uniform(0.1, 5.0, rows),  # years to maturity
    }
)

# One call per column: pandas hands the arrays to the ufunc and keeps the index.
book["forward"] = forwards.forward_price_cont_yield(book.S, book.r, book.q, book.tau)
book["payoff"] = options.payoff_call(book.forward, book.K)
book["growth"] = rates.compound_discrete(1.0, book.r, 12, book.tau)
print(book.head().round(6).to_string(), end="\n\n")

scalar = [
    pyquorvant.forwards.forward_price_cont_yield(*row)
    for row in book[["S", "r", "q", "tau"]].itertuples(index=False)
]
same = np.array(scalar).view(np.int64) == book.forward.to_numpy().view(np.int64)
print(f"rows with the scalar call's bits: {same.sum()} of {rows}")

# A sequence parameter runs along the last axis: one price-weighted index per row of prices.
prices = rng.uniform(10.0, 100.0, (4, 30))
print("index_price_weighted per row:", equity.index_price_weighted(prices, 30.0))

# A failed check names the element.
try:
    equity.ownership_fraction(10.0, np.array([100.0, 50.0, 0.0]))
except ValueError as err:
    print("ValueError:", err)
