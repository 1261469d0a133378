"""Forward price against maturity for the three forwards of pyquorvant.forwards."""

import matplotlib.pyplot as plt

from pyquorvant import forwards

S, R, D, Q = 100.0, 0.05, 5.0, 0.02
maturities = [0.05 * i for i in range(101)]

figure, axes = plt.subplots(figsize=(8, 4), layout="constrained")
axes.plot(
    maturities,
    [forwards.forward_price_no_div(S, R, tau) for tau in maturities],
    label="no income: e^(r·tau)·S",
)
axes.plot(
    maturities,
    [forwards.forward_price_cont_yield(S, R, Q, tau) for tau in maturities],
    label=f"continuous yield q = {Q:g}: e^((r-q)·tau)·S",
)
axes.plot(
    maturities,
    [forwards.forward_price_with_div(S, D, R, tau) for tau in maturities],
    label=f"dividend worth {D:g} today: e^(r·tau)·(S - D)",
)
axes.axhline(S, color="0.6", linewidth=0.8, linestyle=":")
axes.set(title=f"spot S = {S:g}, r = {R:g}", xlabel="maturity tau (years)", ylabel="forward price")
axes.grid(alpha=0.3)
axes.legend()
