"""What the type checkers make of calls to pyquorvant_ufunc, read from its installed stubs.

The first half must type-check clean: every call there runs. Every line of the second half must
be flagged, by mypy with the error code its `type: ignore` names and by pyright with the rules its
`pyright: ignore` names: both checkers report an ignore that nothing needed (mypy --strict, and
pyright with reportUnnecessaryTypeIgnoreComment), so a stub that lets a mistake through fails
the check. scripts/typing runs both checkers; tests/python/tooling/test_typing_probes.py runs the calls
of the first half to show that they do run.
"""

import array
from typing import Any, assert_type

import numpy as np
import numpy.typing as npt

from pyquorvant_ufunc import equity, forwards, options, rates

Floats = npt.NDArray[np.float64]
prices: Floats = np.linspace(1.0, 2.0, 4)
singles: npt.NDArray[np.float32] = prices.astype(np.float32)
counts: npt.NDArray[np.int32] = np.arange(1, 5, dtype=np.int32)
unknown: npt.NDArray[Any] = np.ones(4)
book: Floats = np.ones((3, 4))
complexes: npt.NDArray[np.complex128] = np.ones(4, dtype=np.complex128)
labels: npt.NDArray[np.str_] = np.array(["1.0", "2.0"])

# Accepted: scalars in, a numpy scalar out; array-likes in, an array out.
assert_type(rates.compound_continuous(1000.0, 0.05, 2), np.float64)
assert_type(rates.compound_continuous(np.float32(1000), np.int64(5), True), np.float64)
assert_type(rates.compound_continuous(prices, 0.05, [1.0, 2.0, 3.0, 4.0]), Floats)
assert_type(rates.compound_continuous(singles, counts, unknown), Floats)
assert_type(rates.compound_continuous([[1.0], [2.0]], (0.01, 0.02), range(2)), Floats)
assert_type(rates.compound_continuous(array.array("d", [1.0, 2.0]), 0.05, 1.0), Floats)
assert_type(rates.compound_continuous([np.float64(1.0), 2], 0.05, 1.0), Floats)
assert_type(rates.compound_continuous(prices, 0.05, 1.0, out=np.empty(4)), Floats)
assert_type(equity.market_cap(prices, 2.0, where=prices > 1.5, out=np.zeros(4)), Floats)
# m: integers and bools, and arrays of them.
assert_type(rates.compound_discrete(1000, 0.05, 12, 2.0), np.float64)
assert_type(rates.compound_discrete(1000, 0.05, np.int32(12), 2.0), np.float64)
assert_type(rates.compound_discrete(1000, 0.05, True, 2.0), np.float64)
assert_type(rates.compound_discrete(prices, 0.05, [1, 12, 4, 2], 2.0), Floats)
assert_type(rates.compound_discrete(1000, 0.05, counts, prices), Floats)
assert_type(rates.compound_discrete(1000, 0.05, counts > 0, 2.0), Floats)
assert_type(forwards.forward_price_cont_yield(S=prices, r=0.05, q=0.01, tau=1.0), Floats)
# The result types: bool for the parity check, pairs for the binomial payoffs.
assert_type(options.check_put_call_parity(5.0, 5.0, 100.0, 100.0, 0.0, 1.0), np.bool)
assert_type(
    options.check_put_call_parity(prices, 5.0, 100.0, 100.0, 0.0, 1.0, q=0.01), npt.NDArray[np.bool]
)
assert_type(options.payoff_binomial_call(110.0, 90.0, 100.0), tuple[np.float64, np.float64])
assert_type(options.payoff_binomial_call(prices, 90.0, 100.0), tuple[Floats, Floats])
# One value per row of a sequence parameter: a scalar or an array, by the rows' shape.
assert_type(equity.index_price_weighted(book, 2.0), Any)
assert_type(equity.index_price_weighted([[1.0, 2.0], [3.0, 4.0]], [1.0, 2.0]), Any)
assert_type(equity.index_cap_weighted(100.0, prices, prices[:3]), Any)
assert_type(equity.ddm_infinite(range(1, 4), 0.05), Any)
# .grad: the value and a partial per floating-point parameter, each of the function's kind.
value, p0, r, t = rates.compound_continuous.grad(1000.0, 0.05, 2.0)
assert_type(value, np.float64)
assert_type(rates.compound_continuous.grad(1000.0, 0.05, 2.0).t, np.float64)
assert_type(rates.compound_continuous.grad(prices, 0.05, [1.0, 2.0, 3.0, 4.0]).r, Floats)
assert_type(rates.compound_discrete.grad(1000, 0.05, counts, 2.0).years, Floats)
outs = (np.empty(4), np.empty(4), np.empty(4), np.empty(4))
assert_type(rates.compound_discrete.grad(prices, 0.05, 12, 2.0, out=outs).p0, Floats)
assert_type(options.payoff_binomial_call.grad(110.0, 90.0, 100.0).K, tuple[np.float64, np.float64])
assert_type(options.payoff_binomial_call.grad(prices, 90.0, 100.0).Su, tuple[Floats, Floats])
assert_type(equity.index_price_weighted.grad(book, 2.0).prices, Any)

# Refused: the stubs must flag each of these.
# fmt: off
rates.compound_continuous("1000", 0.05, 2.0)  # type: ignore[arg-type]  # pyright: ignore[reportCallIssue, reportArgumentType]
rates.compound_continuous(["1000"], 0.05, 2.0)  # type: ignore[arg-type]  # pyright: ignore[reportCallIssue, reportArgumentType]
rates.compound_continuous(None, 0.05, 2.0)  # type: ignore[call-overload]  # pyright: ignore[reportCallIssue, reportArgumentType]
equity.market_cap(1 + 2j, 2.0)  # type: ignore[call-overload]  # pyright: ignore[reportCallIssue, reportArgumentType]
equity.market_cap(complexes, 2.0)  # type: ignore[arg-type]  # pyright: ignore[reportCallIssue, reportArgumentType]
equity.market_cap(labels, 2.0)  # type: ignore[arg-type]  # pyright: ignore[reportCallIssue, reportArgumentType]
rates.compound_discrete(1000, 0.05, 12.0, 2.0)  # type: ignore[call-overload]  # pyright: ignore[reportCallIssue, reportArgumentType]
rates.compound_discrete(1000, 0.05, np.float64(12), 2.0)  # type: ignore[call-overload]  # pyright: ignore[reportCallIssue, reportArgumentType]
rates.compound_discrete(1000, 0.05, [12.0], 2.0)  # type: ignore[arg-type]  # pyright: ignore[reportCallIssue, reportArgumentType]
rates.compound_discrete(1000, 0.05, prices, 2.0)  # type: ignore[arg-type]  # pyright: ignore[reportCallIssue, reportArgumentType]
equity.index_price_weighted(3.0, 1.0)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
equity.index_price_weighted("123", 1.0)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
equity.index_price_weighted({1.0, 2.0}, 1.0)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
equity.index_price_weighted((x for x in (1.0, 2.0)), 1.0)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
options.check_put_call_parity(prices, 5.0, 100.0, 100.0, 0.0, 1.0, q=None)  # type: ignore[call-overload]  # pyright: ignore[reportCallIssue, reportArgumentType]
rates.compound_continuous(1000.0, 0.05, 2.0, 4.0)  # type: ignore[call-overload]  # pyright: ignore[reportCallIssue]
equity.market_cap(1.0)  # type: ignore[call-overload]  # pyright: ignore[reportCallIssue]
label: str = rates.roll_back_cont(1000.0, 0.05, 2.0)  # type: ignore[assignment]  # pyright: ignore[reportAssignmentType]
values: Floats = options.check_put_call_parity(prices, 5.0, 100.0, 100.0, 0.0, 1.0)  # type: ignore[assignment]  # pyright: ignore[reportAssignmentType]
pair: Floats = options.payoff_binomial_call(prices, 90.0, 100.0)  # type: ignore[assignment]  # pyright: ignore[reportAssignmentType]
rates.compound_continuous.grad("1000", 0.05, 2.0)  # type: ignore[arg-type]  # pyright: ignore[reportCallIssue, reportArgumentType]
rates.compound_discrete.grad(1000, 0.05, 12.0, 2.0)  # type: ignore[call-overload]  # pyright: ignore[reportCallIssue, reportArgumentType]
_ = rates.compound_discrete.grad(1000, 0.05, 12, 2.0).m  # type: ignore[attr-defined]  # pyright: ignore[reportAttributeAccessIssue, reportUnknownMemberType, reportUnknownVariableType]
_ = options.check_put_call_parity.grad  # type: ignore[attr-defined]  # pyright: ignore[reportFunctionMemberAccess]
grown: Floats = rates.compound_continuous.grad(prices, 0.05, 1.0)  # type: ignore[assignment]  # pyright: ignore[reportAssignmentType]
# fmt: on
