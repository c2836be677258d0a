# PySolution's members beyond its constructors: properties and setters, statistics, filters,
# column changes, text and printing, equality, the container slots and capsules.
import datetime
import math
import re

import numpy as np
import pytest

import _qm
from _qm import PyEnvironment, PySense, PySolution, PyTimer, PyValueSource, PyVariable, PyVtype

B, S, I, R, IB = PyVtype.Binary, PyVtype.Spin, PyVtype.Integer, PyVtype.Real, PyVtype.InvertedBinary
RAW, OBJ = PyValueSource.Raw, PyValueSource.Obj
NAN, INF = math.nan, math.inf


def raises(exc, text):
    return pytest.raises(exc, match="^" + re.escape(text) + "$")


def computation(text):
    return raises(_qm.PyComputationError, "error during computation: " + text)


def new(samples, counts=None, raw_energies=None, obj_values=None, feasible=None, constraints=None,
        variables_bounds=None, sense=None, vtypes=None):
    return PySolution(samples, counts, raw_energies, obj_values, feasible, constraints, variables_bounds,
                      None, sense, None, vtypes)


def numbered(n, **kwargs):
    """n distinct samples of one Integer column k = 0 .. n-1."""
    return new([{"k": i} for i in range(n)], vtypes=[I], **kwargs)


def no_samples_with_values():
    sol = new([], vtypes=[B])
    sol.obj_values = np.zeros(0)
    return sol


def same_float(a, b):
    return (math.isnan(a) and math.isnan(b)) or a == b


# --- properties ---


def test_array_properties_are_copies():
    sol = numbered(2, counts=[3, 4], raw_energies=[1.0, 2.0])
    counts = sol.counts
    assert counts.dtype == np.uint64 and counts.tolist() == [3, 4]
    counts[0] = 9
    assert sol.counts.tolist() == [3, 4]
    assert sol.obj_values is None and sol.raw_energies.dtype == np.float64


@pytest.mark.parametrize("value, exc, text", [
    ([1.0, 2.0], TypeError, "argument 'values': 'list' object cannot be cast as 'PyArray<T, D>'"),
    (np.array([1, 2], dtype=np.int64), TypeError, "argument 'values': type mismatch:\n from=int64, to=float64"),
    (np.zeros((2, 1)), TypeError, "argument 'values': dimensionality mismatch:\n from=2, to=1"),
    (np.arange(4.0)[::2], TypeError, "The given array is not contiguous"),
    (np.zeros(3), _qm.PySampleIncorrectLengthError, None),
    (np.zeros(0), _qm.PySampleIncorrectLengthError, None),
])
@pytest.mark.parametrize("name", ["obj_values", "raw_energies"])
def test_value_setters_refuse(name, value, exc, text):
    sol = numbered(2, raw_energies=[1.0, 2.0], obj_values=[3.0, 4.0])
    with pytest.raises(exc, match=None if text is None else "^" + re.escape(text) + "$"):
        setattr(sol, name, value)
    assert getattr(sol, name).tolist() == ([1.0, 2.0] if name == "raw_energies" else [3.0, 4.0])


@pytest.mark.parametrize("name", ["obj_values", "raw_energies"])
def test_value_setters(name):
    sol = numbered(2)
    setattr(sol, name, np.array([5.0, 6.0]))
    assert getattr(sol, name).tolist() == [5.0, 6.0]
    setattr(sol, name, np.array([[7.0], [8.0]])[:, 0])  # a contiguous view of a column
    assert getattr(sol, name) is None or getattr(sol, name).tolist() == [7.0, 8.0]
    setattr(sol, name, None)
    assert getattr(sol, name) is None
    with raises(AttributeError, "can't delete attribute"):
        delattr(sol, name)
    empty = new([], vtypes=[B])
    setattr(empty, name, np.zeros(0))
    assert getattr(empty, name).tolist() == []


def test_runtime_sense_names_and_panics():
    sol = numbered(2, sense=PySense.Max)
    assert sol.runtime is None
    timer = PyTimer.start()
    timing = timer.stop()
    sol.runtime = timing
    copy = sol.runtime
    copy.add_qpu(1.5)
    assert sol.runtime.qpu != copy.qpu
    sol.runtime = copy
    assert sol.runtime.qpu == copy.qpu
    with pytest.raises(TypeError, match="^argument 'timing': "):
        sol.runtime = None
    with raises(AttributeError, "can't delete attribute"):
        del sol.runtime
    assert sol.sense == PySense.Max
    with pytest.raises(AttributeError):
        sol.sense = PySense.Min
    assert sol.variable_names == ["k"] and new([], vtypes=[B]).variable_names == []
    for _ in range(2):
        with raises(_qm.PyInternalPanicError, "internal panic: not implemented: SET RETURN TYPE"):
            sol.best_sample_idx
    assert len(sol) == 2


# --- statistics ---


def test_expectation_and_temperature_weighted():
    sol = numbered(2, counts=[1, 3], raw_energies=[1.0, 2.0], obj_values=[2.0, 4.0])
    assert sol.expectation_value(OBJ) == 3.5
    assert sol.expectation_value(value_toggle=RAW) == 1.75
    for beta in [0, 0.0, -0.0]:
        assert sol.temperature_weighted(beta, OBJ) == 3.5
    w0, w1 = 1 * math.exp(2.0 * -1.0), 3 * math.exp(4.0 * -1.0)
    assert sol.temperature_weighted(1, OBJ) == (w0 * 2.0 + w1 * 4.0) / (w0 + w1)
    for beta, text in [(INF, "inf"), (-1, "-1"), (NAN, "NaN"), (-0.5, "-0.5")]:
        with computation(f"beta needs to be >= 0, is {text}"):
            numbered(1).temperature_weighted(beta, OBJ)
    with computation("Field 'obj_values' not evaluated."):
        numbered(1).temperature_weighted(1, OBJ)
    with computation("Field 'raw_energies' not evaluated."):
        numbered(1).expectation_value(RAW)
    assert math.isnan(no_samples_with_values().expectation_value(OBJ))


def test_temperature_weighted_beyond_the_float_range():
    low = numbered(2, counts=[1, 1], obj_values=[-1000.0, -999.0])
    e = math.exp(-1.0)
    assert low.temperature_weighted(1.0, OBJ) == pytest.approx((-1000.0 + -999.0 * e) / (1 + e), rel=1e-15)
    high = numbered(2, counts=[1, 1], obj_values=[1000.0, 2000.0])
    assert high.temperature_weighted(1.0, OBJ) == 1000.0


def test_feasibility_ratio():
    assert numbered(4, counts=[1, 3, 2, 4], feasible=[True, True, False, True]).feasibility_ratio() == 0.8
    big = 2**64 - 1
    assert numbered(2, counts=[big, big], feasible=[True, False]).feasibility_ratio() == 0.5
    assert math.isnan(numbered(2, counts=[0, 0], feasible=[True, False]).feasibility_ratio())
    with computation("feasible is not set."):
        numbered(1).feasibility_ratio()


def test_cvar():
    sol = numbered(4, counts=[9, 1, 1, 1], obj_values=[4.0, 1.0, 3.0, 2.0])
    assert sol.cvar(0.5, OBJ) == 1.5
    assert sol.cvar(1, OBJ) == 2.5
    assert sol.cvar(1e-300, OBJ) == 1.0
    for alpha, text in [(0, "0"), (-0.0, "-0"), (NAN, "NaN"), (1.5, "1.5")]:
        with computation(f"alpha not in (0, 1], is {text}"):
            numbered(1).cvar(alpha, RAW)
    with computation("Field 'raw_energies' not evaluated."):
        sol.cvar(0.5, RAW)
    assert math.isnan(no_samples_with_values().cvar(0.5, OBJ))


@pytest.mark.parametrize("toggle", [None, 0, "Raw"])
def test_value_toggle_must_be_a_value_source(toggle):
    with pytest.raises(TypeError, match="^argument 'value_toggle': "):
        numbered(1, raw_energies=[1.0]).expectation_value(toggle)


def test_best():
    eps = 2.0**-52
    sol = numbered(3, obj_values=[1.0, 1.0 + eps, 1.0 + 4 * eps], feasible=[True, True, True])
    best = sol.best()
    assert [type(v).__name__ for v in best] == ["PyResultView"] * 2
    assert [v.obj_value for v in best] == [1.0, 1.0 + eps]
    assert numbered(1, obj_values=[1.0]).best() is None
    assert numbered(1, feasible=[True]).best() is None
    assert numbered(2, obj_values=[1.0, 2.0], feasible=[False, False]).best() is None
    nan_max = numbered(2, obj_values=[1.0, NAN], feasible=[True, True], sense=PySense.Max)
    assert nan_max.best() == []
    maximum = numbered(3, obj_values=[1.0, 5.0, 5.0], feasible=[True, True, False], sense=PySense.Max)
    assert [str(v) for v in maximum.best()] == ["[1]"]


def test_highest_constraint_violation():
    sol = numbered(2, constraints=[{"a": True, "b": False}, {"a": False, "b": False}])
    assert sol.highest_constraint_violation() == "b"
    assert numbered(1, constraints=[{"a": True}]).highest_constraint_violation() is None
    with computation("constraints is not set."):
        numbered(1).highest_constraint_violation()


def test_aggregate():
    sol = new([{"a": 0, "b": 1, "k": 0}, {"a": 0, "b": 1, "k": 1}, {"a": 1, "b": 0, "k": 2}],
              counts=[1, 2, 3], raw_energies=[5.0, 6.0, 7.0], vtypes=[B, B, I])
    sol.remove_var("k")
    merged = sol.aggregate()
    assert merged.samples.tolist() == [[0, 1], [1, 0]]
    assert merged.counts.tolist() == [3, 3] and merged.raw_energies.tolist() == [5.0, 7.0]
    assert len(sol) == 3
    reals = new([{"r": r, "k": k} for k, r in enumerate([0.0, -0.0, NAN, NAN])], vtypes=[R, I])
    reals.remove_var("k")
    merged = reals.aggregate()
    assert [math.copysign(1, v) for v, in merged.samples.tolist()[:2]] == [1, -1]
    assert merged.counts.tolist() == [1, 1, 2]
    empty = new([], counts=[1], vtypes=[B])
    assert empty.aggregate() == empty


# --- filters ---


def test_filter_hands_views_of_a_snapshot():
    sol = numbered(3, counts=[1, 2, 3], obj_values=[1.0, 2.0, 3.0])
    seen = []

    def keep_odd(view):
        seen.append(view)
        return view.counts % 2 == 1

    kept = sol.filter(keep_odd)
    assert sol.filter(f=lambda v: True).counts.tolist() == [1, 2, 3]
    assert kept.counts.tolist() == [1, 3] and kept.obj_values.tolist() == [1.0, 3.0]
    assert [type(v).__name__ for v in seen] == ["PyResultView"] * 3
    sol.obj_values = np.array([7.0, 8.0, 9.0])
    sol.remove_var("k")
    assert [v.obj_value for v in seen] == [1.0, 2.0, 3.0] and str(seen[2]) == "[2]"
    assert len(sol.filter(lambda v: True)) == 0  # no columns, no samples


def test_filter_views_kept_now_and_then_keep_their_sample():
    # Views the predicate drops may be handed on to later samples; the ones it keeps may not.
    sol = numbered(6, counts=[1, 2, 3, 4, 5, 6])
    kept, counts_seen = [], []

    def every_third(view):
        counts_seen.append(view.counts)
        if view.counts % 3 == 0:
            kept.append(view)
        return True

    assert len(sol.filter(every_third)) == 6
    assert counts_seen == [1, 2, 3, 4, 5, 6]
    assert [v.counts for v in kept] == [3, 6]


def test_filter_all_and_none():
    sol = numbered(3, obj_values=[1.0, 2.0, 3.0])
    assert sol.filter(lambda v: True) == sol
    assert sol.filter(lambda v: np.bool_(v.counts == 1)) == sol
    none = sol.filter(lambda v: False)
    assert len(none) == 0 and none.counts.tolist() == [] and none.obj_values.tolist() == []
    assert none.raw_energies is None and none.variable_names == ["k"]
    calls = []
    no_columns = new([], counts=[4], vtypes=[B])
    assert no_columns.filter(calls.append).counts.tolist() == [] and calls == []


def test_filter_predicate_errors():
    sol = numbered(5)
    calls = []

    def third_raises(view):
        calls.append(view)
        if len(calls) == 3:
            return 1 / 0
        return True

    with raises(_qm.PyComputationError, "error during computation: ZeroDivisionError: division by zero"):
        sol.filter(third_raises)
    assert len(calls) == 3
    with pytest.raises(_qm.PyComputationError, match=r"^error during computation: TypeError: 'int' object"):
        sol.filter(lambda v: 1)
    with raises(TypeError, "The parameter 'f' must be a callable"):
        sol.filter(5)
    with pytest.raises(_qm.PyComputationError, match="error during computation: RuntimeError: "):
        sol.filter(lambda v: sol.add_var("z", [0] * 5, None))


def test_filter_feasible():
    sol = numbered(3, counts=[1, 2, 3], raw_energies=[1.0, 2.0, 3.0], obj_values=[4.0, 5.0, 6.0],
                   feasible=[True, False, True], constraints=[{"c": True}, {"c": False}, {"c": True}])
    kept = sol.filter_feasible()
    assert kept.samples.tolist() == [[0], [2]]
    assert kept.counts.tolist() == [1, 3] and kept.raw_energies.tolist() == [1.0, 3.0]
    assert kept.obj_values.tolist() == [4.0, 6.0] and kept[1].constraints == {"c": True}
    with computation("no feasible information on solution, evaluate first."):
        numbered(1).filter_feasible()


# --- columns ---


@pytest.mark.parametrize("vtype, values, stored", [
    (None, [0, 1, 1], [0, 1, 1]),
    (B, [0.7, 1.9, -0.5], [0, 1, 0]),
    (S, [-1.5, 1.5, 1], [-1, 1, 1]),
    (I, [-2.7, 3.9, 0], [-2, 3, 0]),
    (R, [NAN, INF, -0.0], [NAN, INF, -0.0]),
])
def test_add_var_converts_by_type(vtype, values, stored):
    sol = numbered(3)
    sol.add_var("v", values, vtype)
    got = [row[1] for row in sol.samples.tolist()]
    assert all(same_float(a, b) and type(a) is type(b) for a, b in zip(got, stored))


@pytest.mark.parametrize("vtype, value", [(B, 2), (S, 0), (I, NAN), (I, INF), (B, NAN)])
def test_add_var_refuses_values_outside_the_type(vtype, value):
    sol = numbered(3)
    with raises(_qm.PySampleIncompatibleVtypeError, "sample contains incompatible variable assignments"):
        sol.add_var("v", [0, 1, value] if vtype != S else [1, 1, value], vtype)
    assert sol.variable_names == ["k"]


def test_add_var_with_variables_and_names():
    env = PyEnvironment()
    s = PyVariable("s", S, env=env)
    b = PyVariable("b", B, env=env)
    sol = numbered(2)
    sol.add_var(s, np.array([1.0, -1.0]), B)
    assert sol.variable_names == ["k", "s"] and sol.samples.tolist() == [[0, 1], [1, -1]]
    sol.add_var("k", [2.5, 3.5], R)
    assert sol.variable_names == ["k", "s"] and sol.samples.tolist() == [[2.5, 1], [3.5, -1]]
    sol.add_var("inv", [0, 1], IB)
    sol.add_var(b.inv(), [0, 1], None)
    assert sol.variable_names == ["k", "s"]


@pytest.mark.parametrize("call, exc, text", [
    (lambda s: s.add_var("v", [0, 1], None), _qm.PySampleIncorrectLengthError, None),
    (lambda s: s.add_var("v", [0, 1, 1, 0], None), _qm.PySampleIncorrectLengthError, None),
    (lambda s: s.add_var(3, [0, 1, 1], None), TypeError, "argument 'var': keys have to be 'str' or 'Variable'"),
    (lambda s: s.add_var("v", "abc", None), TypeError, None),
    (lambda s: s.add_var("v", [0, 1, 1], 1), TypeError, None),
    (lambda s: s.add_vars(["a", "b"], [[0, 0, 0]], None), ValueError,
     "`vars`, `data` and `vtypes` must have the same length; got 2, 1 and None"),
    (lambda s: s.add_vars(["a"], [[0, 0, 0]], [B, B]), ValueError,
     "`vars`, `data` and `vtypes` must have the same length; got 1, 1 and 2"),
    (lambda s: s.add_vars(["a"], [[0, 0, 0]], [None]), TypeError, None),
    (lambda s: s.remove_var(1.5), TypeError, "argument 'var': keys have to be 'str' or 'Variable'"),
])
def test_column_errors_change_nothing(call, exc, text):
    sol = numbered(3)
    with pytest.raises(exc, match=None if text is None else "^" + re.escape(text) + "$"):
        call(sol)
    assert sol.variable_names == ["k"]


def test_add_vars_and_remove_vars():
    sol = numbered(2)
    sol.add_vars(["a", "b"], [[0, 1], [1.5, 2.5]], [B, R])
    assert sol.variable_names == ["k", "a", "b"]
    with raises(_qm.PySampleIncompatibleVtypeError, "sample contains incompatible variable assignments"):
        sol.add_vars(["c", "d"], [[0, 1], [5, 5]], None)
    assert sol.variable_names == ["k", "a", "b", "c"]
    assert sol.remove_var("zzz") is None
    sol.remove_vars(["a", "a", "c"])
    assert sol.variable_names == ["k", "b"]
    sol.remove_vars(["k", "b"])
    assert sol.variable_names == [] and sol.counts.tolist() == [1, 1] and len(sol) == 0


def test_column_changes_need_an_exclusive_borrow():
    sol = numbered(2)
    with pytest.raises(_qm.PyComputationError, match="RuntimeError: Already borrowed"):
        sol.filter(lambda v: sol.remove_var("k"))
    assert sol.variable_names == ["k"]


# --- text, printing, slots ---


def test_str_is_the_default_print():
    sol = new([{"x": 1, "y": 2.5}, {"x": 0, "y": -1.0}], vtypes=[B, R], obj_values=[1.0, 2.0])
    assert str(sol) == sol.print("column", 80, 5, 10, 10, "after")
    assert sol.print(layout="row", max_line_len=5, max_col_len=1, max_lines=1, max_var_name_len=1,
                     show_metadata="hide")
    assert repr(sol).startswith("Solution(samples=[[1, 2.5], [0, -1.0]], obj_values=[1, 2], ")


@pytest.mark.parametrize("args, exc, text", [
    (("Row", 80, 5, 10, 10, "after"), ValueError, "Invalid spec 'Row'. Expected one of 'row', 'column'."),
    ((1, 80, 5, 10, 10, "after"), TypeError, "argument 'layout': 'int' object cannot be cast as 'PyString'"),
    (("row", 4, 5, 10, 10, "after"), ValueError, "`max_line_len needs` to be at least 5; actual value: 4"),
    (("row", -1, 0, 0, 0, "x"), ValueError, "Expected a non-negative number, received: -1"),
    (("row", 4, 0, 0, 0, "x"), ValueError, "Invalid spec 'x'. Expected one of 'before', 'after', 'hide'."),
    (("row", 5, 0, 0, 0, "hide"), ValueError, "`max_col_len` needs to be at least 1; actual value: 0"),
    (("row", 5, 1, 0, 0, "hide"), ValueError, "`max_lines` needs to be at least 1; actual value: 0"),
    (("row", 5, 1, 1, 0, "hide"), ValueError, "`max_var_name_len` needs to be at least 1; actual value: 0"),
    (("row", 5, 1, 1, 1, None), TypeError, "argument 'show_metadata': 'NoneType' object cannot be cast as 'PyString'"),
    (("row", "5", 1, 1, 1, "hide"), TypeError, None),
    (("row", 2**64, 1, 1, 1, "hide"), OverflowError, None),
    (("row", 80, 5, 10, 10), TypeError, None),
])
def test_print_arguments(args, exc, text):
    sol = numbered(2)
    with pytest.raises(exc, match=None if text is None else "^" + re.escape(text) + "$"):
        sol.print(*args)


def test_print_of_a_large_solution_renders_what_it_shows():
    data = np.random.default_rng(1).integers(0, 2, size=(20000, 30)).astype(np.float64)
    env = PyEnvironment()
    names = [PyVariable(f"v{i}", B, env=env) for i in range(30)]
    sol = PySolution.from_arrays(data, names, env, None, None, None, None, None)
    lines = str(sol).splitlines()
    assert len(lines) < 25


def test_len_and_indexing():
    sol = numbered(3, counts=[5, 1, 1])
    assert len(sol) == 3 and len(new([], counts=[1], vtypes=[B])) == 0
    assert str(sol[0]) == "[0]" and str(sol[2]) == "[2]" and str(sol[True]) == "[1]"
    assert str(sol[np.int64(1)]) == "[1]"
    with raises(IndexError, "Index 3 out of bounds"):
        sol[3]
    with raises(ValueError, "Expected a non-negative number, received: -1"):
        sol[-1]
    for key in ["a", 1.5, slice(0, 1), 2**63]:
        with raises(TypeError, "unsupported type for indexing"):
            sol[key]


def test_equality():
    a = new([{"x": 1, "y": 0}], vtypes=[B, B])
    b = new([{"y": 0, "x": 1}], vtypes=[B, B])
    assert a == a and a == b and not (a != b)
    assert (a == 1) is False and (a != 1) is True
    with pytest.raises(TypeError):
        a < b
    with pytest.raises(TypeError):
        hash(a)
    nan = numbered(1, obj_values=[NAN])
    assert nan != nan
    assert a != numbered(1)


def test_capsules_share_the_solution():
    sol = numbered(2)
    capsule = sol._to_capsule()
    other = PySolution._from_capsule(capsule)
    assert other is not sol and other == sol
    other.obj_values = np.array([1.0, 2.0])
    assert sol.obj_values.tolist() == [1.0, 2.0]
    del capsule
    assert PySolution._from_capsule(capsule=sol._to_capsule()) == sol
    with pytest.raises(TypeError, match="^argument 'capsule': "):
        PySolution._from_capsule(5)
    with pytest.raises(ValueError):
        PySolution._from_capsule(datetime.datetime_CAPI)
