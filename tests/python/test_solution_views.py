# The live views of a solution: PyResultView, PyResultIterator, PySampleView, PySampleIterator and
# PySamplesIterator, and expression evaluation on solutions and sample views.
import re

import numpy as np
import pytest

import _qm
from _qm import PyEnvironment, PyExpression, PySolution, PyVariable, PyVtype

B, S, I, R = PyVtype.Binary, PyVtype.Spin, PyVtype.Integer, PyVtype.Real


def raises(exc, text):
    return pytest.raises(exc, match="^" + re.escape(text) + "$")


def new(samples, counts=None, raw_energies=None, obj_values=None, feasible=None, constraints=None,
        variables_bounds=None, vtypes=None):
    return PySolution(samples, counts, raw_energies, obj_values, feasible, constraints, variables_bounds,
                      None, None, None, vtypes)


@pytest.fixture
def sol():
    """x Binary, s Spin, n Integer, r Real; three samples."""
    return new([{"x": 1, "s": -1, "n": 4, "r": 2.5},
                {"x": 0, "s": 1, "n": -3, "r": 3.0},
                {"x": 1, "s": 1, "n": 0, "r": -0.5}],
               counts=[2, 1, 5], vtypes=[B, S, I, R])


class Holder:
    def __init__(self, v):
        self._v = v


def test_view_classes_are_no_module_attributes(sol):
    objects = [sol[0], iter(sol), sol[0].sample, iter(sol[0].sample), sol.samples]
    names = ["PyResultView", "PyResultIterator", "PySampleView", "PySampleIterator", "PySamplesIterator"]
    for obj, name in zip(objects, names):
        assert type(obj).__name__ == name
        assert not hasattr(_qm, name)
        with pytest.raises(TypeError):
            type(obj)()
        with pytest.raises(TypeError):
            type("Derived", (type(obj),), {})


# --- PySampleView ---


def test_sample_view_getitem_keys(sol):
    env = PyEnvironment()
    x = PyVariable("x", B, env=env)
    view = sol[0].sample
    for key in [0, "x", x, Holder(x), np.int64(0)]:
        value = view[key]
        assert value == 1 and type(value) is int
    assert view[True] == -1
    assert view[3] == 2.5 and type(view[3]) is float
    assert view["n"] == 4 and type(view["n"]) is int


@pytest.mark.parametrize("key, exc, text", [
    (4, IndexError, "index out of bounds: 4, sample length is 4"),
    ("y", _qm.PyVariableNotExistingError, "variable does not exist: y"),
    (-1, AttributeError, None),
    (1.5, AttributeError, None),
    (2**64, AttributeError, None),
    (Holder(3), TypeError, None),
])
def test_sample_view_getitem_errors(sol, key, exc, text):
    with pytest.raises(exc, match=None if text is None else "^" + re.escape(text) + "$"):
        sol[0].sample[key]


def test_sample_view_text_dict_len_iteration(sol):
    view = sol[0].sample
    assert str(view) == "[1, -1, 4, 2.5]"
    assert str(sol[1].sample) == "[0, 1, -3, 3.0]"
    d = view.to_dict()
    assert list(d.items()) == [("x", 1), ("s", -1), ("n", 4), ("r", 2.5)]
    assert [type(v) for v in d.values()] == [int, int, int, float]
    assert len(view) == 4
    it = iter(view)
    assert iter(it) is it
    assert [next(it), next(it)] == [1, -1]
    assert len(it) == 4
    assert list(it) == [4, 2.5]
    for _ in range(2):
        with pytest.raises(StopIteration):
            next(it)
    assert to_list(view) == [1, -1, 4, 2.5]


def to_list(view):
    return list(iter(view))


def test_sample_iterator_follows_the_columns(sol):
    it = iter(sol[0].sample)
    assert list(it) == [1, -1, 4, 2.5]  # position is now 5 (the ending call advanced it)
    sol.add_vars(["a", "b"], [[0, 0, 0], [1, 1, 1]], None)
    assert list(it) == [1]  # only b (position 5): a at 4 was passed over
    assert list(it) == []
    it = iter(sol[0].sample)
    next(it)
    sol.remove_vars(["s", "n", "r", "a", "b"])
    assert list(it) == []


def test_sample_view_without_columns(sol):
    view = sol[1].sample
    sol.remove_vars(["x", "s", "n", "r"])
    assert len(view) == 0 and str(view) == "[]" and view.to_dict() == {} and list(view) == []
    with raises(IndexError, "index out of bounds: 1, number of samples is 0"):
        view[0]
    with raises(IndexError, "index out of bounds: 1, is 0"):
        view["x"]


# --- PyResultView and PyResultIterator ---


def test_result_view_properties():
    sol = new([{"x": 1}, {"x": 0}], counts=[3, 4], raw_energies=[1.5, 2.5], obj_values=[-1.0, 2.0],
              feasible=[True, False], constraints=[{"c": True, "d": False}, {"c": False, "d": True}],
              variables_bounds={"x": [True, False]}, vtypes=[B])
    row = sol[1]
    assert (row.counts, row.obj_value, row.raw_energy, row.feasible) == (4, 2.0, 2.5, False)
    assert type(row.counts) is int and type(row.feasible) is bool
    assert row.constraints == {"c": False, "d": True}
    assert row.variable_bounds == {"x": False}
    assert str(row) == str(row.sample) == "[0]"
    assert row.sample is not row.sample and row.sample[0] == 0


def test_result_view_absent_parts(sol):
    row = sol[2]
    assert (row.obj_value, row.raw_energy, row.feasible, row.constraints, row.variable_bounds) == (None,) * 5
    assert row.counts == 5


def test_result_view_is_live(sol):
    row = sol[1]
    sol.obj_values = np.array([1.0, 2.0, 3.0])
    assert row.obj_value == 2.0
    sol.remove_var("r")
    assert str(row) == "[0, 1, -3]"


def test_result_iterator(sol):
    it = iter(sol)
    assert iter(it) is it
    assert [str(r) for r in it] == ["[1, -1, 4, 2.5]", "[0, 1, -3, 3.0]", "[1, 1, 0, -0.5]"]
    for _ in range(2):
        with pytest.raises(StopIteration):
            next(it)
    assert [r.counts for r in sol.results] == [2, 1, 5]


def test_result_iterator_follows_the_samples(sol):
    it = iter(sol)
    next(it)
    sol.remove_vars(["x", "s", "n", "r"])
    with pytest.raises(StopIteration):
        next(it)  # index 1 tried, now 2
    sol.add_var("x", [1, 0, 1], None)
    assert [r.counts for r in it] == [5]


def test_counts_without_columns_give_no_rows():
    sol = new([], counts=[1, 2], vtypes=[B])
    assert list(sol) == [] and list(sol.samples) == []


# --- PySamplesIterator ---


def test_samples_iterator_indexing(sol):
    samples = sol.samples
    assert len(samples) == 3
    assert str(samples[0]) == "[1, -1, 4, 2.5]"
    assert str(samples[True]) == "[0, 1, -3, 3.0]"
    cell = samples[2, 1]
    assert cell == 1.0 and type(cell) is float
    assert samples[(0, 0)] == 1.0 and type(samples[0, 0]) is float


@pytest.mark.parametrize("index, exc, text", [
    (3, IndexError, "index '3' out of bounds for '3' num samples"),
    (2**100, IndexError, f"index '{2**100}' out of bounds for '3' num samples"),
    (-1, ValueError, "Expected a non-negative number, received: -1"),
    ((3, 0), IndexError, "index '(3, 0)' out of bounds for '(3, 4)' (num samples, sample len)"),
    ((0, 4), IndexError, "index '(0, 4)' out of bounds for '(3, 4)' (num samples, sample len)"),
    ((-2, -1), ValueError, "Expected a non-negative number, received: -2"),
    ((0, -1), ValueError, "Expected a non-negative number, received: -1"),
])
def test_samples_iterator_index_errors(sol, index, exc, text):
    with raises(exc, text):
        sol.samples[index]


@pytest.mark.parametrize("index, exc", [(1.5, TypeError), ("a", TypeError), (2**130, TypeError),
                                        ((1, 2, 3), ValueError), ((1, "a"), TypeError)])
def test_samples_iterator_index_conversion_errors(sol, index, exc):
    with pytest.raises(exc, match="argument 'index'|expected tuple"):
        sol.samples[index]


def test_samples_iterator_iteration_and_lists(sol):
    samples = sol.samples
    assert iter(samples) is samples
    next(samples), next(samples)
    assert len(samples) == 3
    assert samples.tolist() == [[1, -1, 4, 2.5], [0, 1, -3, 3.0], [1, 1, 0, -0.5]]
    assert [type(v) for v in samples.tolist()[0]] == [int, int, int, float]
    assert [str(v) for v in samples] == ["[1, 1, 0, -0.5]"]
    for _ in range(2):
        with pytest.raises(StopIteration):
            next(samples)


def test_samples_listing(sol):
    assert str(sol.samples) == ("{\n  [1, -1, 4, 2.5]: 2,\n  [0, 1, -3, 3.0]: 1,\n  [1, 1, 0, -0.5]: 5\n}")
    sol.remove_vars(["x", "s", "n", "r"])
    samples = sol.samples
    assert str(samples) == "{\n\n}"
    assert len(samples) == 0 and samples.tolist() == [] and list(samples) == []


# --- expressions on solutions ---


def test_expression_evaluate_on_solutions_and_views():
    env = PyEnvironment()
    x, y = PyVariable("x", B, env=env), PyVariable("y", R, env=env)
    e = 2 * x + 3 * y + 1
    sol = new([{"x": 1, "y": 0.5}, {"x": 0, "y": 2.0}], vtypes=[B, R])
    values = e.evaluate(sol)
    assert values.dtype == np.float64 and values.tolist() == [4.5, 7.0]
    assert e.evaluate_sample(sol[1].sample) == 7.0
    assert e.evaluate_sample(sol.samples[0]) == 4.5
    assert e.evaluate_sample({"x": 1, y: 0.5}) == 4.5
    assert e.evaluate(new([], vtypes=[B])).tolist() == []
    partial = new([{"x": 1}], vtypes=[B])
    with raises(_qm.PyEvaluationError, "error in evaluation: variable does not exist: y"):
        e.evaluate(partial)
    with raises(_qm.PyEvaluationError, "error in evaluation: variable does not exist: y"):
        e.evaluate_sample(partial[0].sample)
    with pytest.raises(TypeError, match="argument 'sample'"):
        e.evaluate_sample([1, 2])
    with pytest.raises(TypeError, match="argument 'sol'"):
        e.evaluate({"x": 1})


def outcome(f):
    try:
        return f()
    except Exception as e:  # noqa: BLE001 - the error itself is compared
        return type(e), str(e)


def test_expression_evaluate_equals_each_sample():
    # The solution's columns come in another order than the environment's variables; the values
    # make every sum depend on the order of its additions.
    env = PyEnvironment()
    x, y, z = PyVariable("x", B, env=env), PyVariable("y", R, env=env), PyVariable("z", I, env=env)
    sol = new([{"z": 3, "y": 0.1, "x": 1}, {"z": -2, "y": 1e16, "x": 0}, {"z": 0, "y": -0.7, "x": 1}],
              vtypes=[I, R, B])
    inverted = PyExpression(env) + ~x
    cases = [
        0.1 * y + 0.2 * y * y + 1e16 * x - 1e16 + 0.3 * z,
        3 * x * y * z + z * z - inverted + y * inverted,
        x * x * x + 2 * inverted * inverted * y - 0.1,
        PyExpression.const(2.5, env),
        PyExpression(env),
    ]
    for e in cases:
        assert e.evaluate(sol).tolist() == [e.evaluate_sample(r.sample) for r in sol]
    # Missing columns: the error the first sample meets, in the order of the terms (an inverted
    # binary reads its source's column); without samples nothing is read.
    only_y = new([{"y": 1.0}, {"y": 2.0}], vtypes=[R])
    for e in [inverted + y, 2 * y + z * x, y * z * x, y + x + z]:
        got = outcome(lambda: e.evaluate(only_y))
        assert isinstance(got, tuple) and got == outcome(lambda: e.evaluate_sample(only_y[0].sample))
        assert e.evaluate(new([], vtypes=[R])).tolist() == []
