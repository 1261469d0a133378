"""Interest rate and discounting functions, over numpy arrays."""

from pyquorvant_ufunc._mirror import publish

publish(globals())  # also sets __all__, in pyquorvant's order
del publish
