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


@pytest.fixture
def pass_model(env):
    """A small model for passes: Binary x, Integer y in [0, 3]; maximize x + 2y subject to
    ge: x + y >= 1 and le: x - y <= 0."""
    from _qm import PyBounds, PyModel, PySense, PyVariable, PyVtype

    with env:
        x = PyVariable("x", PyVtype.Binary)
        y = PyVariable("y", PyVtype.Integer, PyBounds(0, 3))
    m = PyModel("m", PySense.Max, env)
    m.set_objective(x + 2 * y)
    m.add_constraint(x + y >= 1, "ge")
    m.add_constraint(x - y <= 0, "le")
    return m
