"""Forward contract pricing functions, over numpy arrays."""

from pyquorvant_ufunc._mirror import publish

__all__ = publish(globals())
