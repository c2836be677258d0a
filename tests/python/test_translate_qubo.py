# PyQuboTranslator and PyQubo: square NumPy matrices to models and back.
import itertools
import math

import pytest

np = pytest.importorskip("numpy")

from _qm import (PyConstraint, PyEnvironment, PyExpression, PyModel, PyModelNotQuadraticError,
                 PyModelNotUnconstrainedError, PyModelSenseNotMinimizeError, PyModelVtypeError,
                 PyQubo, PyQuboTranslator, PySense, PyVariable, PyVariableExistsError,
                 PyVariableNamesError, PyVariableNotExistingError, PyVtype)

B, S, I, R, IB = PyVtype.Binary, PyVtype.Spin, PyVtype.Integer, PyVtype.Real, PyVtype.InvertedBinary


def to_qm(q, offset=None, names=None, name=None, vtype=None):
    return PyQuboTranslator.to_qm(q, offset, names, name, vtype)


def shape_of(model):
    """Name, sense, variables (name, vtype, bounds), offset, linear and quadratic items."""
    obj = model.objective
    return (model.name, int(model.sense),
            [(v.name, int(v.vtype), str(v.bounds)) for v in model.environment.variables()],
            obj.get_offset(),
            [(v.name, c) for v, c in obj.linear_items()],
            [(a.name, b.name, c) for a, b, c in obj.quadratic_items()])


def test_example_of_rows_1_2_and_4_3():
    m = to_qm(np.array([[1.0, 2.0], [4.0, 3.0]]))
    assert isinstance(m, PyModel) and m.name == "unnamed" and m.sense == PySense.Min
    assert [v.name for v in m.environment.variables()] == ["x_0", "x_1"]
    assert shape_of(m)[3:] == (0.0, [("x_0", 1.0), ("x_1", 3.0)], [("x_0", "x_1", 6.0)])
    assert m.num_constraints == 0 and m._metadata.to_dict() == {}


def test_cancelling_pair_and_empty_matrix():
    m = to_qm(np.array([[0.0, 5.0], [-5.0, 0.0]]))
    assert m.objective.linear_items() == [] and m.objective.quadratic_items() == []
    assert m.num_variables == 0 and m.environment.num_variables == 2
    empty = to_qm(np.zeros((0, 0)), 2.5, None, "e")
    assert shape_of(empty) == ("e", 0, [], 2.5, [], [])


def test_offset_names_and_types():
    q = np.array([[1.0, 0.5], [0.5, -2.0]])
    m = to_qm(q, -0.0, ["a", "b"], "named", S)
    assert math.copysign(1.0, m.objective.get_offset()) == 1.0  # -0.0 + 0.0
    assert shape_of(m) == ("named", 0, [("a", 2, "Bounds(lower=-1, upper=1)"), ("b", 2, "Bounds(lower=-1, upper=1)")], 0.0,
                           [("a", 1.0), ("b", -2.0)], [("a", "b", 1.0)])
    for vtype in (I, R):
        m = to_qm(q, 3, None, None, vtype)
        assert [(v.vtype, str(v.bounds)) for v in m.environment.variables()] == [
            (vtype, "Bounds(lower=0, upper=Unbounded)")] * 2
        assert m.objective.get_offset() == 3.0


@pytest.mark.parametrize("names, error, text", [
    (["a", "b", "c"], PyVariableNamesError,
     "number of variable names does not match number of variables: is 3, expected 2"),
    (["a"], PyVariableNamesError,
     "number of variable names does not match number of variables: is 1, expected 2"),
    (["a", "a"], PyVariableExistsError, "variable exists: a"),
    (["a", "1b"], PyVariableNamesError, "variable name '1b' invalid"),
])
def test_names_refused(names, error, text):
    with pytest.raises(error, match=f"^{text}"):
        to_qm(np.eye(2), None, names)


def test_arguments_refused():
    with pytest.raises(TypeError) as info:
        to_qm([[1.0]])
    text = str(info.value)
    assert text.startswith("argument 'qubo': failed to extract enum QuboType ('F64 | I64')\n")
    assert "\n- variant F64 (F64): " in text and "\n- variant I64 (I64): " in text
    with pytest.raises(TypeError, match="argument 'variable_names'"):
        to_qm(np.eye(1), None, "x")
    with pytest.raises(TypeError, match="argument 'vtype'"):
        to_qm(np.eye(1), None, None, None, 0)
    with pytest.raises(TypeError, match="argument 'offset'"):
        to_qm(np.eye(1), "1")
    with pytest.raises(TypeError, match="argument 'name'"):
        to_qm(np.eye(1), None, None, 5)
    with pytest.raises(PyModelVtypeError, match="^unexpected Vtype: InvertedBinary"):
        to_qm(np.eye(1), None, None, None, IB)


@pytest.mark.parametrize("rows, cols", [(2, 3), (3, 2), (0, 2), (1, 0)])
def test_non_square_is_refused(rows, cols):
    with pytest.raises(ValueError, match=rf"^the QUBO matrix must be square, got shape \({rows}, {cols}\)$"):
        to_qm(np.ones((rows, cols)))


def misaligned(a):
    """A copy of `a` whose data starts one byte past an aligned address."""
    raw = np.zeros(a.nbytes + 1, dtype=np.uint8)
    out = np.frombuffer(raw.data, dtype=a.dtype, count=a.size, offset=1).reshape(a.shape)
    out[...] = a
    assert out.ctypes.data % a.itemsize != 0
    return out


BASE = np.array([[1.5, -2.0, 0.0, 4.0], [3.0, 0.0, 7.0, -1.0],
                 [0.25, 2.0, -3.0, 0.0], [5.0, 0.0, 1.0, 2.0]])

# (label, array): every accepted layout gives the model of the C-ordered float64 copy.
LAYOUTS = [
    ("C order", BASE),
    ("Fortran order", np.asfortranarray(BASE)),
    ("transpose", BASE.T.copy().T),
    ("reversed rows and columns", BASE[::-1, ::-1].copy()[::-1, ::-1]),
    ("strided slice", np.repeat(np.repeat(BASE, 2, axis=0), 3, axis=1)[::2, ::3]),
    ("misaligned", misaligned(BASE)),
    ("int64", BASE.round().astype(np.int64)),
    ("int64 Fortran order", np.asfortranarray(BASE.round().astype(np.int64))),
    ("int64 strided", np.repeat(BASE.round().astype(np.int64), 2, axis=1)[:, ::2]),
    ("int64 misaligned", misaligned(BASE.round().astype(np.int64))),
]


@pytest.mark.parametrize("label, array", LAYOUTS, ids=[label for label, _ in LAYOUTS])
def test_layouts_read_the_logical_matrix(label, array):
    expected = to_qm(np.ascontiguousarray(array, dtype=np.float64), None, None, "m")
    assert shape_of(to_qm(array, None, None, "m")) == shape_of(expected)


@pytest.mark.parametrize("array", [
    BASE.astype(np.float32), BASE.astype(np.int32), BASE.astype(np.uint64), BASE > 0,
    BASE.astype(">f8"), BASE.astype(">i8"), BASE.astype(object), BASE.astype(np.complex128),
    BASE[0], BASE.reshape(2, 2, 4), np.float64(1.0)],
    ids=["float32", "int32", "uint64", "bool", ">f8", ">i8", "object", "complex", "1-D", "3-D",
         "scalar"])
def test_other_arrays_are_refused(array):
    with pytest.raises(TypeError, match=r"^argument 'qubo': failed to extract enum QuboType"):
        to_qm(array)


def test_array_is_copied_before_translation():
    q = np.array([[1.0, 2.0], [0.0, 1.0]])
    m = to_qm(q)
    q[0, 1] = 100.0
    assert m.objective.quadratic_items()[0][2] == 2.0


def test_array_changed_by_a_later_argument_is_read_as_it_is_then():
    # The offset's __float__ runs after the array was converted: a resized array's old memory is
    # gone, a reshaped one reads as its new shape.
    q = np.ones((40, 40))

    class Shrinking:
        def __float__(self):
            q.resize((2, 2), refcheck=False)
            return 0.0

    m = PyQuboTranslator.to_qm(q, Shrinking(), None, None, None)
    assert PyQuboTranslator.from_qm(m).matrix.shape == (2, 2)
    flat = np.ones((4, 4))

    class Flattening:
        def __float__(self):
            flat.shape = (16,)
            return 0.0

    with pytest.raises(TypeError, match=r"^argument 'qubo': failed to extract enum QuboType"):
        PyQuboTranslator.to_qm(flat, Flattening(), None, None, None)


# --- from_qm ---


def test_round_trip_gives_the_symmetric_matrix():
    for vtype in (B, S):
        m = to_qm(BASE, 1.25, ["a", "b", "c", "d"], "rt", vtype)
        qubo = PyQuboTranslator.from_qm(m)
        assert isinstance(qubo, PyQubo)
        assert np.array_equal(qubo.matrix, (BASE + BASE.T) / 2)
        assert qubo.variable_names == ["a", "b", "c", "d"]
        assert (qubo.offset, qubo.name, qubo.vtype) == (1.25, "rt", vtype)
        again = to_qm(qubo.matrix, qubo.offset, qubo.variable_names, qubo.name, qubo.vtype)
        assert shape_of(again) == shape_of(m)


def test_getters_copy():
    qubo = PyQuboTranslator.from_qm(to_qm(np.eye(2)))
    m = qubo.matrix
    assert m.dtype == np.float64 and m.shape == (2, 2) and m.flags.c_contiguous
    m[0, 0] = 9.0
    qubo.variable_names.append("z")
    assert qubo.matrix[0, 0] == 1.0 and qubo.variable_names == ["x_0", "x_1"]
    assert qubo.matrix is not qubo.matrix
    with pytest.raises(AttributeError):
        qubo.offset = 1.0
    with pytest.raises(TypeError, match="cannot create"):
        PyQubo()


def test_unused_variables_get_zero_rows(env):
    x, _, z = (PyVariable(n, B, env=env) for n in "xyz")
    m = PyModel("m", PySense.Min, env)
    m.objective = 3 * x * z + 2 * z + 1
    qubo = PyQuboTranslator.from_qm(m)
    assert qubo.variable_names == ["x", "y", "z"]
    assert qubo.matrix.tolist() == [[0, 0, 1.5], [0, 0, 0], [1.5, 0, 2]]
    assert qubo.offset == 1.0 and qubo.vtype == B


def test_empty_and_constant_models(env):
    empty = PyQuboTranslator.from_qm(PyModel("e", PySense.Min, env))
    assert empty.matrix.shape == (0, 0) and empty.variable_names == [] and empty.vtype == B
    PyVariable("x", S, env=env)
    m = PyModel("c", PySense.Min, env)
    m.objective = PyExpression.const(4.0, env)
    qubo = PyQuboTranslator.from_qm(m)
    assert qubo.matrix.tolist() == [[0.0]] and qubo.offset == 4.0 and qubo.vtype == B


def refusal_cases(env):
    x, y = PyVariable("x", B, env=env), PyVariable("y", B, env=env)
    s, i = PyVariable("s", S, env=env), PyVariable("i", I, env=env)

    def model(objective, sense=PySense.Min, constraint=None):
        m = PyModel("m", sense, env)
        m.objective = objective
        if constraint is not None:
            m.add_constraint(constraint)
        return m

    return [
        (model(x * y * s), PyModelNotQuadraticError, "the model is not linear or quadratic"),
        (model(x * y, constraint=x <= 1), PyModelNotUnconstrainedError,
         "the model is not unconstrained"),
        (model(x * y, PySense.Max), PyModelSenseNotMinimizeError,
         "the model's sense is not Minimize"),
        (model(x + s), PyModelVtypeError, None),
        (model(i + 0), PyModelVtypeError, None),
        (model(x.inv() + 0), PyModelVtypeError, None),
        (model(x + x.inv() * y), PyModelVtypeError, None),
    ]


QUBO_VTYPE_TEXTS = [None, None, None, "model's variables must be a single vtype",
                    "model's vtype must be binary or spin", "model's vtype must be binary or spin",
                    "model's vtype must be binary or spin"]


@pytest.mark.parametrize("case", range(7))
def test_from_qm_refusals(env, case):
    model, error, text = refusal_cases(env)[case]
    text = text or f"unexpected Vtype: {QUBO_VTYPE_TEXTS[case]}"
    with pytest.raises(error, match=f"^{text}$"):
        PyQuboTranslator.from_qm(model)


def test_removed_variable_is_reported(env):
    x, y = PyVariable("x", B, env=env), PyVariable("y", B, env=env)
    m1, m2 = PyModel("a", PySense.Min, env), PyModel("b", PySense.Min, env)
    m1.objective = x + y
    m2.objective = 2 * x
    m2.substitute(x, y)  # removes x from the shared environment
    with pytest.raises(PyVariableNotExistingError):
        PyQuboTranslator.from_qm(m1)


@pytest.mark.parametrize("vtype", [B, S])
def test_energies_match_the_model_on_every_assignment(env, vtype):
    rng = np.random.default_rng(7)
    names = ["a", "b", "c", "d"]
    xs = [PyVariable(n, vtype, env=env) for n in names]
    PyVariable("unused", vtype, env=env)
    m = PyModel("m", PySense.Min, env)
    objective = PyExpression.const(float(rng.normal()), env)
    for k, u in enumerate(xs):
        objective += float(rng.normal()) * u
        for v in xs[k + 1:]:
            objective += float(rng.normal()) * u * v
    m.objective = objective
    qubo = PyQuboTranslator.from_qm(m)
    Q = qubo.matrix
    values = [0, 1] if vtype == B else [-1, 1]
    for assignment in itertools.product(values, repeat=len(qubo.variable_names)):
        sample = dict(zip(qubo.variable_names, assignment))
        z = np.array(assignment, dtype=float)
        energy = float(np.diag(Q) @ z + (z @ Q @ z - np.diag(Q) @ (z * z))) + qubo.offset
        assert energy == pytest.approx(m.objective.evaluate_sample(sample), abs=1e-9)
        # The model translated back gives the same energy.
    back = to_qm(Q, qubo.offset, qubo.variable_names, None, vtype)
    for assignment in itertools.product(values, repeat=len(qubo.variable_names)):
        sample = dict(zip(qubo.variable_names, assignment))
        assert back.objective.evaluate_sample(sample) == pytest.approx(
            m.objective.evaluate_sample(sample), abs=1e-9)
