"""A first look at pyquorvant: a few calls from each submodule and what they print."""

import pyquorvant
from pyquorvant import equity, forwards, options, rates

CALLS = [
    ("equity.return_simple(110, 100)", lambda: equity.return_simple(110, 100)),
    (
        "equity.index_cap_weighted(100, [110, 220], [100, 200])",
        lambda: equity.index_cap_weighted(100, [110, 220], [100, 200]),
    ),
    ("equity.ddm_gordon_growth(2, 0.1, 0.05)", lambda: equity.ddm_gordon_growth(2, 0.1, 0.05)),
    (
        "options.payoff_binomial_call(120, 80, 100)",
        lambda: options.payoff_binomial_call(120, 80, 100),
    ),
    (
        "options.check_put_call_parity(10, 15, 100, 105, 0, 1)",
        lambda: options.check_put_call_parity(10, 15, 100, 105, 0, 1),
    ),
    (
        "forwards.forward_price_no_div(100, 0.05, 1)",
        lambda: forwards.forward_price_no_div(100, 0.05, 1),
    ),
    (
        "rates.compound_discrete(1000, 0.05, 12, 2)",
        lambda: rates.compound_discrete(1000, 0.05, 12, 2),
    ),
    ("rates.nominal_to_continuous(0.05, 12)", lambda: rates.nominal_to_continuous(0.05, 12)),
    ("equity.ownership_fraction(10, 0)", lambda: equity.ownership_fraction(10, 0)),
]

print(pyquorvant.__doc__, end="\n\n")
for text, call in CALLS:
    try:
        result = repr(call())
    except ValueError as err:
        result = f"ValueError: {err}"
    print(f"{text:<56} -> {result}")
