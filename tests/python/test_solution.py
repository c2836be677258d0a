# PySolution and its constructors: the class constructor, from_dict, from_dicts, from_arrays,
# from_counts, from_random and from_many. A solution is read back through its repr (samples),
# variable_names, counts, raw_energies, sense and runtime.
import math
import re
import sys

import numpy as np
import pytest

import _qm
from _qm import PyEnvironment, PySense, PySolution, PyVariable, PyVtype

B, S, I, R, IB = PyVtype.Binary, PyVtype.Spin, PyVtype.Integer, PyVtype.Real, PyVtype.InvertedBinary
INF, NAN = math.inf, math.nan
U64_MAX = 2**64 - 1

_SAMPLES = re.compile(r"Solution\(samples=(\[.*?\]), obj_values=")


def rows(sol):
    """The samples as lists of Python numbers (int for Binary/Spin/Integer, float for Real)."""
    text = _SAMPLES.match(repr(sol)).group(1)
    text = text.replace("-inf.0", "-inf").replace("inf.0", "inf").replace("NaN.0", "nan")
    return eval(text, {"inf": INF, "nan": NAN})


def columns(sol):
    return {name: [row[j] for row in rows(sol)] for j, name in enumerate(sol.variable_names)}


def same(a, b):
    """Equal values and types; NaN equal to NaN; -0.0 apart from 0.0."""
    if isinstance(a, float) and isinstance(b, float):
        return (math.isnan(a) and math.isnan(b)) or (a == b and math.copysign(1, a) == math.copysign(1, b))
    return type(a) is type(b) and a == b


def shape(sol):
    return columns(sol), sol.counts.tolist(), sol.sense


def variables(env, *specs):
    return [PyVariable(name, vtype, env=env) for name, vtype in specs]


@pytest.fixture
def xs(env):
    """Binary x, Spin s, Integer n, Real r."""
    return variables(env, ("x", B), ("s", S), ("n", I), ("r", R))


def raises(exc, text=None):
    return pytest.raises(exc, match=None if text is None else "^" + re.escape(text) + "$")


# --- the class itself ---


def test_class_shape():
    assert PySolution.__text_signature__ == (
        "(samples, counts, raw_energies, obj_values, feasible, constraints, variables_bounds, "
        "timing, sense, env, vtypes)")
    for name, sig in [
        ("from_dict", "(data, env, model, timing, counts, sense, energy)"),
        ("from_dicts", "(data, env, model, timing, counts, sense, energies)"),
        ("from_arrays", "(data, variables, env, model, timing, counts, sense, energies)"),
        ("from_counts", "(data, env, model, timing, sense, bit_order, energies, var_order)"),
        ("from_random", "(n_samples, seed, env, model, sense)"),
        ("from_many", "(solutions, model)"),
    ]:
        assert isinstance(vars(PySolution)[name], staticmethod)
        assert getattr(PySolution, name).__text_signature__ == sig
    with pytest.raises(TypeError):
        type("Derived", (PySolution,), {})


def test_every_parameter_is_required():
    with pytest.raises(TypeError):
        PySolution([])
    with pytest.raises(TypeError):
        PySolution.from_dict({})
    with pytest.raises(TypeError):
        PySolution.from_random(1, None, None, None)


def new(samples, counts=None, raw_energies=None, obj_values=None, feasible=None, constraints=None,
        variables_bounds=None, timing=None, sense=None, env=None, vtypes=None):
    return PySolution(samples, counts, raw_energies, obj_values, feasible, constraints, variables_bounds,
                      timing, sense, env, vtypes)


# --- PySolution(...) ---


def test_new_without_samples_needs_nothing():
    sol = new([], counts=[1, 2], vtypes=[B])
    assert shape(sol) == ({}, [], PySense.Min)
    assert sol.runtime is None and sol.raw_energies is None and sol.obj_values is None


def test_new_columns_follow_the_environment(env):
    x, s = variables(env, ("x", B), ("s", S))
    with env:
        sol = new([{"s": -1, "x": 1}, {x: 0, s: 1}])
    assert shape(sol) == ({"x": [1, 0], "s": [-1, 1]}, [1, 1], PySense.Min)


def test_new_with_vtypes_follows_the_first_sample():
    sol = new([{"s": -1, "x": 1}, {"x": 0, "s": 1}], vtypes=[S, B], sense=PySense.Max)
    assert shape(sol) == ({"s": [-1, 1], "x": [1, 0]}, [1, 1], PySense.Max)


def test_new_with_vtypes_ignores_the_environment(env):
    variables(env, ("a", B), ("x", I))
    sol = new([{"x": 1.5}], vtypes=[R], env=env)
    assert columns(sol) == {"x": [1.5]}


def test_new_merges_equal_samples(env):
    variables(env, ("x", B))
    assert new([{"x": 1}, {"x": 1}], env=env).counts.tolist() == [2]
    sol = new([{"x": 1}, {"x": 1}], counts=[3, 4], raw_energies=[1.0, 2.0], env=env)
    assert sol.counts.tolist() == [7] and sol.raw_energies.tolist() == [1.0]


def test_new_inverted_binary_gets_no_column(env):
    x, = variables(env, ("x", B))
    nx = x.inv()
    sol = new([{"x": 1, nx: 0}], env=env)
    assert columns(sol) == {"x": [1]}


def test_new_flags(env):
    variables(env, ("x", B))
    sol = new([{"x": 0}, {"x": 1}], feasible=[True, np.bool_(False)], constraints=[{"c": True}, {"c": False}],
              variables_bounds={"x": [True, True]}, env=env)
    text = repr(sol)
    assert "constraints=[{c: True}, {c: False}]" in text
    assert "variable_bounds=[[True], [True]]" in text
    assert "feasible=[True, False]" in text


@pytest.mark.parametrize("kwargs, exc, text", [
    (dict(vtypes=[B]), ValueError, "The number of variables does not match the number of variable types."),
    (dict(counts=[1]), ValueError, "counts length does not match number of samples."),
    (dict(raw_energies=[1.0]), ValueError, "energies length does not match number of samples."),
    (dict(obj_values=[1.0, 2.0, 3.0]), ValueError, "obj_values length does not match number of samples."),
    (dict(constraints=[{"c": True}]), ValueError, "constraints length does not match number of samples."),
    (dict(variables_bounds={"x": [True, False], "y": [True]}), ValueError,
     "variables_bounds at index '1' length does not match number of samples."),
    (dict(feasible=[True]), _qm.PySampleIncorrectLengthError,
     "sample incorrect length: feasible has 1 entries for 2 samples"),
    (dict(constraints=[{"c": True}, {"d": True}]), _qm.PySampleIncorrectLengthError,
     "sample incorrect length: constraint 'c' has 1 entries for 2 samples"),
])
def test_new_refuses_lists_of_other_lengths(env, kwargs, exc, text):
    variables(env, ("x", B), ("y", B))
    with raises(exc, text):
        new([{"x": 0, "y": 0}, {"x": 1, "y": 1}], env=env, **kwargs)


def test_new_counts_are_checked_before_the_environment():
    with raises(ValueError, "counts length does not match number of samples."):
        new([{"x": 0}, {"x": 1}], counts=[1])


@pytest.mark.parametrize("samples, kwargs, exc, text", [
    ([{"x": 0}, {"x": 0, "y": 1}], {}, ValueError, "samples have different lengths."),
    ([{"x": 0, "z": 1}], {}, _qm.PyVariableNotExistingError, "variable does not exist: z"),
    ([{"x": 0}], {}, _qm.PySampleIncorrectLengthError, "sample incorrect length: variable 'y' has no value in sample 0"),
    ([{"x": 2.0, "y": 0}], {}, _qm.PySampleIncompatibleVtypeError, "sample contains incompatible variable assignments"),
    ([{"x": 0, "y": 0}, {"x": 0, "q": 0}], {"vtypes": [B, B]}, _qm.PyVariableNotExistingError,
     "variable does not exist: q"),
    ([{1: 0}], {}, TypeError, "argument 'samples': keys have to be 'str' or 'Variable'"),
    ([{"x": "a"}], {}, TypeError, None),
    ("ab", {}, TypeError, None),
])
def test_new_errors(env, samples, kwargs, exc, text):
    variables(env, ("x", B), ("y", B))
    with raises(exc, text):
        new(samples, env=env, **kwargs)


def test_new_without_any_environment():
    with raises(_qm.PyNoActiveEnvironmentFoundError, "no active environment found."):
        new([{"x": 0}])


def test_new_variable_given_twice_in_one_sample(env):
    x, y = variables(env, ("x", B), ("y", B))
    with raises(_qm.PySampleIncorrectLengthError, "sample incorrect length: variable 'x' is given twice in sample 0"):
        new([{"x": 0, x: 1}], env=env)


# --- the value range, shared by every constructor from Python values ---

VALUE_RANGE = [
    (B, 0.7, 0), (B, 1.99, 1), (B, -0.5, 0), (B, True, 1), (B, 1, 1), (B, 2.0, None), (B, -1.0, None), (B, NAN, None),
    (S, 1.5, 1), (S, -1.5, -1), (S, -1, -1), (S, 0.0, None), (S, 0.99, None), (S, 2.0, None), (S, -2.0, None),
    (S, NAN, None),
    (I, 2.9, 2), (I, -2.9, -2), (I, -0.5, 0), (I, -2.0**63, -2**63), (I, 2.0**63, None), (I, NAN, None), (I, INF, None),
    (R, NAN, NAN), (R, INF, INF), (R, -INF, -INF), (R, 1.25, 1.25), (R, -0.0, -0.0), (R, 3, 3.0),
]


def by_new(env, value):
    return new([{"v": value}], env=env)


def by_new_vtypes(env, value):
    return new([{"v": value}], vtypes=[env.get_variable("v").vtype])


def by_dict(env, value):
    return PySolution.from_dict({"v": value}, env, None, None, None, None, None)


def by_dicts(env, value):
    return PySolution.from_dicts([{"v": value}], env, None, None, None, None, None)


def by_arrays(env, value):
    return PySolution.from_arrays(np.array([[float(value)]]), None, env, None, None, None, None, None)


@pytest.mark.parametrize("build", [by_new, by_new_vtypes, by_dict, by_dicts, by_arrays])
@pytest.mark.parametrize("vtype, value, stored", VALUE_RANGE)
def test_value_range(env, build, vtype, value, stored):
    PyVariable("v", vtype, env=env)
    if stored is None:
        with raises(_qm.PySampleIncompatibleVtypeError, "sample contains incompatible variable assignments"):
            build(env, value)
    else:
        got = columns(build(env, value))["v"][0]
        assert same(got, stored), (got, stored)


# --- from_dict ---


def from_dict(data, env=None, model=None, timing=None, counts=None, sense=None, energy=None):
    return PySolution.from_dict(data, env, model, timing, counts, sense, energy)


def test_from_dict(env, xs):
    x, s, n, r = xs
    sol = from_dict({"x": 1, s: -1, "n": 3, r: 0.5}, env=env)
    assert shape(sol) == ({"x": [1], "s": [-1], "n": [3], "r": [0.5]}, [1], PySense.Min)
    assert sol.raw_energies is None and sol.runtime is None
    sol = from_dict({"x": 1, s: -1, "n": 3, r: 0.5}, env=env, counts=5, energy=-3.5, sense=PySense.Max)
    assert sol.counts.tolist() == [5] and sol.raw_energies.tolist() == [-3.5] and sol.sense == PySense.Max


def test_from_dict_uses_creation_order_and_skips_inverted(env):
    x, = variables(env, ("x", B))
    x.inv()
    variables(env, ("s", S))
    with env:
        sol = from_dict({"s": -1, "x": 0})
    assert columns(sol) == {"x": [0], "s": [-1]}
    with raises(_qm.PySampleUnexpectedVariableError, "sample contains unexpected variable: ~x"):
        from_dict({"s": -1, "~x": 0}, env=env)


def test_from_dict_variable_of_another_environment_fills_by_name(env):
    variables(env, ("x", B))
    other = PyEnvironment()
    ox, = variables(other, ("x", B))
    assert columns(from_dict({ox: 1}, env=env)) == {"x": [1]}


def test_from_dict_timing_is_copied(env):
    variables(env, ("x", B))
    timing = _qm.PyTimer.start().stop()
    sol = from_dict({"x": 1}, env=env, timing=timing)
    assert sol.runtime == timing


@pytest.mark.parametrize("args, exc, text", [
    (dict(data=[("x", 1)]), TypeError, "argument 'data': 'list' object cannot be cast as 'PyDict'"),
    (dict(data={1.5: 1}), TypeError, "argument 'data': keys have to be 'str' or 'Variable'"),
    (dict(data={"x": "1"}), TypeError, None),
    (dict(data={"x": 1}, counts=-1), OverflowError, None),
    (dict(data={"x": 1}, counts=2**64), OverflowError, None),
    (dict(data={"x": 1}, counts=1.5), TypeError, None),
    (dict(data={"x": 1}, sense=1), TypeError, "argument 'sense': 'int' object cannot be cast as 'PySense'"),
    (dict(data={"x": 1}, timing=1), TypeError, "argument 'timing': 'int' object cannot be cast as 'PyTiming'"),
    (dict(data={"x": 1}, model="m"), TypeError, "argument 'model': 'str' object cannot be cast as 'PyModel'"),
    (dict(data={"x": 1}, energy="e"), TypeError, None),
    (dict(data={"y": 1}), _qm.PySampleUnexpectedVariableError, "sample contains unexpected variable: y"),
    (dict(data={}), _qm.PySampleIncorrectLengthError, "sample incorrect length: variable 'x' has no value in sample 0"),
])
def test_from_dict_errors(env, args, exc, text):
    variables(env, ("x", B))
    with raises(exc, text):
        from_dict(env=env, **args)


def test_from_dict_needs_an_environment():
    with raises(_qm.PyNoActiveEnvironmentFoundError, "no active environment found."):
        from_dict({"x": 1})


# --- from_dicts ---


def from_dicts(data, env=None, model=None, timing=None, counts=None, sense=None, energies=None):
    return PySolution.from_dicts(data, env, model, timing, counts, sense, energies)


def test_from_dicts(env):
    x, y = variables(env, ("x", B), ("y", I))
    sol = from_dicts([{"x": 1, "y": 4}, {y: 5, x: 0}, {"x": 1, "y": 4}], env=env, energies=[1.0, 2.0, 3.0])
    assert shape(sol) == ({"x": [1, 0], "y": [4, 5]}, [2, 1], PySense.Min)
    assert sol.raw_energies.tolist() == [1.0, 2.0]
    sol = from_dicts(({"x": 1, "y": 4}, {"x": 1, "y": 4}), env=env, counts=[2, 3])
    assert sol.counts.tolist() == [5]


def test_from_dicts_empty_list_is_an_empty_solution(env):
    variables(env, ("x", B))
    timing = _qm.PyTimer.start().stop()
    sol = from_dicts([], env=env, timing=timing, counts=[1, 2], energies=[1.0])
    assert shape(sol) == ({}, [], PySense.Min)
    assert sol.runtime is None and sol.raw_energies is None
    assert from_dicts([], env=env, sense=PySense.Max).sense == PySense.Max
    with raises(_qm.PyNoActiveEnvironmentFoundError, "no active environment found."):
        from_dicts([])


def test_from_dicts_reads_dict_subclasses_and_generic_sequences(env):
    variables(env, ("x", B))

    class D(dict):
        pass

    assert columns(from_dicts((D(x=1), D(x=0)), env=env)) == {"x": [1, 0]}


@pytest.mark.parametrize("data, kwargs, exc, text", [
    ([{"x": 1, "y": 0}, {"x": 1}], {}, _qm.PySampleIncorrectLengthError, "sample incorrect length: expected 2, is 1"),
    ([{"x": 1, "y": 0}, {"x": 1, "z": 0}], {}, _qm.PySampleUnexpectedVariableError,
     "sample contains unexpected variable: z"),
    ([{"x": 1, "y": 0}, {"x": 1, "y": 5}], {}, _qm.PySampleIncompatibleVtypeError,
     "sample contains incompatible variable assignments"),
    ([{"x": 1}, {"y": 1}], {}, _qm.PySampleIncorrectLengthError,
     "sample incorrect length: variable 'y' has no value in sample 0"),
    ([{"x": 1, "y": 1}], {"counts": [1, 1]}, _qm.PySampleIncorrectLengthError,
     "sample incorrect length: counts has 2 entries for 1 samples"),
    ([{"x": 1, "y": 1}], {"energies": []}, _qm.PySampleIncorrectLengthError,
     "sample incorrect length: energies has 0 entries for 1 samples"),
    ("x", {}, TypeError, "argument 'data': a str cannot be converted to a list"),
    ([{"x": 1}, 5], {}, TypeError, "argument 'data': 'int' object cannot be cast as 'PyDict'"),
    ([{"x": 1, "y": 1}], {"counts": [-1]}, OverflowError, None),
    ([{"x": 1, "y": 1}], {"counts": "1"}, TypeError, "argument 'counts': a str cannot be converted to a list"),
    ([{"x": 1, "y": 1}], {"energies": [None]}, TypeError, None),
])
def test_from_dicts_errors(env, data, kwargs, exc, text):
    variables(env, ("x", B), ("y", B))
    with raises(exc, text):
        from_dicts(data, env=env, **kwargs)


def test_from_dicts_duplicate_variable_in_one_sample(env):
    x, y = variables(env, ("x", B), ("y", B))
    # Both samples have two entries, but the first names x twice and leaves y out.
    with raises(_qm.PySampleIncorrectLengthError, "sample incorrect length: variable 'x' is given twice in sample 0"):
        from_dicts([{"x": 1, x: 0}, {"x": 1, "y": 0}], env=env)


@pytest.mark.parametrize("method, args", [
    ("from_dict", ({}, "ENV", "MODEL", None, None, None, None)),
    ("from_dicts", ([], "ENV", "MODEL", None, None, "SENSE", None)),
    ("from_arrays", (np.zeros((0, 0)), None, "ENV", "MODEL", None, None, None, None)),
    ("from_counts", ({}, "ENV", "MODEL", None, None, "LTR", None, None)),
    ("from_random", (1, None, "ENV", "MODEL", None)),
])
def test_model_arguments_must_be_models(env, method, args):
    # A model that is not a PyModel is refused while the arguments are converted, before the
    # combination of env, model and sense is looked at.
    marks = {"ENV": env, "SENSE": PySense.Min, "MODEL": object()}
    args = tuple(marks[a] if isinstance(a, str) and a in marks else a for a in args)
    with raises(TypeError, "argument 'model': 'object' object cannot be cast as 'PyModel'"):
        getattr(PySolution, method)(*args)


# --- from_counts ---


def from_counts(data, env=None, model=None, timing=None, sense=None, bit_order="LTR", energies=None, var_order=None):
    return PySolution.from_counts(data, env, model, timing, sense, bit_order, energies, var_order)


@pytest.mark.parametrize("specs, data, order, var_order, expected, counts", [
    ([("x", B), ("y", B)], {"10": 3, "01": 1}, "LTR", ["x", "y"], {"x": [1, 0], "y": [0, 1]}, [3, 1]),
    ([("x", B), ("y", B)], {"10": 3, "01": 1}, "RTL", ["x", "y"], {"x": [0, 1], "y": [1, 0]}, [3, 1]),
    ([("x", B), ("y", B)], {"10": 3}, "LTR", ["y", "x"], {"x": [0], "y": [1]}, [3]),
    ([("s", S)], {"1": 2, "0": 5}, "LTR", ["s"], {"s": [-1, 1]}, [2, 5]),
    ([("x", B), ("y", B), ("z", B)], {"10": 1}, "LTR", ["z", "x"], {"x": [0], "z": [1]}, [1]),
    ([("x", B), ("y", B)], {}, "LTR", None, {"x": [], "y": []}, []),
    ([("x", B)], {"1": 0, "0": U64_MAX}, "LTR", None, {"x": [1, 0]}, [0, U64_MAX]),
    ([("x", B), ("y", S)], {"11": 1, "01": 2, "10": 3}, "RTL", None, {"x": [1, 1, 0], "y": [-1, 1, -1]}, [1, 2, 3]),
])
def test_from_counts(env, specs, data, order, var_order, expected, counts):
    variables(env, *specs)
    sol = from_counts(data, env=env, bit_order=order, var_order=var_order)
    assert columns(sol) == expected and sol.counts.tolist() == counts


def test_from_counts_energies(env):
    variables(env, ("x", B), ("y", B))
    sol = from_counts({"10": 2, "01": 3}, env=env, var_order=["x", "y"], energies=[1.0, 2.0])
    assert sol.counts.tolist() == [2, 3] and sol.raw_energies.tolist() == [1.0, 2.0]


@pytest.mark.parametrize("specs, data, kwargs, exc, text", [
    ([("x", B), ("n", I)], {}, {}, _qm.PyTranslationError,
     "translation error: solution contains reference to non-binary or non-spin variables."),
    ([("x", B), ("y", B)], {"1": 1}, {"bit_order": "ltr"}, _qm.PyTranslationError,
     "translation error: `bit_order` must be 'RTL' or 'LTR'."),
    ([("x", B)], {"1": 1}, {"bit_order": ""}, _qm.PyTranslationError,
     "translation error: `bit_order` must be 'RTL' or 'LTR'."),
    ([("x", B)], {"1": 1}, {"bit_order": None}, TypeError, None),
    ([("x", B), ("y", B)], {"10": 1, "01": 1, "011": 1}, {}, _qm.PySampleIncorrectLengthError,
     "sample incorrect length: sample at index '2' has an unexpected length"),
    ([("x", B), ("y", B)], {"1a": 1}, {}, _qm.PyTranslationError, "translation error: unexpected char in bitstring."),
    ([("x", B), ("y", B)], {"12": 1}, {}, _qm.PyTranslationError, "translation error: unexpected char in bitstring."),
    ([("x", B), ("y", B)], {"é": 1}, {}, _qm.PyTranslationError, "translation error: unexpected char in bitstring."),
    ([("x", B), ("y", B)], {"10": 1}, {"var_order": ["x", "q", "y"]}, _qm.PyVariableNotExistingError,
     "variable does not exist: q"),
    ([("x", B), ("y", B)], {"10": 1}, {"var_order": ["x", "x"]}, _qm.PySampleIncorrectLengthError,
     "sample incorrect length: variable 'x' is named twice"),
    ([("x", B), ("y", B)], {"10": 1}, {"energies": [1.0, 2.0]}, _qm.PySampleIncorrectLengthError,
     "sample incorrect length: energies has 2 entries for 1 samples"),
    ([("x", B)], {1: 1}, {}, TypeError, "argument 'data': 'int' object cannot be cast as 'PyString'"),
    ([("x", B)], {"1": -1}, {}, OverflowError, None),
    ([("x", B)], {"1": 1.0}, {}, TypeError, None),
    ([("x", B)], {"1": 1}, {"var_order": "x"}, TypeError, "argument 'var_order': a str cannot be converted to a list"),
])
def test_from_counts_errors(env, specs, data, kwargs, exc, text):
    variables(env, *specs)
    with raises(exc, text):
        from_counts(data, env=env, **kwargs)


def test_from_counts_inverted_binary_is_refused(env):
    x, = variables(env, ("x", B))
    x.inv()
    with raises(_qm.PyTranslationError,
                "translation error: solution contains reference to non-binary or non-spin variables."):
        from_counts({"10": 1}, env=env)


def test_from_counts_refuses_variables_as_names(env):
    x, = variables(env, ("x", B))
    with pytest.raises(TypeError, match="^argument 'var_order': "):
        from_counts({"1": 1}, env=env, var_order=[x])


# --- from_random ---


def from_random(n, seed=None, env=None, model=None, sense=None):
    return PySolution.from_random(n, seed, env, model, sense)


def test_from_random_is_reproducible_by_seed(env):
    variables(env, ("x", B), ("s", S))
    PyVariable("m", I, bounds=_qm.PyBounds(-5, 5), env=env)
    PyVariable("q", R, bounds=_qm.PyBounds(-1.0, 2.0), env=env)
    a, b = from_random(50, 7, env), from_random(50, 7, env)
    assert rows(a) == rows(b) and a.counts.tolist() == b.counts.tolist()
    assert rows(from_random(50, 8, env)) != rows(a)
    assert rows(from_random(50, None, env)) != rows(from_random(50, None, env))


def test_from_random_values(env):
    xs = variables(env, ("x", B), ("y", B))
    xs[0].inv()
    variables(env, ("s", S))
    PyVariable("m", I, bounds=_qm.PyBounds(-3, 3), env=env)
    PyVariable("q", R, bounds=_qm.PyBounds(-1.0, 2.0), env=env)
    sol = from_random(1000, 1, env, sense=PySense.Max)
    cols = columns(sol)
    assert list(cols) == ["x", "y", "s", "m", "q"]
    assert set(cols["x"]) == {0, 1} and set(cols["s"]) == {-1, 1}
    assert set(cols["m"]) <= set(range(-3, 4)) and all(-1.0 <= v <= 2.0 for v in cols["q"])
    assert sum(sol.counts.tolist()) == 1000 and sol.sense == PySense.Max
    assert sol.runtime is not None and sol.runtime.qpu is None


def test_from_random_merges(env):
    variables(env, ("x", B), ("y", B))
    sol = from_random(1000, 3, env)
    assert len(rows(sol)) <= 4 and sum(sol.counts.tolist()) == 1000
    empty = from_random(0, 3, env)
    assert columns(empty) == {"x": [], "y": []} and empty.counts.tolist() == []


@pytest.mark.parametrize("bounds, text", [
    (None, None),  # a Real variable without bounds has an infinite range
    (_qm.PyBounds(2.0, 1.0), None),
])
def test_from_random_sampling_errors(env, bounds, text):
    PyVariable("r", R, bounds=bounds, env=env)
    with pytest.raises(_qm.PyRandomSamplingError, match="^random sampling failed due to: "):
        from_random(3, 1, env)


def test_from_random_arguments(env):
    with raises(_qm.PyNoActiveEnvironmentFoundError, "no active environment found."):
        from_random(1)
    with pytest.raises(OverflowError):
        from_random(-1, None, env)
    with pytest.raises(OverflowError):
        from_random(1, 2**64, env)
    with env:
        variables(env, ("x", B))
        assert from_random(2, 1).variable_names == ["x"]


# --- from_many ---


def test_from_many_merges_counts(env):
    variables(env, ("x", B), ("y", B))
    a = from_dicts([{"x": 1, "y": 0}, {"x": 0, "y": 0}], env=env, counts=[2, 3], energies=[1.0, 2.0])
    b = from_dicts([{"x": 0, "y": 0}, {"x": 1, "y": 1}], env=env, counts=[5, 7], energies=[3.0, 4.0])
    sol = PySolution.from_many([a, b], None)
    assert columns(sol) == {"x": [1, 0, 1], "y": [0, 0, 1]}
    assert sol.counts.tolist() == [2, 8, 7] and sol.raw_energies.tolist() == [1.0, 2.0, 4.0]
    again = PySolution.from_many((a, a), None)
    assert again.counts.tolist() == [4, 6]
    assert a.counts.tolist() == [2, 3]  # inputs unchanged


def test_from_many_drops_what_one_lacks(env):
    variables(env, ("x", B))
    a = from_dicts([{"x": 1}], env=env, energies=[1.0])
    b = from_dicts([{"x": 0}], env=env)
    sol = PySolution.from_many([a, b], None)
    assert sol.raw_energies is None and sol.counts.tolist() == [1, 1]


def test_from_many_empty_and_single(env):
    sol = PySolution.from_many([], None)
    assert shape(sol) == ({}, [], PySense.Min) and sol.variable_names == []
    variables(env, ("x", B))
    one = PySolution.from_many([from_random(10, 1, env, sense=PySense.Max)], None)
    assert one.sense == PySense.Max and sum(one.counts.tolist()) == 10


def test_from_many_timing(env):
    variables(env, ("x", B))
    a = from_random(5, 1, env)
    b = from_random(5, 2, env)
    merged = PySolution.from_many([b, a], None).runtime
    assert merged.start == a.runtime.start and merged.end == b.runtime.end and merged.qpu is None
    assert PySolution.from_many([a, from_dict({"x": 0}, env=env)], None).runtime is None


@pytest.mark.parametrize("second, exc, text", [
    (lambda env: from_dict({"x": 1}, env=env, sense=PySense.Max), _qm.PyUnsupportedOperationError,
     "the operation 'solutions with different sense cannot be merged.' is not supported"),
    (lambda env: new([{"x": 1}], vtypes=[I]), _qm.PySampleColCreationError, "invalid data type: integer"),
    (lambda env: from_dict({"x": 1}, env=env, counts=U64_MAX), _qm.PyComputationError, None),
])
def test_from_many_errors(env, second, exc, text):
    variables(env, ("x", B))
    first = from_dict({"x": 1}, env=env, counts=2)
    with raises(exc, text):
        PySolution.from_many([first, second(env)], None)


@pytest.mark.parametrize("solutions, text", [
    ("ab", "argument 'solutions': a str cannot be converted to a list"),
    ([1], "argument 'solutions': 'int' object cannot be cast as 'PySolution'"),
])
def test_from_many_arguments(solutions, text):
    with raises(TypeError, text):
        PySolution.from_many(solutions, None)


def test_count_sums_beyond_the_largest_count_fail(env):
    variables(env, ("x", B))
    with pytest.raises(_qm.PyComputationError, match="^error during computation: "):
        from_dicts([{"x": 1}, {"x": 1}], env=env, counts=[U64_MAX, 1])
    assert from_dicts([{"x": 1}, {"x": 1}], env=env, counts=[U64_MAX - 1, 1]).counts.tolist() == [U64_MAX]


# --- from_arrays ---


def from_arrays(data, variables=None, env=None, model=None, timing=None, counts=None, sense=None, energies=None):
    return PySolution.from_arrays(data, variables, env, model, timing, counts, sense, energies)


def test_from_arrays(env):
    x, n = variables(env, ("x", B), ("n", I))
    data = np.array([[1.0, 3.0], [0.0, 5.0]])
    assert shape(from_arrays(data, env=env)) == ({"x": [1, 0], "n": [3, 5]}, [1, 1], PySense.Min)
    with raises(_qm.PySampleIncompatibleVtypeError, "sample contains incompatible variable assignments"):
        from_arrays(data, ["n", "x"], env=env)
    swapped = np.array([[0.0, 1.0], [1.0, 0.0]])
    assert columns(from_arrays(swapped, [n, "x"], env=env)) == {"x": [1, 0], "n": [0, 1]}


def test_from_arrays_merges_and_keeps_the_first_energy(env):
    variables(env, ("x", B), ("n", I))
    sol = from_arrays(np.array([[1.0, 2.0], [0.0, 2.0], [1.0, 2.0]]), env=env, counts=[1, 2, 3],
                      energies=[5.0, 6.0, 7.0], sense=PySense.Max)
    assert shape(sol) == ({"x": [1, 0], "n": [2, 2]}, [4, 2], PySense.Max)
    assert sol.raw_energies.tolist() == [5.0, 6.0]


def test_from_arrays_zero_rows(env):
    variables(env, ("x", B), ("n", I))
    sol = from_arrays(np.zeros((0, 2)), env=env)
    assert sol.variable_names == ["x", "n"] and sol.counts.tolist() == []
    # With no rows no column lacks a value.
    assert from_arrays(np.zeros((0, 1)), env=env).variable_names == ["x", "n"]


def test_from_arrays_inverted_binary(env):
    x, = variables(env, ("x", B))
    x.inv()
    assert columns(from_arrays(np.array([[1.0]]), env=env)) == {"x": [1]}
    with raises(_qm.PySampleUnexpectedVariableError, "sample contains unexpected variable: ~x"):
        from_arrays(np.array([[1.0, 0.0]]), env=env)


def layouts():
    base = np.arange(48, dtype=np.float64).reshape(8, 6) % 3 - 1  # values -1, 0, 1
    return {
        "c-order": base,
        "f-order": np.asfortranarray(base),
        "transposed": np.ascontiguousarray(base.T).T,
        "sliced": np.repeat(base, 2, axis=1)[:, ::2],
        "negative rows": base[::-1],
        "negative columns": base[:, ::-1],
        "both negative": base[::-2, ::-1],
        "row step": base[1::3],
        "subclass": base.view(np.matrix),
        "broadcast row": np.broadcast_to(base[2], base.shape),
        "broadcast column": np.broadcast_to(base[:, 1:2], base.shape),
    }


@pytest.mark.parametrize("name", list(layouts()))
def test_from_arrays_reads_any_layout_like_its_copy(name):
    env = PyEnvironment()
    variables(env, *[(f"v{j}", I) for j in range(6)])
    array = layouts()[name]
    copy = np.array(array, order="C")
    got, want = from_arrays(array, env=env), from_arrays(copy, env=env)
    assert rows(got) == rows(want) and got.counts.tolist() == want.counts.tolist()
    assert rows(want)[0] == [int(v) for v in copy[0]]


@pytest.mark.parametrize("name", ["c-order", "f-order", "sliced", "negative rows"])
def test_from_arrays_merges_equal_rows_far_apart(name):
    # Enough rows that the array is read in several pieces: equal rows far apart still merge
    # into their first occurrence.
    env = PyEnvironment()
    variables(env, *[(f"v{j}", I) for j in range(3)])
    base = np.array([[i % 7, (i * 3) % 5, -(i % 2)] for i in range(9001)], dtype=np.float64)
    array = {"c-order": base, "f-order": np.asfortranarray(base),
             "sliced": np.repeat(base, 2, axis=1)[:, ::2], "negative rows": base[::-1].copy()[::-1]}[name]
    counts = {}
    for row in base.astype(int).tolist():
        counts[tuple(row)] = counts.get(tuple(row), 0) + 1
    sol = from_arrays(array, env=env)
    assert [tuple(r) for r in rows(sol)] == list(counts)
    assert sol.counts.tolist() == list(counts.values())


def large_layout(base, name):
    return {"c-order": lambda: base, "f-order": lambda: np.asfortranarray(base),
            "sliced": lambda: np.repeat(base, 2, axis=1)[:, ::2],
            "negative rows": lambda: base[::-1].copy()[::-1]}[name]()


@pytest.mark.parametrize("layout", ["c-order", "f-order", "sliced", "negative rows"])
@pytest.mark.parametrize("vtype, value, stored", VALUE_RANGE)
def test_value_range_inside_a_large_array(layout, vtype, value, stored):
    # A large array is read several cells at a time: a cell anywhere in it (first column, an odd
    # last column, a last row outside whole groups of rows) is checked and stored like a lone one.
    env = PyEnvironment()
    variables(env, *[(f"v{j}", vtype) for j in range(5)])
    fill = next(f for t, f in [(B, 1.0), (S, -1.0), (I, 7.0), (R, 0.5)] if t == vtype)
    for row, col in [(13, 3), (2, 0), (17, 4)]:
        base = np.full((19, 5), fill)
        base[row, col] = float(value)
        array = large_layout(base, layout)
        if stored is None:
            with raises(_qm.PySampleIncompatibleVtypeError, "sample contains incompatible variable assignments"):
                from_arrays(array, env=env)
        else:
            sol = from_arrays(array, env=env)
            got = columns(sol)[f"v{col}"]
            assert any(same(v, stored) for v in got), (got, stored)
            assert sum(sol.counts.tolist()) == 19


@pytest.mark.parametrize("layout", ["c-order", "f-order", "sliced", "negative rows"])
def test_from_arrays_merges_nans_alike_and_signed_zeros_apart(layout):
    env = PyEnvironment()
    variables(env, ("a", R), ("b", R), ("c", B))
    nans = np.array([0x7FF8000000000001, 0xFFF8000000000000, 0x7FF0000000000001], dtype=np.uint64).view(np.float64)
    base = np.array([[nans[i % 3], 0.0 if i % 2 else -0.0, 1.0] for i in range(21)])
    sol = from_arrays(large_layout(base, layout), env=env)
    got = rows(sol)
    assert len(got) == 2 and sol.counts.tolist() == [11, 10]
    assert math.isnan(got[0][0]) and math.copysign(1, got[0][1]) == -1 and got[1][1] == 0.0


@pytest.mark.parametrize("data, kwargs, exc, text", [
    (np.array([[1.0, 0.0, 1.0]]), {}, ValueError, "the array has 3 columns but only 2 variables are named"),
    (np.array([[1.0, 0.0]]), {"variables": ["x"]}, ValueError, "the array has 2 columns but only 1 variables are named"),
    (np.array([[1.0]]), {}, _qm.PySampleIncorrectLengthError,
     "sample incorrect length: variable 'n' has no value in sample 0"),
    (np.array([[1.0, 0.0]]), {"variables": ["x", "x"]}, _qm.PySampleIncorrectLengthError,
     "sample incorrect length: variable 'x' is named twice"),
    (np.array([[1.0, 0.0]]), {"variables": ["x", "q"]}, _qm.PySampleUnexpectedVariableError,
     "sample contains unexpected variable: q"),
    # A refused value in an earlier column comes before an unknown name of a later one.
    (np.array([[5.0, 0.0]]), {"variables": ["x", "q"]}, _qm.PySampleIncompatibleVtypeError,
     "sample contains incompatible variable assignments"),
    (np.array([[1.0, 0.0]]), {"counts": [1, 1]}, _qm.PySampleIncorrectLengthError,
     "sample incorrect length: counts has 2 entries for 1 samples"),
    (np.array([[1.0, 0.0]]), {"energies": [1.0, 1.0]}, _qm.PySampleIncorrectLengthError,
     "sample incorrect length: energies has 2 entries for 1 samples"),
    (np.array([[1, 0]], dtype=np.int64), {}, TypeError, "argument 'data': type mismatch:\n from=int64, to=float64"),
    (np.array([[1.0, 0.0]], dtype=">f8"), {}, TypeError, "argument 'data': type mismatch:\n from=>f8, to=float64"),
    (np.array([1.0, 0.0]), {}, TypeError, "argument 'data': dimensionality mismatch:\n from=1, to=2"),
    (np.zeros((1, 1, 1)), {}, TypeError, "argument 'data': dimensionality mismatch:\n from=3, to=2"),
    ([[1.0, 0.0]], {}, TypeError, "argument 'data': 'list' object cannot be cast as 'PyArray<T, D>'"),
    (np.array([[1.0, 0.0]]), {"variables": "xn"}, TypeError,
     "argument 'variables': a str cannot be converted to a list"),
    (np.array([[1.0, 0.0]]), {"variables": [1, 2]}, TypeError,
     "argument 'variables': keys have to be 'str' or 'Variable'"),
])
def test_from_arrays_errors(env, data, kwargs, exc, text):
    variables(env, ("x", B), ("n", I))
    with raises(exc, text):
        from_arrays(data, env=env, **kwargs)


def test_from_arrays_native_float64_of_explicit_byte_order(env):
    variables(env, ("x", B))
    native = "<f8" if sys.byteorder == "little" else ">f8"
    assert columns(from_arrays(np.array([[1.0]], dtype=native), env=env)) == {"x": [1]}


def test_from_arrays_needs_an_environment():
    with raises(_qm.PyNoActiveEnvironmentFoundError, "no active environment found."):
        from_arrays(np.zeros((1, 1)))
