# Arithmetic operators and comparisons of PyExpression and PyVariable.
import operator

import pytest

import _qm

from _qm import (
    PyComparator,
    PyConstraint,
    PyDifferentEnvsError,
    PyEnvironment,
    PyExpression,
    PyQuarnModelError,
    PyVariable,
    PyVtype,
    quicksum,
)


@pytest.fixture
def world():
    env = PyEnvironment()
    x = PyVariable("x", PyVtype.Real, env=env)
    y = PyVariable("y", PyVtype.Real, env=env)
    other = PyEnvironment()
    z = PyVariable("z", PyVtype.Real, env=other)
    values = {"x": 1.5, "y": -2.0, "z": 0.25}
    kinds = {
        "expr": (lambda: 2 * x + 3 * y + 1, 2 * 1.5 + 3 * -2.0 + 1),
        "var": (lambda: x, 1.5),
        "num": (lambda: 4, 4.0),
        "str": (lambda: "a", None),
        "other_env": (lambda: z + 1, 1.25),
        "other_var": (lambda: z, 0.25),
    }
    return env, kinds, values


def value(e, values):
    return e.evaluate_sample(values)


ARITH = [("+", operator.add), ("-", operator.sub), ("*", operator.mul)]


@pytest.mark.parametrize("left", ["expr", "var", "num"])
@pytest.mark.parametrize("name,op", ARITH)
@pytest.mark.parametrize("right", ["expr", "var", "num", "str", "other_env", "other_var"])
def test_arithmetic_matrix(world, left, name, op, right):
    _, kinds, values = world
    make_l, vl = kinds[left]
    make_r, vr = kinds[right]
    a, b = make_l(), make_r()
    if left == "num" and right == "num":
        assert op(a, b) == op(vl, vr)
        return
    if right == "str":
        if left == "num" and name == "*":
            return  # str repetition
        with pytest.raises(TypeError):
            op(a, b)
        return
    if right.startswith("other") and left != "num":
        with pytest.raises(PyDifferentEnvsError, match="different environments encountered"):
            op(a, b)
        return
    result = op(a, b)
    assert type(result) is PyExpression
    assert value(result, values) == pytest.approx(op(vl, vr))


CMP = [("==", operator.eq, PyComparator.Eq), ("<=", operator.le, PyComparator.Le),
       (">=", operator.ge, PyComparator.Ge)]


@pytest.mark.parametrize("left", ["expr", "var"])
@pytest.mark.parametrize("name,op,cmp", CMP)
@pytest.mark.parametrize("right", ["expr", "var", "num", "str", "other_env", "other_var"])
def test_comparison_matrix(world, left, name, op, cmp, right):
    _, kinds, values = world
    make_l, vl = kinds[left]
    make_r, vr = kinds[right]
    a, b = make_l(), make_r()
    if right == "str":
        if name == "==":
            assert (a == b) is False
            assert (a != b) is True
        else:
            with pytest.raises(TypeError):
                op(a, b)
        return
    if left == "var" and name == "==" and right in ("var", "other_var"):
        with pytest.raises(PyQuarnModelError, match=r"cannot use '__eq__' on two PyVariables directly\. Use '\.is_equal'"):
            op(a, b)
        return
    if right.startswith("other"):
        with pytest.raises(PyDifferentEnvsError):
            op(a, b)
        return
    c = op(a, b)
    assert type(c) is PyConstraint
    assert c.comparator == cmp
    assert c.lhs.get_offset() == 0.0
    assert value(c.lhs, values) - c.rhs == pytest.approx(vl - vr)
    assert c.name.startswith("c")


def test_reflected_comparisons_and_names(world):
    env, kinds, _ = world
    x = env.get_variable("x")
    e = x + 1
    c = 3 <= e
    assert c.comparator == PyComparator.Ge and c.rhs == 2.0
    assert (3 >= x).comparator == PyComparator.Le
    named = e == (3, "cap")
    assert named.name == "cap" and named.rhs == 2.0
    assert (x <= (5, "top")).name == "top"
    assert (e == (3, 4)) is False
    with pytest.raises(TypeError):
        e <= (3, 4)
    with pytest.raises(PyQuarnModelError):
        x == (env.get_variable("y"), "c")
    assert (x == (2, "c")).name == "c"
    assert (e != 3) is False and (e != e) is False and (x != 2) is False
    assert (e == None) is False and (e != None) is True  # noqa: E711
    for bad in (lambda: e < 3, lambda: 3 > e, lambda: x < 1, lambda: x > 1):
        with pytest.raises(TypeError):
            bad()
    with pytest.raises(TypeError):
        hash(e)
    # Constraint names are checked.
    from _qm import PyIllegalConstraintNameError
    with pytest.raises(PyIllegalConstraintNameError, match="constraint name invalid"):
        e <= (1, "1abc")


def test_generated_names_count_up(world):
    env, _, _ = world
    x = env.get_variable("x")
    a, b = x <= 1, x <= 2
    assert int(b.name[1:]) == int(a.name[1:]) + 1
    with pytest.raises(PyQuarnModelError):
        PyConstraint(1.0, 2.0, PyComparator.Eq)
    c = x <= 3
    assert int(c.name[1:]) == int(b.name[1:]) + 1


def test_constraint_constructor_folds_and_negates(world):
    env, _, _ = world
    x = env.get_variable("x")
    c = PyConstraint(x + 1, 3.0, PyComparator.Le)
    assert c.lhs.linear_items()[0][1] == 1.0 and c.rhs == 2.0
    d = PyConstraint(3.0, x + 1, PyComparator.Le)
    assert d.lhs.get_linear(x) == -1.0 and d.rhs == -2.0 and d.comparator == PyComparator.Le
    assert str(c) == repr(c)


def test_unary_and_reflected_forms(world):
    env, kinds, values = world
    e = kinds["expr"][0]()
    v = kinds["expr"][1]
    assert value(-e, values) == -v
    assert value(3 - e, values) == pytest.approx(3 - v)
    assert value(2 * e, values) == value(e * 2, values)
    r = e + 0
    assert r is not e and r.is_equal(e)


def test_power(world):
    env, kinds, values = world
    e = kinds["expr"][0]()
    v = kinds["expr"][1]
    assert value(e ** 2, values) == pytest.approx(v * v)
    assert value(pow(e, 2, None), values) == pytest.approx(v * v)
    one = e ** 0
    assert one.is_constant() and one.get_offset() == 1.0 and one.environment.id == env.id
    assert (e ** 1).is_equal(e)
    with pytest.raises(ValueError, match="Expected a non-negative number, received: -1"):
        e ** -1
    for m in (5, 3):
        with pytest.raises(PyQuarnModelError, match=r"the 'modulo' parameter is not supported\."):
            pow(e, -1, m)
    for bad in (lambda: 2 ** e, lambda: e / 2, lambda: e ** 2.0, lambda: e ** (2 ** 70), lambda: pow(e, 2, 2.5)):
        with pytest.raises(TypeError):
            bad()
    f = e
    f **= 2
    assert f is e and value(e, values) == pytest.approx(v * v)


def test_in_place_operators_keep_the_object(world):
    env, kinds, values = world
    x = env.get_variable("x")
    e = kinds["expr"][0]()
    v = kinds["expr"][1]
    keep = e
    e += x
    e -= 2
    e *= 3
    assert e is keep
    assert value(e, values) == pytest.approx((v + 1.5 - 2) * 3)
    e += e  # falls back to e + e: a new object, the old one unchanged
    assert e is not keep
    assert value(e, values) == pytest.approx(2 * value(keep, values))
    f = keep
    f -= f
    assert f is not keep and f.linear_items()[0][1] == 0.0
    g = keep
    g *= g
    assert g is not keep and g.degree() == 2


def test_failed_in_place_leaves_the_receiver(world):
    env, kinds, values = world
    e = kinds["expr"][0]()
    before = value(e, values)
    z = kinds["other_var"][0]()
    for op in (operator.iadd, operator.isub, operator.imul):
        with pytest.raises(PyDifferentEnvsError):
            op(e, z)
        with pytest.raises(TypeError):
            op(e, "a")
    assert value(e, values) == before
    assert bool(PyExpression(env)) is True



def test_variable_text_of_results(world):
    env, _, _ = world
    x, y = env.get_variable("x"), env.get_variable("y")
    assert str(x + y) == str(y + x)
    assert (2 - x).is_equal(-x + 2)
    assert (x * 0).get_offset() == 0.0


def test_products_with_a_removed_variable_name_it():
    # The quick paths of `*` (numbers, variables, one-term expressions) fail as the general way
    # does: with the smallest index that names no variable.
    with PyEnvironment():
        x = PyVariable("x", PyVtype.Real)
        y = PyVariable("y", PyVtype.Real)
        z = PyVariable("z", PyVtype.Real)
        model = _qm.PyModel("m", _qm.PySense.Min, x.environment)
        model.objective = x + z
    scaled = 2.0 * x
    model.substitute(x, z)
    for product in (lambda: 3.0 * x, lambda: x * 3, lambda: x * y, lambda: y * x,
                    lambda: (2.0 * y) * x, lambda: scaled * y, lambda: scaled * z):
        with pytest.raises(_qm.PyVariableNotExistingError, match="^variable does not exist: 0$"):
            product()
    assert [(a.name, b.name, c) for a, b, c in ((2.0 * y) * z).quadratic_items()] == [("y", "z", 2.0)]


NUMBERS = [2.5, -3, 0.0, -0.0, float("nan"), float("inf"), 1e-300]


def fingerprint(e, probes=()):
    # An empty quadratic part shows in is_equal alone: `probes` holds expressions with and without one.
    return (str(e), [e.is_equal(p) for p in probes], e.degree(), e.has_quadratic(), e.has_higher_order(),
            e.is_constant(), [(v.name, repr(c)) for v, c in e.linear_items()],
            [(u.name, v.name, repr(c)) for u, v, c in e.quadratic_items()],
            repr(e.get_offset()), [v.name for v in e.variables()], e.encode(compress=False))


def built(e):
    e.degree()  # read as an expression
    return e


@pytest.mark.parametrize("c", NUMBERS, ids=repr)
def test_products_of_numbers_and_variables_match_built_expressions(c):
    # A product's value is the same whether it is read as an expression at once or only after
    # further steps; a float subclass takes the general way of every operator.
    env = PyEnvironment()
    x = PyVariable("x", PyVtype.Real, env=env)
    y = PyVariable("y", PyVtype.Real, env=env)
    b = PyVariable("b", PyVtype.Binary, env=env)
    s = PyVariable("s", PyVtype.Spin, env=env)
    slow = type("Slow", (float,), {})(c)
    assert fingerprint(c * x) == fingerprint(slow * x) == fingerprint(x * slow) == fingerprint(x * c)
    firsts = [lambda: c * x, lambda: x * c, lambda: x * y, lambda: x * x, lambda: b * b,
              lambda: s * s, lambda: b * y, lambda: c * x * y, lambda: x * 0.0 * y,
              lambda: 1e-300 * x * 1e-300, lambda: c * s * s]
    seconds = [lambda e: e * y, lambda e: e * x, lambda e: e * c, lambda e: c * e, lambda e: e * 0.0,
               lambda e: e * slow, lambda e: -e, lambda e: e - x, lambda e: x + e, lambda e: e ** 2,
               lambda e: (e <= 3).lhs, lambda e: quicksum([e, 2 * y]), lambda e: quicksum([e]),
               lambda e: quicksum((e for _ in range(1)), start=PyExpression(env)),
               lambda e: quicksum([x], start=e)]

    def in_place(e, other):
        target = PyExpression(env) + 0.0 * y
        target += other
        target += e
        return target

    def kept(e):  # a start that something else holds: the items are kept, then added
        start = PyExpression(env)
        return quicksum(iter([e, x, e * 2.0]), start=start)

    seconds += [lambda e: in_place(e, x), lambda e: in_place(e, 2 * y * x), kept,
                lambda e: quicksum(iter([e, e * 2.0]))]
    probes = [PyExpression(env), built(x * y) * 0.0]
    for i, first in enumerate(firsts):
        assert fingerprint(first(), probes) == fingerprint(built(first()), probes), i
        for j, second in enumerate(seconds):
            assert fingerprint(second(first()), probes) == fingerprint(second(built(first())), probes), (i, j)
    for first in firsts:  # in place on a product
        e, r = first(), built(first())
        e += y
        r += y
        assert fingerprint(e, probes) == fingerprint(r, probes)
    p = 2.0 * x
    q = p
    p *= y
    assert q is p and q.get_quadratic(x, y) == 2.0
    sample = {"x": 2.0, "y": 3.0, "b": 1.0, "s": -1.0}
    assert [repr(value(f(), sample)) for f in firsts] == [repr(value(built(f()), sample)) for f in firsts]
