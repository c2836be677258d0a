# PyModel: construction, properties, live views, mutators, queries and deep copies.
import re

import pytest

from _qm import (
    PyBounds,
    PyComparator,
    PyConstraint,
    PyConstraintCollection,
    PyCtype,
    PyDifferentEnvsError,
    PyDuplicateConstraintNameError,
    PyEnvironment,
    PyExpression,
    PyIllegalConstraintNameError,
    PyInternalPanicError,
    PyModel,
    PyModelMetadata,
    PyQuarnModelError,
    PySense,
    PyUnbounded,
    PyUnsupportedOperationError,
    PyVariable,
    PyVariableCreationError,
    PyVariableExistsError,
    PyVariableNamesError,
    PyVariableNotExistingError,
    PyVtype,
    quicksum,
)

B, IB, S, I, R = PyVtype.Binary, PyVtype.InvertedBinary, PyVtype.Spin, PyVtype.Integer, PyVtype.Real


def exact(text):
    return "^" + re.escape(text) + "$"


@pytest.fixture
def model(env):
    return PyModel("m", PySense.Min, env)


def terms(expression):
    return sorted((str(v.name), c) for v, c in expression.linear_items())


def keys(m):
    return [k for k, _ in m.constraints.items()]


# --- construction and properties ---


def test_environment_resolution(env):
    a, b = PyModel(None, PySense.Min, None), PyModel(None, PySense.Min, None)
    assert a.environment != b.environment  # each made a new one: different ids
    assert a.name == "unnamed" and a.sense == PySense.Min
    with env:
        assert PyModel("x", PySense.Max, None).environment == env
        other = PyEnvironment()
        assert PyModel("x", PySense.Max, other).environment == other
    assert PyModel("x", PySense.Max, env).environment == env


@pytest.mark.parametrize("args, kwargs, name", [
    (("m", 0, None), {}, "sense"),
    (("m", "Min", None), {}, "sense"),
    ((1, PySense.Min, None), {}, "name"),
    (("m", PySense.Min, 5), {}, "env"),
])
def test_construction_argument_errors(args, kwargs, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        PyModel(*args, **kwargs)


def test_all_arguments_required():
    with pytest.raises(TypeError):
        PyModel("m", PySense.Min)
    assert PyModel(name="", sense=PySense.Max, env=None).name == ""


def test_counts_ignore_the_environment_and_inverses(model, env):
    x, y = PyVariable("x", B, env=env), PyVariable("y", B, env=env)
    assert (model.num_variables, model.num_constraints) == (0, 0)
    model.objective = ~x + 0
    assert model.num_variables == 0
    model.objective = x + ~x
    assert model.num_variables == 1
    model.add_constraint(x + y <= 1)
    assert (model.num_variables, model.num_constraints) == (2, 1)


def test_sense_and_name(model):
    model.sense = PySense.Max
    first, second = model.sense, model.sense
    assert first == PySense.Max and first is not second
    model.set_sense(PySense.Min)
    assert model.sense == PySense.Min
    with pytest.raises(TypeError, match="argument 'sense'"):
        model.set_sense(1)
    with pytest.raises(TypeError, match="argument 'sense'"):
        model.sense = "Max"
    name = model.name
    model.name = "other"
    assert name == "m" and model.name == "other"
    with pytest.raises(TypeError, match="argument 'name'"):
        model.name = 3


@pytest.mark.parametrize("attribute", ["name", "sense", "objective", "constraints", "_metadata"])
def test_delete_settable_property(model, attribute):
    before = str(getattr(model, attribute))
    with pytest.raises(AttributeError, match="can't delete attribute"):
        delattr(model, attribute)
    assert str(getattr(model, attribute)) == before


@pytest.mark.parametrize("attribute", ["environment", "num_variables", "num_constraints"])
def test_read_only_properties(model, attribute):
    with pytest.raises(AttributeError):
        setattr(model, attribute, 1)
    with pytest.raises(AttributeError):
        delattr(model, attribute)


@pytest.mark.parametrize("attribute, value, name", [
    ("objective", 1, "obj"), ("constraints", [], "coll"), ("_metadata", {}, "metadata"),
])
def test_setter_argument_errors(model, attribute, value, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        setattr(model, attribute, value)


def test_not_subclassable_and_identity_equality(model):
    with pytest.raises(TypeError):
        type("Derived", (PyModel,), {})
    assert model == model and model != PyModel("m", PySense.Min, model.environment)
    assert hash(model) == hash(model)  # usable as a key


# --- live views ---


def test_objective_view_is_live(model, env):
    x, y = PyVariable("x", R, env=env), PyVariable("y", R, env=env)
    view = model.objective
    model.objective = 2 * x
    assert terms(view) == [("x", 2.0)]
    e = 3 * y
    model.objective = e
    e += x
    assert terms(model.objective) == [("y", 3.0)]  # a copy was stored
    view = model.objective
    view += x
    assert terms(model.objective) == [("x", 1.0), ("y", 3.0)]


def test_in_place_on_the_property_adds_once(model, env):
    x = PyVariable("x", R, env=env)
    for _ in range(3):
        model.objective += x
    model.objective -= 0.5 * x
    assert terms(model.objective) == [("x", 2.5)]
    model.objective *= 2
    assert terms(model.objective) == [("x", 5.0)]


def test_own_views_assigned_back_change_nothing(model, env):
    x = PyVariable("x", R, env=env)
    model.objective = x + 1
    model.add_constraint(x <= 1, "a")
    obj_before, coll_before = str(model.objective), str(model.constraints)
    model.objective = model.objective
    model.constraints = model.constraints
    assert str(model.objective) == obj_before and str(model.constraints) == coll_before


def test_views_keep_the_model_alive(env):
    x = PyVariable("x", R, env=env)
    m = PyModel("m", PySense.Min, env)
    m.objective = x + 0
    view, coll = m.objective, m.constraints
    del m
    view += x
    coll += x <= 3
    assert terms(view) == [("x", 2.0)] and len(coll) == 1


def test_another_models_views_are_copied(model, env):
    x = PyVariable("x", R, env=env)
    other = PyModel("o", PySense.Min, env)
    other.objective = x + 0
    other.add_constraint(x <= 1)
    model.objective = other.objective
    model.constraints = other.constraints
    other.objective += x
    other.add_constraint(x >= 0)
    assert terms(model.objective) == [("x", 1.0)] and keys(model) == ["c0"]


def test_constraints_view_mutators(model, env):
    x = PyVariable("x", R, env=env)
    view = model.constraints
    model.constraints += x <= 1
    view.add_constraint(x >= 0, "low")
    view += (x <= 5, "high")
    assert keys(model) == ["c0", "low", "high"] and model.num_constraints == 3
    model.constraints["low"] = x >= -1
    assert model.constraints["low"].rhs == -1.0
    model.constraints.remove("c0")
    assert keys(model) == ["low", "high"] and len(view) == 2


def test_constraints_setter_copies(model, env):
    x = PyVariable("x", R, env=env)
    coll = PyConstraintCollection()
    coll.add_constraint(x <= 1, None)
    model.constraints = coll
    coll.add_constraint(x <= 2, None)
    assert keys(model) == ["c0"]
    model.constraints = PyConstraintCollection()
    assert model.num_constraints == 0


def test_other_environment_refused_everywhere(model, env):
    x = PyVariable("x", R, env=env)
    z = PyVariable("z", R, env=PyEnvironment())
    model.objective = x + 1
    model.add_constraint(x <= 1, "a")
    foreign = PyConstraintCollection()
    foreign.add_constraint(z <= 1, None)
    attempts = [
        lambda: setattr(model, "objective", z + 1),
        lambda: setattr(model, "constraints", foreign),
        lambda: model.set_objective(z + 1),
        lambda: model.add_objective(z + 1),
        lambda: model.add_constraint(z <= 1),
        lambda: model.constraints.add_constraint(z <= 1, None),
        lambda: model.constraints.__iadd__(z <= 1),
        lambda: model.constraints.__setitem__("a", z <= 2),
    ]
    for attempt in attempts:
        with pytest.raises(PyDifferentEnvsError, match=exact("different environments encountered")):
            attempt()
    assert str(model.objective) == "x + 1" and keys(model) == ["a"]
    assert model.constraints["a"].rhs == 1.0


# --- text ---


def test_text_forms(env):
    m = PyModel("demo", PySense.Max, env)
    x, y = PyVariable("x", B, env=env), PyVariable("y", B, env=env)
    m.objective = 3 * x + 2 * y
    m.add_constraint(x + y <= 1)
    assert repr(m) == "Model(name=demo, sense=Maximize, objective=3 x + 2 y, constraints={c0: x + y <= 1})"
    assert str(m).splitlines()[:4] == ["Model: demo", "Maximize", "  3 * x + 2 * y", "Subject To"]


@pytest.mark.parametrize("count", [10, 30_000])
def test_long_listing_same_for_ascii_and_other_names(count):
    """A listing of several MB grows its text many times and leaves the module as one long str;
    constraint names of the same byte length in ASCII and not give the same text."""
    def listing(mark):
        env = PyEnvironment()
        xs = [PyVariable(f"x{i}", (B, I, R)[i % 3], env=env) for i in range(count)]
        m = PyModel("long", PySense.Min, env)
        m.objective = quicksum((1.5 + i % 4) * xs[i] * xs[i + 1] for i in range(count - 1))
        for k in range(0, count - 3, 3):
            m.add_constraint(xs[k] + 2 * xs[k + 1] - xs[k + 2] <= k, f"c{mark}{k}")
        return str(m)

    ascii_text, other_text = listing("vv"), listing("\u00e9")  # "é" is two bytes, as "vv" is
    assert other_text == ascii_text.replace("vv", "\u00e9")
    lines = ascii_text.splitlines()
    assert lines[:2] == ["Model: long", "Minimize"] and max(map(len, lines)) <= 80
    assert [line for line in lines if not line.startswith(" ")][-4:] == ["Bounds", "Binary", "Integer", "Real"]


# --- mutators ---


def test_add_variable_defaults(model, env):
    x = model.add_variable("x")
    assert (x.name, x.vtype, x.bounds) == ("x", B, PyBounds.binary())
    assert env.get_variable("x").is_equal(x) and model.num_variables == 0
    assert model.get_variable("x").is_equal(x)
    with pytest.raises(PyVariableExistsError, match=exact("variable exists: x")):
        model.add_variable("x")
    assert model.add_variable("s", S).bounds == PyBounds.spin()


def test_add_variable_goes_to_the_models_environment(model, env):
    other = PyEnvironment()
    with other:
        model.add_variable("x", R)
    assert env.num_variables == 1 and other.num_variables == 0


@pytest.mark.parametrize("vtype, lower, upper, bounds", [
    (I, None, None, (0, PyUnbounded)),
    (R, None, PyUnbounded, (0, PyUnbounded)),
    (R, 5, 1, (5, 1)),  # the sides are not compared
    (I, -3, None, (-3, PyUnbounded)),
    (R, -1.5, 2.5, (-1.5, 2.5)),
])
def test_add_variable_bounds(model, vtype, lower, upper, bounds):
    v = model.add_variable("v", vtype, lower, upper)
    assert v.vtype == vtype and v.bounds == PyBounds(*bounds)


@pytest.mark.parametrize("vtype, lower, upper, message", [
    (I, -3, 2.5, "invalid bounds: Invalid upper bound for integer variable."),
    (I, 1.5, None, "invalid bounds: Invalid lower bound for integer variable."),
    (I, 0.5, 2.5, "invalid bounds: Invalid lower and upper bound for integer variable."),
    (B, 0, None, "invalid bounds: cannot set bounds for vtype Binary"),
    (S, None, 1, "invalid bounds: cannot set bounds for vtype Spin"),
])
def test_add_variable_bound_errors(model, env, vtype, lower, upper, message):
    with pytest.raises(PyVariableCreationError, match=exact(message)):
        model.add_variable("v", vtype, lower=lower, upper=upper)
    assert env.num_variables == 0


def test_add_variable_errors(model, env):
    with pytest.raises(PyQuarnModelError, match=exact("Expected float, None, or 'Unbounded'")):
        model.add_variable("v", R, upper="high")
    with pytest.raises(PyUnsupportedOperationError):
        model.add_variable("v", IB)
    with pytest.raises(PyVariableNamesError):
        model.add_variable("1v")
    with pytest.raises(TypeError, match="argument 'name'"):
        model.add_variable(3)
    with pytest.raises(TypeError, match="argument 'vtype'"):
        model.add_variable("v", 0)
    assert env.num_variables == 0
    assert model.add_variable("v").id == 0  # no index was spent


def test_add_variable_with_fallback(model, env):
    first = model.add_variable_with_fallback("x")
    second = model.add_variable_with_fallback("x", R)
    assert first.name == "x" and second.name.startswith("x_") and second.vtype == R
    with pytest.raises(PyVariableExistsError, match=exact(f"variable exists: {second.name}")):
        model.add_variable_with_fallback("x")
    with pytest.raises(PyVariableNamesError):
        model.add_variable_with_fallback("bad name")
    assert env.num_variables == 2


def test_set_objective(model, env):
    x = PyVariable("x", R, env=env)
    e = 2 * x
    model.set_objective(e)
    e += x
    assert terms(model.objective) == [("x", 2.0)] and model.sense == PySense.Min
    model.set_objective(x + 1, PySense.Max)
    assert str(model.objective) == "x + 1" and model.sense == PySense.Max
    model.set_objective(model.objective, sense=None)
    assert str(model.objective) == "x + 1" and model.sense == PySense.Max
    with pytest.raises(TypeError, match="argument 'expression'"):
        model.set_objective(x)
    with pytest.raises(TypeError, match="argument 'sense'"):
        model.set_objective(x + 1, 1)


def test_add_objective(model, env):
    x = PyVariable("x", R, env=env)
    model.add_objective(x + 1)
    model.add_objective(model.objective)  # its own view doubles it
    assert str(model.objective) == "2 x + 2"


def test_add_constraint_keys(model, env):
    x = PyVariable("x", R, env=env)
    c, d = x <= 1, x >= 0
    names = (c.name, d.name)
    model.add_constraint(c)
    model.add_constraint(d, None)
    assert keys(model) == ["c0", "c1"] and (c.name, d.name) == names
    model.add_constraint(x <= 4, name="cap")
    with pytest.raises(PyDuplicateConstraintNameError, match=exact("duplicate constraint name: cap")):
        model.add_constraint(x <= 5, "cap")
    with pytest.raises(PyIllegalConstraintNameError):
        model.add_constraint(x <= 5, "1st")
    with pytest.raises(TypeError, match="argument 'constraint'"):
        model.add_constraint(x)
    assert keys(model) == ["c0", "c1", "cap"]


def test_generated_key_skips_a_taken_key(model, env):
    x = PyVariable("x", R, env=env)
    model.add_constraint(x <= 1, "c1")
    model.add_constraint(x <= 2)  # "c1" is taken: the next free generated key
    assert keys(model) == ["c1", "c2"]


# --- substitute ---


def test_substitute_by_variable_removes_the_target(model, env):
    x, y = PyVariable("x", R, env=env), PyVariable("y", R, env=env)
    model.objective = 2 * x + y
    model.add_constraint(x <= 5, "c")
    model.substitute(x, y)
    assert terms(model.objective) == [("y", 3.0)]
    assert str(model.constraints["c"]) == "y <= 5"
    with pytest.raises(PyVariableNotExistingError):
        env.get_variable("x")
    with pytest.raises(PyVariableNotExistingError):
        x.name


def test_substitute_keeps_a_target_still_in_use(model, env):
    x = PyVariable("x", R, env=env)
    model.objective = x + 0
    model.substitute(x, x + 1)
    assert str(model.objective) == "x + 1" and x.name == "x"


def test_substitute_moves_constants_to_the_left(model, env):
    x, y = PyVariable("x", R, env=env), PyVariable("y", R, env=env)
    model.add_constraint(x <= 5, "c")
    model.substitute(x, y + 2)
    c = model.constraints["c"]
    assert str(c.lhs) == "y + 2" and c.rhs == 5.0


def test_substitute_unused_variable(model, env):
    x, y = PyVariable("x", R, env=env), PyVariable("y", R, env=env)
    model.objective = y + 0
    model.substitute(x, y)
    assert str(model.objective) == "y" and env.num_variables == 1


def test_substitute_with_the_own_view(model, env):
    x, y = PyVariable("x", R, env=env), PyVariable("y", R, env=env)
    model.objective = x + y
    model.substitute(x, model.objective)
    assert terms(model.objective) == [("x", 1.0), ("y", 2.0)]


def test_failed_substitutions_change_nothing(model, env):
    x, y, z = (PyVariable(n, R, env=env) for n in "xyz")
    model.objective = x + 0
    model.add_constraint(x * z <= 1, "c")
    # Another model on the environment removes z, which this model's constraint still holds.
    PyModel("o", PySense.Min, env).substitute(z, y)
    with pytest.raises(PyVariableNotExistingError):
        model.substitute(x, y)
    assert str(model.objective) == "x" and x.name == "x"
    # A replacement variable that no longer exists fails before the model is touched.
    with pytest.raises(PyVariableNotExistingError):
        model.substitute(y, z)
    foreign = PyVariable("f", R, env=PyEnvironment())
    with pytest.raises(PyDifferentEnvsError):
        model.substitute(x, foreign)
    with pytest.raises(TypeError, match="argument 'replacement'"):
        model.substitute(x, 1)
    assert str(model.objective) == "x" and x.name == "x"


# --- queries ---


def test_specs_and_satisfies(model, env):
    x, y = PyVariable("x", B, env=env), PyVariable("y", B, env=env)
    specs = model.get_specs()
    assert (specs.constraints, specs.max_constraint_degree, specs.max_degree) == ([], 0, 0)
    model.objective = 2 * x * y
    model.add_constraint(x + y <= 1)
    specs = model.get_specs()
    assert (specs.max_degree, specs.max_constraint_degree, specs.max_num_variables) == (2, 1, 2)
    assert specs.constraints == [PyCtype.LessEqual] and specs.vtypes == [B]
    assert specs.sense == PySense.Min
    from _qm import PyModelSpecs
    assert model.satisfies(specs)
    assert model.satisfies(PyModelSpecs(None, None, None, None, None, None))
    assert model.satisfies(PyModelSpecs(None, None, [PyCtype.Inequality], None, None, None))
    assert not model.satisfies(PyModelSpecs(PySense.Max, None, None, None, None, None))
    assert not model.satisfies(PyModelSpecs(None, None, None, 1, None, None))
    model.add_constraint(x + y == 1)
    assert not model.satisfies(PyModelSpecs(None, None, [PyCtype.Inequality], None, None, None))
    with pytest.raises(TypeError, match="argument 'specs'"):
        model.satisfies(None)


def test_vtypes_and_variables(model, env):
    assert model.vtypes() == [] and model.variables() == []
    x, s, n = PyVariable("x", B, env=env), PyVariable("s", S, env=env), PyVariable("n", I, env=env)
    unused = PyVariable("u", R, env=env)
    model.objective = s + x + ~x
    model.add_constraint(n + x <= 3)
    assert model.vtypes() == [B, S, I]
    names = [v.name for v in model.variables()]
    assert names == ["x", "s", "n"]
    assert model.get_variable("u").is_equal(unused) and model.get_variable("~x").vtype == IB
    with pytest.raises(PyVariableNotExistingError, match=exact("variable does not exist: nope")):
        model.get_variable("nope")
    with pytest.raises(TypeError, match="argument 'name'"):
        model.get_variable(1)


def test_queries_on_removed_variables_are_internal_failures(model, env):
    x, y = PyVariable("x", R, env=env), PyVariable("y", R, env=env)
    model.objective = x + 0
    PyModel("o", PySense.Min, env).substitute(x, y)
    with pytest.raises(PyInternalPanicError):
        model.num_variables


def test_equal_contents_and_deep_clone(model, env):
    x = PyVariable("x", R, env=env)
    model.objective = 2 * x + 1
    model.add_constraint(x <= 3, "cap")
    model._metadata["k"] = 1
    clone = model.deep_clone()
    assert clone.environment != model.environment and len(clone._metadata) == 0
    assert model.equal_contents(clone) and clone.equal_contents(model) and model.equal_contents(model)
    clone.name = "other"
    assert not model.equal_contents(clone)
    clone.name = "m"
    clone.objective += clone.get_variable("x")
    assert not model.equal_contents(clone)
    # The copy shares nothing: its variables live in its own environment.
    with pytest.raises(PyDifferentEnvsError):
        clone.objective + x
    model.objective += x
    assert str(clone.objective) == "3 x + 1" and str(model.objective) == "3 x + 1"
    with pytest.raises(TypeError, match="argument 'other'"):
        model.equal_contents(model.objective)


def test_nan_rhs_is_not_equal_to_itself(model, env):
    x = PyVariable("x", R, env=env)
    model.add_constraint(x <= float("nan"), "c")
    assert not model.equal_contents(model)
