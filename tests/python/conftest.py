import pytest

import pyquorvant


@pytest.fixture(scope="session")
def pq():
    return pyquorvant
