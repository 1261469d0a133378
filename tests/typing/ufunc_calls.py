"""What `mypy --strict` makes of calls to pyquorvant_ufunc, read from its installed stubs.

The first half must type-check clean; every line of the second half must be flagged with the
error code its `type: ignore` names (strict mode reports an ignore that nothing needed). This
file is type-checked only, never run.
"""

from typing import Any, assert_type

import numpy as np
import numpy.typing as npt
from pyquorvant_ufunc import equity, forwards, options, rates

Floats = npt.NDArray[np.float64]
prices: Floats = np.linspace(1.0, 2.0, 10)

# Scalars in, a numpy scalar out; array-likes in, an array out.
assert_type(rates.compound_continuous(1000.0, 0.05, 2), np.float64)
assert_type(rates.compound_continuous(prices, 0.05, [1.0, 2.0]), Floats)
assert_type(rates.compound_discrete(1000, 0.05, np.int32(12), 2.0), np.float64)
assert_type(rates.compound_discrete(prices, 0.05, [1, 12], 2.0, out=np.empty(2)), Floats)
assert_type(forwards.forward_price_cont_yield(S=prices, r=0.05, q=0.01, tau=1.0), Floats)
assert_type(options.check_put_call_parity(5.0, 5.0, 100.0, 100.0, 0.0, 1.0), np.bool)
assert_type(options.check_put_call_parity(prices, 5.0, 100.0, 100.0, 0.0, 1.0, q=0.01),
            npt.NDArray[np.bool])
assert_type(options.payoff_binomial_call(110.0, 90.0, 100.0), tuple[np.float64, np.float64])
assert_type(options.payoff_binomial_call(prices, 90.0, 100.0), tuple[Floats, Floats])
# One value per row of a sequence parameter: a scalar or an array, by the rows' shape.
assert_type(equity.index_price_weighted(np.ones((3, 4)), 2.0), Any)
assert_type(equity.index_cap_weighted(100.0, prices, prices[:5]), Any)

# Refused: a missing parameter, an unknown keyword-less extra argument, a result's type.
rates.compound_continuous(1000.0, 0.05, 2.0, 4.0)  # type: ignore[call-overload]
equity.market_cap(1.0)  # type: ignore[call-overload]
label: str = rates.roll_back_cont(1000.0, 0.05, 2.0)  # type: ignore[assignment]
