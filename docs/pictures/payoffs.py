"""Payoff and profit at expiry of the option functions, drawn from pyquorvant.options."""

import matplotlib.pyplot as plt

from pyquorvant import options, rates

K, R, TAU = 100.0, 0.05, 0.5
CALL_PREMIUM, PUT_PREMIUM = 6.0, 4.5
prices = [50.0 + 0.5 * i for i in range(201)]  # the underlying at expiry

# There is no profit_put: the put's premium is carried to expiry as profit_call carries the
# call's, e^(r·tau) · premium, which is roll_forward_cont.
put_cost = rates.roll_forward_cont(PUT_PREMIUM, R, TAU)
call_cost = rates.roll_forward_cont(CALL_PREMIUM, R, TAU)
panels = [
    (
        "long call",
        CALL_PREMIUM,
        call_cost,
        [options.payoff_call(s, K) for s in prices],
        [options.profit_call(s, K, CALL_PREMIUM, R, TAU) for s in prices],
        K + call_cost,
    ),
    (
        "long put",
        PUT_PREMIUM,
        put_cost,
        [options.payoff_put(s, K) for s in prices],
        [options.payoff_put(s, K) - put_cost for s in prices],
        K - put_cost,
    ),
]

figure, axes_row = plt.subplots(1, 2, figsize=(10, 4), sharey=True, layout="constrained")
for axes, (title, premium, cost, payoff, profit, break_even) in zip(axes_row, panels, strict=True):
    axes.axhline(0.0, color="0.6", linewidth=0.8)
    axes.axvline(K, color="0.6", linewidth=0.8, linestyle=":")
    axes.plot(prices, payoff, label="payoff")
    axes.plot(prices, profit, label="profit: payoff less the premium carried", linestyle="--")
    # The premium subtracted from the payoff: paid now, carried to expiry at e^(r·tau).
    axes.axhline(
        -cost,
        color="C3",
        linewidth=0.8,
        linestyle="-.",
        label=f"premium {premium:g} carried to expiry: -{cost:.2f}",
    )
    axes.plot([break_even], [0.0], "o", color="black", markersize=4)
    axes.annotate(
        f"break-even {break_even:.2f}", (break_even, 0.0), xytext=(6, 8), textcoords="offset points"
    )
    axes.set(
        title=f"{title}: K = {K:g}, premium {premium:g}, r = {R:g}, tau = {TAU:g}",
        xlabel="price at expiry ST",
    )
    axes.grid(alpha=0.3)
axes_row[0].set_ylabel("value at expiry")
axes_row[1].legend(loc="upper right")

# The one-period tree: the call's payoffs in the two end states, on the payoff line.
up, down = options.payoff_binomial_call(125.0, 75.0, K)
axes_row[0].plot([125.0, 75.0], [up, down], "s", color="C2", label="payoff_binomial_call(125, 75)")
axes_row[0].legend(loc="upper left")
