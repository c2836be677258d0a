# PyExpression: construction, term queries, term classes and iterator, equality, copies,
# evaluation, substitution and separation.
import pytest

from _qm import (
    PyConstant,
    PyDifferentEnvsError,
    PyEnvironment,
    PyEvaluationError,
    PyExpression,
    PyExpressionIterator,
    PyHigherOrder,
    PyLinear,
    PyNoActiveEnvironmentFoundError,
    PyQuadratic,
    PyVariable,
    PyVariableNotExistingError,
    PyVtype,
)


def real(env, *names):
    return [PyVariable(n, PyVtype.Real, env=env) for n in names]


def binary(env, *names):
    return [PyVariable(n, PyVtype.Binary, env=env) for n in names]


def pairs(e):
    return [(type(t), c) for t, c in e.items()]


# --- construction ---


def test_empty_and_constant_expressions(env):
    with pytest.raises(PyNoActiveEnvironmentFoundError, match="no active environment found."):
        PyExpression()
    with pytest.raises(PyNoActiveEnvironmentFoundError):
        PyExpression.const(1.0)
    with env:
        e = PyExpression()
        assert (e.degree(), e.is_constant(), e.get_offset(), e.num_variables) == (0, True, 0.0, 0)
        assert e.variables() == [] and e.linear_items() == [] and list(e.items()) == []
        assert not e.has_quadratic() and not e.has_higher_order()
    c = PyExpression.const(3.5, env)
    assert c.get_offset() == 3.5 and c.environment.id == env.id
    [(term, coef)] = list(PyExpression.const(2.5, env).items())
    assert type(term) is PyConstant and str(term) == "Constant()" and coef == 2.5
    assert list(PyExpression.const(0.0, env).items()) == []
    assert PyExpression(env=env).environment == env
    with pytest.raises(TypeError, match="argument 'env'"):
        PyExpression(env=3)
    with pytest.raises(TypeError, match="argument 'val'"):
        PyExpression.const("a", env)
    assert PyExpression.__text_signature__ == "(env=None)"
    assert PyExpression.const.__text_signature__ == "(val, env=None)"


# --- queries ---


def test_items_order_and_term_objects(env):
    x, y = real(env, "x", "y")
    e = x + 2 * y + 3 * x * y + 4
    assert pairs(e) == [(PyLinear, 1.0), (PyLinear, 2.0), (PyQuadratic, 3.0), (PyConstant, 4.0)]
    terms = [t for t, _ in e.items()]
    assert terms[0].var.name == "x" and terms[1].var.name == "y"
    assert (terms[2].var_a.name, terms[2].var_b.name) == ("x", "y")
    assert str(terms[0]) == "Linear(x)" and str(terms[2]) == "Quadratic(x, y)"
    assert terms[0].var is not terms[0].var
    q = [t for t, _ in (y * x).items()][0]
    assert q.var_a.name == "x"  # the smaller index first, whatever the written order


def test_iterator_is_a_snapshot_and_stays_exhausted(env):
    x, y = real(env, "x", "y")
    e = x + 1
    it = e.items()
    assert type(it) is PyExpressionIterator and iter(it) is it
    e += y
    assert [type(t) for t, _ in it] == [PyLinear, PyConstant]
    for _ in range(3):
        with pytest.raises(StopIteration):
            next(it)
    for cls in (PyExpressionIterator, PyConstant, PyLinear, PyQuadratic, PyHigherOrder):
        with pytest.raises(TypeError):
            cls()


def test_match_on_term_classes(env):
    x, y, z = real(env, "x", "y", "z")
    seen = []
    for term, coef in (x + 2 * x * y + 3 * x * y * z + 5).items():
        match term:
            case PyLinear(v):
                seen.append(("lin", v.name, coef))
            case PyQuadratic(a, b):
                seen.append(("quad", a.name, b.name, coef))
            case PyHigherOrder(vs):
                seen.append(("ho", [v.name for v in vs], coef))
            case PyConstant():
                seen.append(("const", coef))
    assert seen == [("lin", "x", 1.0), ("quad", "x", "y", 2.0), ("ho", ["x", "y", "z"], 3.0), ("const", 5.0)]
    assert PyLinear.__match_args__ == ("var",)
    assert PyQuadratic.__match_args__ == ("var_a", "var_b")
    assert PyHigherOrder.__match_args__ == ("vars",)

    class MyLinear(PyLinear):
        pass

    assert issubclass(MyLinear, PyLinear)


def test_higher_order_term(env):
    x, y, z = real(env, "x", "y", "z")
    [(t, c)] = list((z * y * x * 2).items())
    assert type(t) is PyHigherOrder and [v.name for v in t.vars] == ["x", "y", "z"]
    assert str(t) == "HigherOrder(x, y, z)" and c == 2.0
    e = 2 * x * y * z
    assert e.get_higher_order([z, y, x]) == e.get_higher_order([x, y, z]) == 2.0
    assert (e + x * y).get_higher_order([x, y]) == 0.0
    assert e.higher_order_items()[0][1] == 2.0


def test_zero_entries_are_listed_but_not_iterated(env):
    x, y = binary(env, "x", "y")
    e = x + y
    e -= x
    assert [(v.name, c) for v, c in e.linear_items()] == [("x", 0.0), ("y", 1.0)]
    assert pairs(e) == [(PyLinear, 1.0)]
    assert [v.name for v in e.variables()] == ["x", "y"] and e.num_variables == 2
    assert e.get_linear(x) == 0.0 and e.degree() == 1 and not e.is_constant()
    q = x * y
    q -= x * y
    assert q.has_quadratic() and q.degree() == 2 and not q.is_constant()
    assert q.get_quadratic(x, y) == 0.0 and list(q.items()) == []
    assert [(a.name, b.name, c) for a, b, c in q.quadratic_items()] == [("x", "y", 0.0)]


def test_degree_counts_non_cancelling_higher_order_terms(env):
    x, y, z, w = real(env, "x", "y", "z", "w")
    e = 2 * x * y * z - 2 * x * y * w
    assert e.degree() == 3 and e.has_higher_order() and not e.is_constant()
    f = 2 * x * y * z
    f -= 2 * x * y * z
    assert f.degree() == 0 and f.is_constant() and not f.has_higher_order()


def test_inverted_binary_is_left_out_of_variables(env):
    (x,) = binary(env, "x")
    e = x + ~x
    assert [v.name for v in e.variables()] == ["x"] and e.num_variables == 1
    assert len(e.linear_items()) == 2


def test_coefficient_getters(env):
    x, y = real(env, "x", "y")
    e = 3 * x + 4 * x * y
    assert e.get_linear(x) == 3.0 and e.get_linear(y) == 0.0
    assert e.get_quadratic(x, y) == e.get_quadratic(y, x) == 4.0
    (other,) = real(PyEnvironment(), "x")
    for call in (lambda: e.get_linear(other), lambda: e.get_quadratic(x, other),
                 lambda: e.get_higher_order([x, y, other])):
        with pytest.raises(PyDifferentEnvsError, match="different environments encountered"):
            call()
    with pytest.raises(TypeError, match="argument 'var'"):
        e.get_linear(1)
    with pytest.raises(TypeError, match="argument 'vars'"):
        e.get_higher_order("xy")


def test_text_and_environment(env):
    x, y = real(env, "x", "y")
    assert str(x + y) == str(PyExpression(env) + x + y)
    assert (x + y).environment == env
    assert "PyExpression object" in repr(x + y)


# --- equality and copies ---


def test_is_equal_and_equal_contents(env):
    x, y = real(env, "x", "y")
    e = x + 1
    assert e.is_equal(e) and e.equal_contents(e)
    assert not (x + 1).is_equal(2 * x + 1)
    assert not (x + 1).is_equal(x + 2)  # offsets are compared
    [copy] = PyExpression.deep_clone_many([e])
    assert not e.is_equal(copy) and e.equal_contents(copy) and copy.equal_contents(e)
    assert not (x + y).equal_contents(x + 0) and not (x + 0).equal_contents(x + y)
    with pytest.raises(TypeError, match="argument 'other'"):
        e.is_equal(3)


def test_deep_clone_many(env):
    x, y = real(env, "x", "y")
    assert PyExpression.deep_clone_many([]) == []
    a, b = PyExpression.deep_clone_many([x + 1, 2 * y])
    assert a.environment.id == b.environment.id != env.id
    PyVariable("new", PyVtype.Real, env=env)
    assert a.environment.num_variables == 2
    (z,) = real(PyEnvironment(), "z")
    with pytest.raises(PyDifferentEnvsError):
        PyExpression.deep_clone_many([x + 1, z + 1])
    with pytest.raises(TypeError, match="argument 'exprs'"):
        PyExpression.deep_clone_many("ab")


# --- evaluation, substitution, separation ---


def test_evaluate_sample(env):
    x, y = real(env, "x", "y")
    e = x + 2 * y + 3
    assert e.evaluate_sample({x: 1, "y": 2.0}) == 8.0
    assert (2 * x + 3).evaluate_sample({x: 1.0, "x": 4.0}) == 11.0
    with pytest.raises(PyEvaluationError, match="error in evaluation: variable does not exist: y"):
        e.evaluate_sample({x: 1.0})
    assert PyExpression.const(7.0, env).evaluate_sample({}) == 7.0
    assert e.evaluate_sample({"x": 1, "y": 1, "unused": 9}) == 6.0
    with pytest.raises(TypeError, match="argument 'sample'"):
        e.evaluate_sample({1: 2.0})
    with pytest.raises(TypeError, match="argument 'sample'"):
        e.evaluate_sample([1, 2])


def test_evaluate_sample_zero_terms_and_inversion(env):
    x, z = binary(env, "x", "z")
    e = x + z
    e -= z
    assert e.evaluate_sample({"x": 0.5}) == 0.5
    inv = PyExpression(env) + ~x
    assert inv.evaluate_sample({"x": 1.0}) == 0.0
    with pytest.raises(PyVariableNotExistingError, match="variable does not exist: x"):
        inv.evaluate_sample({"~x": 1.0})


def test_substitute(env):
    x, y, z = real(env, "x", "y", "z")
    e = 2 * x * y + x + 1
    r = e.substitute(x, z)
    assert r.is_equal(2 * z * y + z + 1) and e.is_equal(2 * x * y + x + 1)
    assert e.substitute(x, x + 1).is_equal(2 * x * y + 2 * y + x + 2)
    (w,) = real(PyEnvironment(), "w")
    with pytest.raises(PyDifferentEnvsError):
        e.substitute(w, z)
    with pytest.raises(TypeError, match="argument 'replacement'"):
        e.substitute(x, 3)


def test_separate(env):
    x, y, z = real(env, "x", "y", "z")
    e = 3 * x * y + 2 * y + z + 5
    a, b = e.separate([x])
    assert a.is_equal(3 * x * y) and b.is_equal(2 * y + z + 5)
    a, b = e.separate([])
    assert a.is_constant() and a.get_offset() == 0.0 and b.is_equal(e)
    assert all(p.is_equal(q) for p, q in zip(e.separate([x, x]), e.separate([x])))
    with pytest.raises(TypeError, match="argument 'variables'"):
        e.separate("x")
    (w,) = real(PyEnvironment(), "w")
    with pytest.raises(PyDifferentEnvsError):
        e.separate([w])
