# Operators and comparisons of PyVariable (the operator matrix is in test_expression_ops.py).
import pytest

from _qm import (
    PyComparator,
    PyConstraint,
    PyDifferentEnvsError,
    PyEnvironment,
    PyExpression,
    PyQuarnModelError,
    PyVariable,
    PyVtype,
)


def test_sums_products_and_reflected_forms():
    env = PyEnvironment()
    x = PyVariable("x", PyVtype.Real, env=env)
    assert [(v.name, c) for v, c in (x + x).linear_items()] == [("x", 2.0)]
    zero = x + 0
    assert zero.linear_items()[0][1] == 1.0 and zero.get_offset() == 0.0
    assert (x * 0).linear_items() == [] and (x * 0).get_offset() == 0.0
    assert (3 + x).is_equal(x + 3) and (3 * x).get_linear(x) == 3.0
    r = 3 - x
    assert r.get_linear(x) == -1.0 and r.get_offset() == 3.0
    assert (-x).get_linear(x) == -1.0
    e = 2 * x + 1
    assert (x + e).is_equal(e + x) and (x * e).is_equal(e * x)
    assert (x - e).is_equal(-x - 1)
    with pytest.raises(TypeError):
        x + "a"
    with pytest.raises(TypeError):
        x / 2


def test_equality_refusals_and_constraints():
    env = PyEnvironment()
    x = PyVariable("x", PyVtype.Real, env=env)
    y = PyVariable("y", PyVtype.Real, env=env)
    for bad in (lambda: x == y, lambda: x == x, lambda: x != y, lambda: x == (y, "n")):
        with pytest.raises(PyQuarnModelError, match="cannot use '__eq__' on two PyVariables directly"):
            bad()
    c = x == 3
    assert type(c) is PyConstraint and c.comparator == PyComparator.Eq and c.rhs == 3.0
    assert (x <= y).lhs.is_equal(x - y) and (x >= 2 * y).comparator == PyComparator.Ge
    assert (x == "s") is False and (x != "s") is True
    # A dict lookup compares a different object of the same name (equal hashes).
    d = {x: 1}
    with pytest.raises(PyQuarnModelError):
        d[env.get_variable("x")]


def test_different_environments():
    x = PyVariable("x", PyVtype.Real, env=PyEnvironment())
    y = PyVariable("x", PyVtype.Real, env=PyEnvironment())
    e = PyExpression.const(1.0, y.environment)
    for bad in (lambda: x + y, lambda: x * y, lambda: x <= y, lambda: x + e, lambda: x - e, lambda: 1 - x - e):
        with pytest.raises(PyDifferentEnvsError):
            bad()
    assert hash(x) == hash(y)


def test_variable_power_by_type():
    env = PyEnvironment()
    b = PyVariable("b", PyVtype.Binary, env=env)
    s = PyVariable("s", PyVtype.Spin, env=env)
    r = PyVariable("r", PyVtype.Real, env=env)
    assert (b ** 3).linear_items()[0][1] == 1.0 and (b ** 3).degree() == 1
    assert (s ** 2).is_constant() and (s ** 2).get_offset() == 1.0
    assert (r ** 2).get_quadratic(r, r) == 1.0
    assert (r ** 3).degree() == 3
    assert (r ** 0).get_offset() == 1.0 and (r ** 0).is_constant()
    assert (r ** True).is_equal(r ** 1)
    with pytest.raises(ValueError, match="received: -1"):
        r ** -1
    with pytest.raises(TypeError):
        r ** 2.0
    with pytest.raises(PyQuarnModelError, match="modulo"):
        pow(r, 2, 3)
    assert pow(r, 2, None).is_equal(r ** 2)
    with pytest.raises(TypeError):
        2 ** r
    assert (b * ~b).is_constant()
    assert (r * 0).linear_items() == [] and (r + r).linear_items()[0][1] == 2.0
