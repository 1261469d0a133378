"""What the type checkers make of pyquorvant_ufunc's results on pandas objects, with pandas-stubs
installed: a Series gives a Series, a DataFrame a DataFrame, and both are used as pandas objects
(scripts/typing checks the other probe files without pandas-stubs as well, and this one with it).

Laid out as the other probe files: the first half type-checks clean and runs
(tests/python/tooling/test_typing_probes.py), every line of the second half is flagged by both checkers.
"""

from typing import assert_type

import pandas as pd

from pyquorvant_ufunc import forwards, options, rates

spot = pd.Series([100.0, 102.0, 98.0], index=["a", "b", "c"], name="spot")
book = pd.DataFrame({"S": [100.0, 102.0], "tau": [0.5, 1.0]}, index=["x", "y"])

# Accepted: the result is the pandas object the arguments hold, wherever it is passed.
forward = forwards.forward_price_no_div(spot, 0.05, 1.0)
assert_type(forward, "pd.Series[float]")
assert list(forward.index) == ["a", "b", "c"]
assert forward.to_frame().shape == (3, 1)
taus: "pd.Series[float]" = book["tau"]
late = forwards.forward_price_no_div(100.0, 0.05, taus)
assert_type(late, "pd.Series[float]")
assert late.name == "tau"
grown = rates.compound_continuous(book, 0.05, 1.0)
assert_type(grown, pd.DataFrame)
assert list(grown.columns) == ["S", "tau"]
assert rates.compound_discrete(spot, 0.05, 12, 2.0).index.equals(spot.index)
up, down = options.payoff_binomial_call(spot, 90.0, 100.0)
assert up.index.equals(down.index)
# .grad: a named tuple of pandas objects, each with the arguments' index.
grad = rates.compound_continuous.grad(spot, 0.05, 1.0)
assert_type(grad.r, "pd.Series[float]")
assert grad.value.index.equals(grad.r.index)
assert_type(options.payoff_binomial_call.grad(spot, 90.0, 100.0).K[0], "pd.Series[float]")
assert_type(rates.compound_continuous.grad(book, 0.05, 1.0).p0, pd.DataFrame)

# Refused: the stubs must flag each of these.
# fmt: off
rates.compound_discrete(spot, 0.05, 12.0, 2.0)  # type: ignore[call-overload]  # pyright: ignore[reportCallIssue, reportArgumentType]
frame: pd.DataFrame = forwards.forward_price_no_div(spot, 0.05, 1.0)  # type: ignore[assignment]  # pyright: ignore[reportAssignmentType]
text: str = rates.compound_continuous(spot, 0.05, 1.0)  # type: ignore[assignment]  # pyright: ignore[reportAssignmentType]
delta: pd.DataFrame = rates.compound_continuous.grad(spot, 0.05, 1.0).r  # type: ignore[assignment]  # pyright: ignore[reportAssignmentType]
# fmt: on
