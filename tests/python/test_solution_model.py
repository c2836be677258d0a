# Solution constructors with a `model`: the environment and sense come from the model, the model
# is evaluated on the new solution, and `env`/`sense` exclude `model`.
import re

import pytest

from _qm import PyEnvironment, PyModel, PySense, PySolution, PyVariable, PyVtype


def from_dicts(data, env=None, model=None, timing=None, counts=None, sense=None, energies=None):
    return PySolution.from_dicts(data, env, model, timing, counts, sense, energies)


def from_dict(data, env=None, model=None, timing=None, counts=None, sense=None, energy=None):
    return PySolution.from_dict(data, env, model, timing, counts, sense, energy)


def raises(exc, text):
    return pytest.raises(exc, match="^" + re.escape(text) + "$")


@pytest.fixture
def knapsack():
    env = PyEnvironment()
    x = PyVariable("x", PyVtype.Binary, env=env)
    y = PyVariable("y", PyVtype.Binary, env=env)
    m = PyModel("m", PySense.Max, env)
    m.objective = 3 * x + 2 * y
    m.constraints += x + y <= 1
    return env, m, x, y


def test_model_gives_environment_sense_and_evaluation(knapsack):
    env, m, x, y = knapsack
    sol = from_dicts([{"x": 1, "y": 0}, {"x": 1, "y": 1}], model=m)
    assert sol.variable_names == ["x", "y"]
    assert sol.sense == PySense.Max
    assert sol.obj_values.tolist() == [3.0, 5.0]


@pytest.mark.parametrize(
    "kwargs, text",
    [
        (dict(env="env"), "either `env` or `model` has to be `None`"),
        (dict(sense=PySense.Min), "either `sense` or `model` has to be `None`"),
    ],
)
def test_model_excludes_env_and_sense(knapsack, kwargs, text):
    env, m, x, y = knapsack
    if kwargs.get("env") == "env":
        kwargs["env"] = env
    with raises(ValueError, text):
        from_dicts([{"x": 1, "y": 0}], model=m, **kwargs)


def test_model_argument_is_a_copy(knapsack):
    env, m, x, y = knapsack
    sol = from_dict({"x": 1, "y": 1}, model=m)
    m.objective = x + 0
    assert sol.obj_values.tolist() == [5.0]
