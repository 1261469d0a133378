"""1000 at 5 % over thirty years under discrete and continuous compounding, from pyquorvant."""

import matplotlib.pyplot as plt

from pyquorvant import rates

P0, R = 1000.0, 0.05
years = [0.25 * i for i in range(121)]
continuous = [rates.compound_continuous(P0, R, t) for t in years]
discrete = {m: [rates.compound_discrete(P0, R, m, t) for t in years] for m in (1, 4, 12)}
names = {1: "yearly, m = 1", 4: "quarterly, m = 4", 12: "monthly, m = 12"}

figure, (amounts, gaps) = plt.subplots(1, 2, figsize=(10, 4), layout="constrained")
amounts.plot(years, continuous, label="continuous, e^(r·t)", color="black", linewidth=2)
for m, values in discrete.items():
    amounts.plot(years, values, label=names[m], linestyle="--")
    gaps.plot(
        years,
        [d / c for d, c in zip(values, continuous, strict=True)],
        label=names[m],
        linestyle="--",
    )
amounts.set(title=f"{P0:g} at r = {R:g}", xlabel="years", ylabel="amount")
gaps.set(title="discrete ÷ continuous", xlabel="years", ylabel="ratio")
for axes in (amounts, gaps):
    axes.grid(alpha=0.3)
    axes.legend()
