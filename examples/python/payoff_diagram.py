"""Payoff and profit at expiry of a long call and a long put, drawn with matplotlib.

    python examples/python/payoff_diagram.py [output.png]

Writes payoff_diagram.png beside this script unless another path is given.
"""

import sys
from pathlib import Path

from matplotlib.figure import Figure

from pyquorvant import options, rates

K = 100.0  # strike of both options
CALL_PREMIUM = 6.0  # paid today
PUT_PREMIUM = 4.5
r, tau = 0.05, 0.5  # continuously compounded rate and years to expiry

prices = [50.0 + 0.5 * i for i in range(201)]  # the stock at expiry, 50 to 150
call_payoff = [options.payoff_call(ST, K) for ST in prices]
call_profit = [options.profit_call(ST, K, CALL_PREMIUM, r, tau) for ST in prices]
# There is no profit_put: carry the put's premium to expiry as profit_call carries the call's,
# exp(r * tau) * premium, which is roll_forward_cont to the bit.
put_cost = rates.roll_forward_cont(PUT_PREMIUM, r, tau)
put_payoff = [options.payoff_put(ST, K) for ST in prices]
put_profit = [payoff - put_cost for payoff in put_payoff]

figure = Figure(figsize=(10, 4), layout="constrained")
call, put = figure.subplots(1, 2, sharey=True)
panels = [
    (
        call,
        "Long call",
        CALL_PREMIUM,
        call_payoff,
        call_profit,
        K + rates.roll_forward_cont(CALL_PREMIUM, r, tau),
        "right",
    ),
    (put, "Long put", PUT_PREMIUM, put_payoff, put_profit, K - put_cost, "left"),
]
for axes, title, premium, payoff, profit, break_even, side in panels:
    axes.axhline(0.0, color="0.6", linewidth=0.8)
    axes.axvline(K, color="0.6", linewidth=0.8, linestyle=":")
    axes.plot(prices, payoff, label="payoff")
    axes.plot(prices, profit, label="profit (premium carried at e^(r·tau))", linestyle="--")
    axes.plot([break_even], [0.0], "o", color="black", markersize=4)
    axes.annotate(
        f"break-even {break_even:.2f}",
        (break_even, 0.0),
        xytext=(-8 if side == "right" else 8, 6),
        textcoords="offset points",
        ha=side,
    )
    axes.set_title(f"{title}: K = {K:g}, premium {premium:g}, r = {r:g}, tau = {tau:g}")
    axes.set_xlabel("stock price at expiry ST")
    axes.grid(alpha=0.3)
call.set_ylabel("value at expiry")
call.legend(loc="upper left")

output = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_suffix(".png")
figure.savefig(output, dpi=100, metadata={"Software": None})
print(f"wrote {output}")
