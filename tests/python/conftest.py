"""Fixtures shared by the Python tests."""

import pytest

from _qm import PyEnvironment


@pytest.fixture(autouse=True)
def empty_slot():
    """Every test starts and ends with no active environment on this thread."""
    PyEnvironment().__exit__(None, None, None)
    yield
    PyEnvironment().__exit__(None, None, None)


@pytest.fixture
def env():
    return PyEnvironment()
