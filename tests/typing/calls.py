"""What the type checkers make of calls to pyquorvant, read from the installed stub package.

The first half must type-check clean: every call there runs. Every line of the second half must
be flagged, by mypy with the error code its `type: ignore` names and by pyright with the rules its
`pyright: ignore` names: both checkers report an ignore that nothing needed (mypy --strict, and
pyright with reportUnnecessaryTypeIgnoreComment), and an error of another code is not covered,
so a stub that lets a mistake through fails the check. This file is type-checked, never run;
tests/python/tooling/test_typing_probes.py runs the calls of the first half to show that they do run.
"""

import array
from collections.abc import Generator, Sequence
from decimal import Decimal
from fractions import Fraction
from typing import SupportsFloat, assert_type

import numpy as np

import pyquorvant
import pyquorvant.rates
from pyquorvant import equity, forwards, options, rates
from pyquorvant.equity import market_cap


class Index:
    """A number that has only __index__, as some integer types of other libraries do."""

    def __index__(self) -> int:
        return 3


def falling() -> Generator[float]:
    yield from (3.0, 2.0, 1.0)


# Accepted: every number type that converts, in every position; defaults may be left out.
assert_type(equity.market_cap(10, 2.5), float)
assert_type(market_cap(True, Decimal("1.5")), float)
assert_type(equity.market_cap(Index(), 2.0), float)
assert_type(equity.ownership_fraction(Fraction(1, 3), np.float64(3.0)), float)
assert_type(equity.return_simple(np.float32(110), np.int64(100)), float)
assert_type(equity.index_price_weighted([100.0, 20, Decimal("2.5")], 3), float)
assert_type(equity.index_price_weighted([Index(), 1.0], 3), float)
assert_type(equity.index_cap_weighted(100, (110.0, 220.0), [100.0, 200.0]), float)
assert_type(equity.index_cap_weighted(100, [110.0], [100.0], J=2.5), float)
assert_type(equity.index_value_line_geo(100, range(1, 4), [1.0, 2.0, 3.0]), float)
assert_type(equity.ddm_multi_period(dividends=[1.0, 1.1], ST=50.0, r=0.08), float)
assert_type(equity.ddm_gordon_growth(D1=2.0, r=0.1, g=0.05), float)
# Sequences as the module takes them: arrays, sets, dict views, generators, map, buffers.
assert_type(equity.index_price_weighted(np.array([1.0, 2.0]), 1.0), float)
assert_type(equity.index_price_weighted(np.arange(4, dtype=np.int32), 1.0), float)
assert_type(equity.index_price_weighted({1.0, 2.0}, 1.0), float)
assert_type(equity.index_price_weighted(frozenset({1, 2}), 1.0), float)
assert_type(equity.index_price_weighted({"a": 1.0}.values(), 1.0), float)
assert_type(equity.index_price_weighted({1.0: "a"}.keys(), 1.0), float)
assert_type(equity.index_price_weighted((x * 2.0 for x in range(3)), 1.0), float)
assert_type(equity.index_price_weighted(falling(), 1.0), float)
assert_type(equity.index_price_weighted(map(float, ["1", "2"]), 1.0), float)
assert_type(equity.index_price_weighted(array.array("d", [1.0, 2.0]), 1.0), float)
assert_type(equity.index_price_weighted(bytearray(b"\x01\x02"), 1.0), float)
assert_type(equity.ddm_infinite(np.linspace(1.0, 2.0, 3), 0.05), float)
assert_type(options.payoff_binomial_call(120, 80, 100), tuple[float, float])
assert_type(options.price_binomial_one_period(100, 0.5, 38.1, 0.05), float)
assert_type(options.check_put_call_parity(10, 15, 100, 105, 0, 1), bool)
assert_type(options.check_put_call_parity(10, 15, 100, 105, 0, 1, q=0.02, tol=1e-6), bool)
assert_type(forwards.forward_price_cont_yield(S=100, r=0.05, q=0.02, tau=1), float)
assert_type(rates.compound_discrete(1000, 0.05, 12, 2), float)
assert_type(rates.compound_discrete(1000, 0.05, np.int32(12), 2), float)
assert_type(rates.compound_discrete(1000, 0.05, Index(), 2), float)
assert_type(pyquorvant.rates.nominal_to_continuous(0.05, 12.5), float)

up, down = options.payoff_binomial_call(120, 80, 100)
amounts: Sequence[SupportsFloat] = [np.float64(1.5), 2]
total: float = equity.index_price_weighted(amounts, 1.0) + up - down
if options.check_put_call_parity(10, 15, 100, 105, 0, 1):
    total = -total

# Refused: the stubs must flag each of these.
# fmt: off
equity.market_cap("10", 2.0)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
equity.market_cap(None, 2.0)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
equity.market_cap(1 + 2j, 2.0)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
equity.market_cap([1.0], 2.0)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
rates.compound_discrete(1000, 0.05, "12", 2)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
rates.compound_discrete(1000, 0.05, None, 2)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
rates.compound_discrete(1000, 0.05, 12.0, 2)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
rates.compound_discrete(1000, 0.05, np.float64(12), 2)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
# A Decimal runs, truncated through __int__; m admits __index__ only, so that floats are flagged.
rates.compound_discrete(1000, 0.05, Decimal(12), 2)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
equity.index_price_weighted("123", 1.0)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
equity.index_price_weighted([1.0, "2"], 1.0)  # type: ignore[list-item]  # pyright: ignore[reportArgumentType]
equity.index_price_weighted(1.0, 1.0)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
equity.index_price_weighted({1.0: 2.0}, 1.0)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
equity.index_price_weighted({1.0: 2.0}.items(), 1.0)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
equity.index_price_weighted(iter([1.0, 2.0]), 1.0)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
equity.index_price_weighted({"a", "b"}, 1.0)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
equity.index_cap_weighted(100.0, [1.0], [1.0], J="0")  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
equity.market_cap(10.0)  # type: ignore[call-arg]  # pyright: ignore[reportCallIssue]
equity.market_cap(10.0, 2.0, 3.0)  # type: ignore[call-arg]  # pyright: ignore[reportCallIssue]
equity.market_cap(10.0, prize=2.0)  # type: ignore[call-arg]  # pyright: ignore[reportCallIssue]
options.check_put_call_parity(10, 15, 100, 105, 0, 1, q=None)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
text: str = rates.compound_continuous(1000, 0.05, 2)  # type: ignore[assignment]  # pyright: ignore[reportAssignmentType]
flag: bool = equity.market_cap(1.0, 2.0)  # type: ignore[assignment]  # pyright: ignore[reportAssignmentType]
pair: tuple[float, float] = options.payoff_call(1.0, 2.0)  # type: ignore[assignment]  # pyright: ignore[reportAssignmentType]
payoffs: list[float] = options.payoff_binomial_call(1, 2, 3)  # type: ignore[assignment]  # pyright: ignore[reportAssignmentType]
_ = options.payoff_binomial_call(120, 80, 100) + 1.0  # type: ignore[operator]  # pyright: ignore[reportOperatorIssue, reportUnknownVariableType]
_ = options.payoff_binomial_call(120, 80, 100).real  # type: ignore[attr-defined]  # pyright: ignore[reportAttributeAccessIssue, reportUnknownMemberType, reportUnknownVariableType]
_ = rates.compound_discrete(1000, 0.05, 12, 2).upper()  # type: ignore[attr-defined]  # pyright: ignore[reportAttributeAccessIssue, reportUnknownMemberType, reportUnknownVariableType]
_ = equity.no_such_function(1.0)  # type: ignore[attr-defined]  # pyright: ignore[reportAttributeAccessIssue, reportUnknownMemberType, reportUnknownVariableType]
# fmt: on
