# A model evaluated on solutions and on sample views: objective values, feasibility, the
# violated constraints of one sample, and the errors of a sample that lacks a variable.
import re

import pytest

import _qm
from _qm import PyEnvironment, PyModel, PySense, PySolution, PyVariable, PyVtype


def from_dicts(data, env=None, sense=None):
    return PySolution.from_dicts(data, env, None, None, None, sense, None)


@pytest.fixture
def model():
    env = PyEnvironment()
    x = PyVariable("x", PyVtype.Binary, env=env)
    y = PyVariable("y", PyVtype.Binary, env=env)
    m = PyModel("m", PySense.Max, env)
    m.objective = 3 * x + 2 * y
    m.constraints += (x + y <= 1, "cap")
    m.constraints += (x - y >= 0, "order")
    return m


def test_evaluate_on_a_solution(model):
    sol = model.evaluate(from_dicts([{"x": 1, "y": 0}, {"x": 1, "y": 1}, {"x": 0, "y": 1}], model.environment))
    assert sol.obj_values.tolist() == [3.0, 5.0, 2.0]
    assert [r.feasible for r in sol.results] == [True, False, False]


def test_evaluate_sample_and_violated_constraints(model):
    sol = from_dicts([{"x": 0, "y": 1}], model.environment)
    view = next(iter(sol.samples))
    assert model.evaluate_sample(view).obj_value == 2.0
    violated = model.violated_constraints(view)
    assert [name for name, _ in violated.items()] == ["order"]
    violated.remove("order")
    assert model.num_constraints == 2


def test_evaluate_needs_every_variable(model):
    other = PyEnvironment()
    PyVariable("x", PyVtype.Binary, env=other)
    sol = from_dicts([{"x": 1}], other)
    with pytest.raises(_qm.PyQuarnModelError, match=re.escape("variable 'y' is not contained in sample")):
        model.evaluate(sol)
