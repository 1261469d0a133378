"""Equity analysis functions, over numpy arrays."""

from pyquorvant_ufunc._mirror import publish

__all__ = publish(globals())
