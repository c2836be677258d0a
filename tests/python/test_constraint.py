# PyConstraint: building from every pair of operand kinds, names, equality and text.
import operator

import pytest

from _qm import (
    PyComparator,
    PyConstraint,
    PyDifferentEnvsError,
    PyEnvironment,
    PyIllegalConstraintNameError,
    PyQuarnModelError,
    PyVariable,
    PyVtype,
)

CMPS = [PyComparator.Eq, PyComparator.Le, PyComparator.Ge]


@pytest.fixture
def world():
    env = PyEnvironment()
    x = PyVariable("x", PyVtype.Real, env=env)
    y = PyVariable("y", PyVtype.Real, env=env)
    other = PyEnvironment()
    z = PyVariable("z", PyVtype.Real, env=other)
    # name -> (maker, linear terms by variable name, constant, environment or None)
    kinds = {
        "expr": (lambda: 2 * x + 3 * y + 1, {"x": 2.0, "y": 3.0}, 1.0, env),
        "x": (lambda: x, {"x": 1.0}, 0.0, env),
        "y": (lambda: y, {"y": 1.0}, 0.0, env),
        "num": (lambda: 4, {}, 4.0, None),
        "float": (lambda: -0.5, {}, -0.5, None),
        "other_expr": (lambda: 5 * z - 2, {"z": 5.0}, -2.0, other),
        "other_var": (lambda: z, {"z": 1.0}, 0.0, other),
    }
    return kinds, {"x": x, "y": y, "z": z}


def linear(expr, variables):
    """The linear coefficients of the variables of the expression's environment, by name."""
    out = {}
    for name, v in variables.items():
        if v.environment.id == expr.environment.id:
            coefficient = expr.get_linear(v)
            if coefficient != 0.0:
                out[name] = coefficient
    return out


OPERANDS = ["expr", "x", "y", "num", "float", "other_expr", "other_var"]


@pytest.mark.parametrize("cmp", CMPS, ids=["eq", "le", "ge"])
@pytest.mark.parametrize("right", OPERANDS)
@pytest.mark.parametrize("left", OPERANDS)
def test_build_table(world, left, right, cmp):
    kinds, variables = world
    make_l, terms_l, const_l, env_l = kinds[left]
    make_r, terms_r, const_r, env_r = kinds[right]
    if env_l is None and env_r is None:
        with pytest.raises(PyQuarnModelError, match=r"^cannot create a constraint from two numerical values\.$"):
            PyConstraint(make_l(), make_r(), cmp)
        return
    if env_l is not None and env_r is not None and env_l.id != env_r.id:
        with pytest.raises(PyDifferentEnvsError, match="^different environments encountered$"):
            PyConstraint(make_l(), make_r(), cmp)
        return
    c = PyConstraint(make_l(), make_r(), cmp)
    # Left minus right, numbers on the right side; a number on the left negates both sides and
    # keeps the comparator.
    expected = {k: terms_l.get(k, 0.0) - terms_r.get(k, 0.0) for k in {*terms_l, *terms_r}}
    assert linear(c.lhs, variables) == {k: v for k, v in expected.items() if v != 0.0}
    assert c.lhs.get_offset() == 0.0
    assert c.rhs == const_r - const_l
    assert c.comparator == cmp
    assert c.lhs.environment.id == (env_l or env_r).id


OPERATORS = [(operator.eq, PyComparator.Eq), (operator.le, PyComparator.Le), (operator.ge, PyComparator.Ge)]


@pytest.mark.parametrize("op,cmp", OPERATORS, ids=["eq", "le", "ge"])
@pytest.mark.parametrize("right", ["expr", "y", "num"])
@pytest.mark.parametrize("left", ["expr", "x"])
def test_operators_build_what_the_constructor_builds(world, left, right, op, cmp):
    kinds, _ = world
    if left == "x" and right == "y" and cmp == PyComparator.Eq:
        return  # == between two variables is refused (test_expression_ops)
    a, b = kinds[left][0], kinds[right][0]
    by_op = op(a(), b())
    by_new = PyConstraint(a(), b(), cmp, name=by_op.name)
    assert by_op == by_new
    named = op(a(), (b(), "k1"))
    assert named.name == "k1" and named.equal_contents(by_op)


def test_worked_results(world):
    _, v = world
    x, y = v["x"], v["y"]
    c = PyConstraint(x + 1, 3.0, PyComparator.Le)
    assert c.lhs.linear_items()[0][1] == 1.0 and c.rhs == 2.0 and c.comparator == PyComparator.Le
    d = PyConstraint(3.0, x + 1, PyComparator.Le)
    assert d.lhs.get_linear(x) == -1.0 and d.rhs == -2.0 and d.comparator == PyComparator.Le
    e = PyConstraint(x, y, PyComparator.Ge)
    assert (e.lhs.get_linear(x), e.lhs.get_linear(y), e.rhs) == (1.0, -1.0, 0.0)
    f = x + y == (4, "s")
    assert f.name == "s" and f.rhs == 4.0 and f.comparator == PyComparator.Eq


def test_constructor_arguments(world):
    _, v = world
    x = v["x"]
    c = PyConstraint(lhs=x, rhs=1, cmp=PyComparator.Ge, name="k")
    assert (c.name, c.rhs, c.comparator) == ("k", 1.0, PyComparator.Ge)
    assert PyConstraint(x, True, PyComparator.Le).rhs == 1.0
    # The first failing argument is reported.
    for args, name in [
        (("a", "b", 1, 2), "lhs"),
        ((x, "b", 1, 2), "rhs"),
        ((x, 1, 1, 2), "cmp"),
        ((x, 1, PyComparator.Le, 2), "name"),
    ]:
        with pytest.raises(TypeError, match=f"^argument '{name}': "):
            PyConstraint(*args)
    with pytest.raises(TypeError):
        PyConstraint(x, 1)
    with pytest.raises(TypeError):
        PyConstraint(x, 1, PyComparator.Le, "a", "b")


def number(name):
    assert name.startswith("c")
    return int(name[1:])


def test_generated_names_and_failed_builds(world):
    kinds, v = world
    x, z = v["x"], v["z"]
    a = PyConstraint(x, 1, PyComparator.Le)
    failures = [
        lambda: PyConstraint(1.0, 2.0, PyComparator.Eq),
        lambda: PyConstraint(x, z, PyComparator.Eq),
        lambda: PyConstraint(x, 1, PyComparator.Le, name=""),
        lambda: PyConstraint("x", 1, PyComparator.Le),
        lambda: x <= z,
    ]
    for fail in failures:
        with pytest.raises((PyQuarnModelError, TypeError)):
            fail()
    named = PyConstraint(x, 1, PyComparator.Le, name="n")
    b = x >= 2
    assert named.name == "n"
    assert number(b.name) == number(a.name) + 1


NAME_ERRORS = [
    ("", "constraint names cannot be empty strings"),
    ("1abc", "constraint names must start with an alphabetical character, is 1"),
    ("_a", "constraint names must start with an alphabetical character, is _"),
    (" a", "constraint names must start with an alphabetical character, is  "),
    ("Infinity", "constraint names cannot start with one of 'inf, nan', is Infinity"),
    ("NaNa", "constraint names cannot start with one of 'inf, nan', is NaNa"),
    ("inf", "constraint names cannot start with one of 'inf, nan', is inf"),
]


@pytest.mark.parametrize("bad,reason", NAME_ERRORS)
def test_name_rules(world, bad, reason):
    _, v = world
    x = v["x"]
    message = "^" + __import__("re").escape(f"constraint name invalid: {reason}") + "$"
    with pytest.raises(PyIllegalConstraintNameError, match=message):
        PyConstraint(x, 1, PyComparator.Le, name=bad)
    with pytest.raises(PyIllegalConstraintNameError, match=message):
        x <= (1, bad)
    c = PyConstraint(x, 1, PyComparator.Le, name="keep")
    with pytest.raises(PyIllegalConstraintNameError, match=message):
        c.name = bad
    assert c.name == "keep"


@pytest.mark.parametrize("good", ["a", "Z9", "in", "na", "été", "x y", "c0", "a" * 300])
def test_accepted_names(world, good):
    _, v = world
    c = PyConstraint(v["x"], 1, PyComparator.Le, name=good)
    assert c.name == good
    c.name = good + "2"
    assert c.name == good + "2"


def test_name_setter(world):
    _, v = world
    c = v["x"] <= 1
    c.name = "cap"
    assert c.name == "cap"
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del c.name
    with pytest.raises(TypeError, match="^argument 'name': "):
        c.name = 3
    assert c.name == "cap"


def test_getters_hand_out_copies(world):
    _, v = world
    x = v["x"]
    c = x + 1 <= 3
    left = c.lhs
    left += x
    assert c.lhs.get_linear(x) == 1.0 and left.get_linear(x) == 2.0
    assert c.lhs is not c.lhs
    assert c.comparator is not c.comparator and c.comparator == PyComparator.Le


def test_equality(world):
    _, v = world
    x, y = v["x"], v["y"]
    a = PyConstraint(x + y, 1, PyComparator.Le, name="a")
    same = PyConstraint(x + y, 1, PyComparator.Le, name="a")
    renamed = PyConstraint(x + y, 1, PyComparator.Le, name="b")
    assert a == a and a == same and same == a and not (a != same)
    assert a.equal_contents(renamed) and a != renamed and not (a == renamed)
    for differs in (
        PyConstraint(x + y, 2, PyComparator.Le, name="a"),
        PyConstraint(x + y, 1, PyComparator.Ge, name="a"),
        PyConstraint(x + 2 * y, 1, PyComparator.Le, name="a"),
    ):
        assert a != differs and differs != a and not a.equal_contents(differs)
    # A left side offset is folded into the right side, so these are one constraint.
    assert a == PyConstraint(x + y + 1, 2, PyComparator.Le, name="a")
    nan = PyConstraint(x, float("nan"), PyComparator.Le, name="n")
    assert nan != nan and not nan.equal_contents(nan)


def test_equality_across_environments():
    def build():
        env = PyEnvironment()
        x = PyVariable("x", PyVtype.Real, env=env)
        return PyConstraint(2 * x, 1, PyComparator.Le, name="k")

    a, b = build(), build()
    assert a.equal_contents(b) and b.equal_contents(a)
    assert a != b and b != a


def test_comparison_with_other_objects(world):
    _, v = world
    c = v["x"] <= 1
    assert (c == 3) is False and (c != 3) is True
    assert (c == None) is False  # noqa: E711
    assert (c == c.lhs) is False
    for bad in (lambda: c < c, lambda: c <= c, lambda: c > 1, lambda: c >= c):
        with pytest.raises(TypeError):
            bad()
    with pytest.raises(TypeError, match="unhashable"):
        hash(c)
    with pytest.raises(TypeError, match="^argument 'other': "):
        c.equal_contents(3)


def test_text(world):
    _, v = world
    x, y = v["x"], v["y"]
    c = PyConstraint(2 * x + 1, 3, PyComparator.Le, name="ignored")
    assert str(c) == repr(c) == "2 x <= 2"
    assert str(PyConstraint(x, y, PyComparator.Eq)) == "x - y == 0"
    assert str(PyConstraint(x, -0.0, PyComparator.Ge)) == "x >= 0"
    assert str(PyConstraint(x, 1.5, PyComparator.Ge)) == "x >= 1.5"
