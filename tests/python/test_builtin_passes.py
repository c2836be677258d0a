# The Python classes of the built-in passes: one shared behaviour (name, requirements, run on a
# copy or under the read lock, backwards on a copy), each class on a small model.
import pytest

import _qm
from _qm import (PyActionType, PyAnalysisCache, PyBounds, PyModel, PyModelSpecs, PySense,
                 PySolution, PyVariable, PyVtype)


@pytest.fixture
def model(pass_model):
    return pass_model


TRANSFORMATIONS = [
    (lambda: _qm.PyGeToLeConstraintsPass(), "ge-to-le-constraints", ["specs"]),
    (lambda: _qm.PyChangeSensePass(PySense.Min), "change-sense", ["specs"]),
]
ANALYSES = [
    (lambda: _qm.PySpecsAnalysis(), "specs"),
    (lambda: _qm.PyCheckModelSpecsAnalysis(PyModelSpecs(None, None, None, None, None, None)),
     "check-specs"),
    (lambda: _qm.PyMaxBiasAnalysis(), "max-bias"),
    (lambda: _qm.PyMinValueForConstraintsAnalysis(), "min-value-for-constraint"),
]


@pytest.mark.parametrize("make, name, invalidates", TRANSFORMATIONS)
def test_transformation_classes(model, env, make, name, invalidates):
    p = make()
    assert p.name == name and p.requires == [] and p.invalidates == invalidates
    before = str(model)
    cache = PyAnalysisCache()
    out = p.run(model, cache)
    assert str(model) == before
    assert out.action == PyActionType.DidTransform and out.analysis is None
    assert out.model.environment.id != env.id
    assert out.model._metadata.to_dict() == {} if hasattr(out.model._metadata, "to_dict") else True
    # Running again on the result changes nothing, but still gives a new model.
    again = p.run(out.model, cache)
    assert again.action == PyActionType.DidNothing
    assert again.model.environment.id != out.model.environment.id


def test_ge_to_le(model):
    out = _qm.PyGeToLeConstraintsPass().run(model, PyAnalysisCache())
    assert str(out.model.constraints["ge"]) == "-x - y <= -1"
    assert str(out.model.constraints["le"]) == str(model.constraints["le"])
    with pytest.raises(_qm.PyDifferentEnvsError):
        out.model.objective + model.objective


def test_change_sense_backwards(model):
    p = _qm.PyChangeSensePass(PySense.Min)
    out = p.run(model, PyAnalysisCache())
    assert out.model.sense == PySense.Min
    sol = PySolution.from_dict({"x": 1, "y": 2}, None, out.model, None, None, None, None)
    back = p.backwards(sol, PyAnalysisCache())
    assert back is not sol
    assert back.obj_values == [5.0] and sol.obj_values == [-5.0]


@pytest.mark.parametrize("make, name", ANALYSES)
def test_analysis_classes(model, make, name):
    p = make()
    assert p.name == name and p.requires == [] and not hasattr(p, "invalidates")
    assert not hasattr(p, "backwards")
    cache = PyAnalysisCache()
    p.run(model, cache)
    assert cache[name] is None  # the given cache is never written


def test_analysis_values(model):
    cache = PyAnalysisCache()
    assert _qm.PyMaxBiasAnalysis().run(model, cache).val == 2.0
    mins = _qm.PyMinValueForConstraintsAnalysis().run(model, cache)
    assert type(mins).__name__ == "MinConstraintValues" and set(mins.vals) == {"ge", "le"}
    specs = _qm.PySpecsAnalysis().run(model, cache)
    assert type(specs) is PyModelSpecs and specs.max_num_variables == 2
    assert _qm.PyCheckModelSpecsAnalysis(specs).run(model, cache) is None
    # The result classes and PyActionType carry an empty docstring and no text signature.
    for cls in [type(_qm.PyMaxBiasAnalysis().run(model, cache)), type(mins), PyActionType]:
        assert cls.__doc__ == "" and cls.__text_signature__ is None
    narrow = PyModelSpecs(None, None, None, 0, None, None)
    with pytest.raises(_qm.PyAnalysisPassError, match="check-specs"):
        _qm.PyCheckModelSpecsAnalysis(narrow).run(model, cache)


def test_argument_errors(model):
    cache = PyAnalysisCache()
    p = _qm.PyGeToLeConstraintsPass()
    with pytest.raises(TypeError, match="argument 'model'"):
        p.run(cache, cache)
    with pytest.raises(TypeError, match="argument 'cache'"):
        p.run(model, {})
    with pytest.raises(TypeError, match="argument 'solution'"):
        p.backwards(model, cache)
    with pytest.raises(TypeError, match="argument 'sense'"):
        _qm.PyChangeSensePass(0)
    with pytest.raises(TypeError, match="argument 'specs'"):
        _qm.PyCheckModelSpecsAnalysis(None)
    with pytest.raises(TypeError, match="argument 'passes'"):
        _qm.PyPassManager([_qm.PyMaxBiasAnalysis()])
    with pytest.raises(TypeError):
        _qm.PyPipeline([_qm.PyGeToLeConstraintsPass()])


def test_integer_to_binary_round_trip(model):
    p = _qm.PyIntegerToBinaryPass()
    assert p.name == "integer-to-binary" and p.invalidates == ["specs"]
    out = p.run(model, PyAnalysisCache())
    assert out.action == PyActionType.DidTransform
    info = out.analysis
    assert type(info).__name__ == "IntegerToBinaryInfo"
    assert set(info.varmap) == {"y"} and info.offsetmap == {"y": 0}
    assert sorted(info.varmap["y"].values()) == [1, 2]
    # Without its value in the cache, backwards decodes nothing.
    names = [v.name for v in out.model.variables()]
    assert "y" not in names
    sol = PySolution.from_dict({n: 1 for n in names}, None, out.model, None, None, None, None)
    back = p.backwards(sol, PyAnalysisCache())
    assert back.variable_names == sol.variable_names


def test_binary_spin(model):
    p = _qm.PyBinarySpinPass(PyVtype.Spin, "s")
    assert p.name == "binary-spin" and p.invalidates == []
    out = p.run(model, PyAnalysisCache())
    info = out.analysis
    assert type(info).__name__ == "PyBinarySpinInfo"
    assert info.old_vtype == PyVtype.Binary and info.new_vtype == PyVtype.Spin
    assert list(info.map) == ["x"]
    with pytest.raises(TypeError, match="argument 'vtype'"):
        _qm.PyBinarySpinPass(0, None)
    with pytest.raises(TypeError, match="argument 'prefix'"):
        _qm.PyBinarySpinPass(PyVtype.Spin, 1)


def test_le_to_eq(model):
    p = _qm.PyLeToEqConstraintsPass()
    assert p.name == "le-to-eq-constraints" and p.requires == ["min-value-for-constraint"]
    assert p.invalidates == ["specs", "min-value-for-constraint"]
    # Its required value is missing from an empty cache.
    with pytest.raises(_qm.PyQuarnModelError, match="required cache"):
        p.run(model, PyAnalysisCache())


@pytest.mark.parametrize("rhs, text", [(float("inf"), "inf"), (float("-inf"), "-inf"),
                                       (float("nan"), "NaN")])
@pytest.mark.parametrize("comparator", ["<=", ">="])
def test_pipeline_names_a_row_without_finite_rhs(rhs, text, comparator):
    # The row's own pass error, naming the row, rather than a failure to make its slack; a >= row
    # reaches the pass as its negation, with the same right-hand side.
    m = PyModel("m", PySense.Min, None)
    x, y = m.add_variable("x"), m.add_variable("y")
    m.objective = x + y
    m.add_constraint(x + y <= rhs if comparator == "<=" else x + y >= -rhs, "cap")
    manager = _qm.PyPassManager([_qm.PyToUnconstrainedBinaryPipeline.create(2.0)])
    with pytest.raises(_qm.PyTransformationPassError) as info:
        manager.run(m)
    assert str(info.value) == ("error in Transformation pass 'le-to-eq-constraints': cannot give "
                               f"constraint 'cap' an Integer slack: its right-hand side {text} "
                               "is not finite.")


INF, NAN = float("inf"), float("nan")


def substituted_row(m, x, y):
    # A substitution leaves its constant on the row's left side.
    m.add_constraint(x + y == 1, "row")
    m.substitute(x, m.add_variable("z") + INF)


# Rows over x and y whose penalty would be inf or NaN, and the value the refusal names.
NOT_FINITE_ROWS = [
    pytest.param(lambda m, x, y: m.add_constraint(x + y == INF, "row"), "right-hand side inf",
                 id="rhs-inf"),
    pytest.param(lambda m, x, y: m.add_constraint(x + y == -INF, "row"), "right-hand side -inf",
                 id="rhs-minus-inf"),
    pytest.param(lambda m, x, y: m.add_constraint(x + y == NAN, "row"), "right-hand side NaN",
                 id="rhs-nan"),
    # The constant moves to the right as the row is built, leaving inf - inf on the left.
    pytest.param(lambda m, x, y: m.add_constraint(x + y + INF == 1, "row"), "offset NaN",
                 id="constant-inf"),
    # inf * x also holds the NaN of inf * 0 in its offset: the coefficient is named first.
    pytest.param(lambda m, x, y: m.add_constraint(INF * x + y == 1, "row"), "coefficient inf",
                 id="coefficient-inf"),
    pytest.param(lambda m, x, y: m.add_constraint(NAN * x + y == 1, "row"), "coefficient NaN",
                 id="coefficient-nan"),
    pytest.param(substituted_row, "offset inf", id="offset-inf"),
]


class MaxBias(_qm.PyAnalysisPass):
    """The built-in max-bias analysis run by a manager, for a cache that holds its value."""
    name = "max-bias"

    def run(self, model, cache):
        pass

    def _run(self, model, cache):
        return _qm.PyMaxBiasAnalysis().run(model, cache)


@pytest.mark.parametrize("add_row, value", NOT_FINITE_ROWS)
def test_penalty_refuses_rows_that_are_not_finite(add_row, value):
    # The row's own pass error, naming it, where its penalty would be inf or NaN; the model given
    # stays as it was.
    m = PyModel("m", PySense.Min, None)
    x, y = m.add_variable("x"), m.add_variable("y")
    m.objective = x + y
    m.add_constraint(y == 1, "fine")
    add_row(m, x, y)
    before = str(m)
    message = ("error in Transformation pass 'equality-constraints-to-quadratic-penalty': cannot "
               f"turn constraint 'row' into a penalty: its {value} is not finite.")
    manager = _qm.PyPassManager([_qm.PyToUnconstrainedBinaryPipeline.create(2.0)])
    with pytest.raises(_qm.PyTransformationPassError) as info:
        manager.run(m)
    assert str(info.value) == message
    cache = _qm.PyPassManager([MaxBias()]).run(m).cache
    with pytest.raises(_qm.PyTransformationPassError) as info:
        _qm.PyEqualityConstraintsToQuadraticPenaltyPass(2.0).run(m, cache)
    assert str(info.value) == message
    assert str(m) == before


def test_penalty(model):
    p = _qm.PyEqualityConstraintsToQuadraticPenaltyPass(2.0)
    assert p.name == "equality-constraints-to-quadratic-penalty" and p.requires == ["max-bias"]
    for value in [0.0, -1.0, float("inf"), float("nan")]:
        _qm.PyEqualityConstraintsToQuadraticPenaltyPass(value)
    with pytest.raises(TypeError, match="argument 'penalty_scaling'"):
        _qm.PyEqualityConstraintsToQuadraticPenaltyPass("x")
    with pytest.raises(_qm.PyQuarnModelError, match="'max-bias' missing"):
        p.run(model, PyAnalysisCache())
    sol = PySolution.from_dict({"x": 1, "y": 2}, None, model, None, None, None, None)
    back = p.backwards(sol, PyAnalysisCache())
    assert back is not sol and back.variable_names == ["x", "y"]
