"""The reliability suites share the helpers of tests/python (catalog, ieee) and report the largest
growth they measured, the figures of the leak checks."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "python"))

GROWTH = pytest.StashKey[dict]()


def pytest_configure(config):
    config.stash[GROWTH] = {}


@pytest.fixture
def growth(request):
    """Records, per measure, the largest growth any case showed."""
    figures = request.config.stash[GROWTH]

    def record(measure, value, case):
        merge(figures, {measure: (value, case)})

    return record


def merge(figures, more):
    for measure, (value, case) in more.items():
        if measure not in figures or value > figures[measure][0]:
            figures[measure] = (value, case)


def pytest_sessionfinish(session):
    if hasattr(session.config, "workeroutput"):  # a pytest-xdist worker reports to the controller
        session.config.workeroutput["growth"] = session.config.stash[GROWTH]


@pytest.hookimpl(optionalhook=True)
def pytest_testnodedown(node, error):
    merge(node.config.stash[GROWTH], getattr(node, "workeroutput", {}).get("growth", {}))


def pytest_terminal_summary(terminalreporter, config):
    figures = config.stash[GROWTH]
    if figures:
        terminalreporter.section("largest growth over all cases")
        for measure, (value, case) in sorted(figures.items()):
            terminalreporter.write_line(f"{measure}: {value} ({case})")
