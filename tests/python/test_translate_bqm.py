# PyBqmTranslator: NumPy coefficient arrays to models and back into lists.
import itertools

import pytest

np = pytest.importorskip("numpy")

from _qm import (PyBqmTranslator, PyExpression, PyInternalPanicError, PyModel,
                 PyModelNotQuadraticError, PyModelVtypeError, PySense, PyVariable,
                 PyVariableExistsError, PyVariableNamesError, PyVtype)

B, S, I, R, IB = PyVtype.Binary, PyVtype.Spin, PyVtype.Integer, PyVtype.Real, PyVtype.InvertedBinary


def f64(*values):
    return np.array(values, dtype=np.float64)


def u64(*values):
    return np.array(values, dtype=np.uint64)


def to_qm(vars, vtype=B, offset=0.0, linears=(), linear_indices=(), quads=(), rows=(), cols=(),
          name=None):
    return PyBqmTranslator.to_qm(vars, vtype, offset, f64(*linears), u64(*linear_indices),
                                 f64(*quads), u64(*rows), u64(*cols), name)


def terms(model):
    obj = model.objective
    return (obj.get_offset(), [(v.name, c) for v, c in obj.linear_items()],
            [(a.name, b.name, c) for a, b, c in obj.quadratic_items()])


def test_example_of_the_b_a_order():
    m = to_qm(["a", "b"], B, 1.0, [2.0], [1], [3.0], [0], [1])
    assert m.name == "unnamed" and m.sense == PySense.Min
    assert PyBqmTranslator.from_qm(m) == (1.0, [2.0, 0.0], [3.0], [1], [0], B, ["b", "a"])
    result = PyBqmTranslator.from_qm(m)
    assert [type(x) for x in result] == [float, list, list, list, list, PyVtype, list]
    assert type(result[3][0]) is int and type(result[2][0]) is float


def test_entries_add_up():
    m = to_qm(["a", "b", "c"], B, 0.5, [1.0, 2.0, 4.0], [2, 0, 2], [1.0, 2.0, 0.0],
              [0, 1, 2], [1, 0, 1], "sums")
    assert m.name == "sums"
    assert terms(m) == (0.5, [("a", 2.0), ("c", 5.0)], [("a", "b", 3.0)])
    assert m.environment.num_variables == 3


@pytest.mark.parametrize("vtype, expected", [
    (B, (1.0, [("a", 2.5)], [])),   # x * x = x
    (S, (3.5, [], [])),             # s * s = 1
    (I, (1.0, [], [("a", "a", 2.5)])),
    (R, (1.0, [], [("a", "a", 2.5)])),
])
def test_self_pairs_follow_the_product_rules(vtype, expected):
    assert terms(to_qm(["a"], vtype, 1.0, [], [], [2.5], [0], [0])) == expected


def test_empty_arrays_keep_every_variable():
    m = to_qm(["a", "b"], S, -2.0)
    assert terms(m) == (-2.0, [], [])
    assert [v.name for v in m.environment.variables()] == ["a", "b"]
    assert PyBqmTranslator.from_qm(m) == (-2.0, [], [], [], [], B, [])


@pytest.mark.parametrize("linear_indices, rows, cols, index", [
    ([2], [], [], 2), ([0], [0], [5], 5), ([0], [3], [7], 3)])
def test_index_out_of_range_is_an_internal_failure(linear_indices, rows, cols, index):
    with pytest.raises(PyInternalPanicError,
                       match=f"^internal panic: index out of bounds: the len is 2 but the index is {index}$"):
        to_qm(["a", "b"], B, 0.0, [1.0] * len(linear_indices), linear_indices, [1.0] * len(rows),
              rows, cols)


def test_arrays_of_different_lengths_are_refused():
    with pytest.raises(ValueError, match="^linears and linear_indices differ in length: 3 and 2$"):
        to_qm(["a"], B, 0.0, [1.0, 2.0, 3.0], [0, 0])
    with pytest.raises(ValueError,
                       match="^quads, quads_rows and quads_cols differ in length: 1, 1 and 0$"):
        to_qm(["a"], B, 0.0, [], [], [1.0], [0], [])
    # Lengths are checked before contiguity.
    with pytest.raises(ValueError):
        PyBqmTranslator.to_qm(["a"], B, 0.0, f64(1.0, 2.0, 3.0)[::2], u64(0, 0, 0), f64(), u64(),
                              u64(), None)


def misaligned(a):
    raw = np.zeros(a.nbytes + 1, dtype=np.uint8)
    out = np.frombuffer(raw.data, dtype=a.dtype, count=a.size, offset=1)
    out[...] = a
    return out


ARGS = ["linears", "linear_indices", "quads", "quads_rows", "quads_cols"]


def call_with(position, array):
    args = [f64(1.0, 0.5), u64(0, 1), f64(2.0, 4.0), u64(0, 1), u64(1, 1)]
    args[position] = array
    return PyBqmTranslator.to_qm(["a", "b"], B, 0.0, *args, None)


@pytest.mark.parametrize("position", range(5), ids=ARGS)
def test_array_acceptance(position):
    element = [f64, u64, f64, u64, u64][position]
    good = element(*[[1.0, 0.5], [0, 1], [2.0, 4.0], [0, 1], [1, 1]][position])
    expected = terms(call_with(position, good))
    assert terms(call_with(position, misaligned(good))) == expected
    other = np.uint64 if element is f64 else np.float64
    for bad in (good.astype(other), good.astype(good.dtype.newbyteorder(">")),
                good.astype(np.int64), good.reshape(1, 2), list(good), None):
        with pytest.raises(TypeError, match=f"^argument '{ARGS[position]}': "):
            call_with(position, bad)
    strided = np.repeat(good, 2)[::2]
    with pytest.raises(TypeError, match="^The given array is not contiguous$"):
        call_with(position, strided)


def test_other_arguments_refused():
    with pytest.raises(TypeError, match="argument 'vars'"):
        to_qm("ab")
    with pytest.raises(TypeError, match="argument 'vtype'"):
        to_qm(["a"], 0)
    with pytest.raises(TypeError, match="argument 'name'"):
        to_qm(["a"], B, 0.0, name=3)
    with pytest.raises(PyVariableExistsError):
        to_qm(["a", "a"])
    with pytest.raises(PyVariableNamesError):
        to_qm(["a b"])
    with pytest.raises(PyModelVtypeError, match="^unexpected Vtype: InvertedBinary"):
        to_qm(["a"], IB)


def test_round_trip():
    rng = np.random.default_rng(3)
    names = [f"v{k}" for k in range(6)]
    rows = rng.integers(0, 6, 20).astype(np.uint64)
    cols = rng.integers(0, 6, 20).astype(np.uint64)
    for vtype in (B, S):
        m = PyBqmTranslator.to_qm(names, vtype, 1.5, rng.normal(size=6), np.arange(6, dtype=np.uint64),
                                  rng.normal(size=20), rows, cols, "rt")
        offset, linear, quads, qr, qc, vt, order = PyBqmTranslator.from_qm(m)
        assert vt == vtype
        back = PyBqmTranslator.to_qm(order, vtype, offset, np.array(linear),
                                     np.arange(len(order), dtype=np.uint64), np.array(quads),
                                     np.array(qr, dtype=np.uint64), np.array(qc, dtype=np.uint64),
                                     None)
        assert terms(back)[0] == terms(m)[0]
        assert sorted(terms(back)[1]) == sorted(terms(m)[1])
        assert sorted(terms(back)[2]) == sorted(terms(m)[2])
        # Each pair once, row before column in index order.
        assert all(order.index(a) != order.index(b) for a, b, _ in terms(m)[2])
        assert len(set(zip(qr, qc))) == len(qr)


def test_from_qm_copies_and_leaves_the_model(env):
    x, y = PyVariable("x", S, env=env), PyVariable("y", S, env=env)
    m = PyModel("m", PySense.Min, env)
    m.objective = 2 * x * y - x
    assert PyBqmTranslator.from_qm(m) == (0.0, [-1.0, 0.0], [2.0], [0], [1], S, ["x", "y"])
    assert terms(m) == (0.0, [("x", -1.0)], [("x", "y", 2.0)])


@pytest.mark.parametrize("objective, text", [
    (lambda x, y, s, i: x + s, "variables have different vtypes"),
    (lambda x, y, s, i: i + 0, "vtype is not Vtype.BINARY or Vtype.SPIN"),
    (lambda x, y, s, i: x.inv() + 0, "vtype is not Vtype.BINARY or Vtype.SPIN"),
    (lambda x, y, s, i: x * y + x.inv(), "vtype is not Vtype.BINARY or Vtype.SPIN"),
])
def test_vtype_refusals(env, objective, text):
    x, y = PyVariable("x", B, env=env), PyVariable("y", B, env=env)
    s, i = PyVariable("s", S, env=env), PyVariable("i", I, env=env)
    m = PyModel("m", PySense.Min, env)
    m.objective = objective(x, y, s, i)
    with pytest.raises(PyModelVtypeError, match=f"^unexpected Vtype: {text}$"):
        PyBqmTranslator.from_qm(m)
    m.objective = x * y * PyVariable("z", B, env=env)
    with pytest.raises(PyModelNotQuadraticError):
        PyBqmTranslator.from_qm(m)


def test_constant_objective(env):
    m = PyModel("m", PySense.Min, env)
    m.objective = PyExpression.const(-0.0, env)
    assert PyBqmTranslator.from_qm(m) == (0.0, [], [], [], [], B, [])


@pytest.mark.parametrize("vtype", [B, S])
def test_energies_match_brute_force(vtype):
    rng = np.random.default_rng(11)
    names = ["a", "b", "c", "d"]
    linears, quads = rng.normal(size=4), rng.normal(size=8)
    rows = rng.integers(0, 4, 8).astype(np.uint64)
    cols = rng.integers(0, 4, 8).astype(np.uint64)
    m = PyBqmTranslator.to_qm(names, vtype, 0.75, linears, np.arange(4, dtype=np.uint64), quads,
                              rows, cols, None)
    offset, linear, q, qr, qc, _, order = PyBqmTranslator.from_qm(m)
    values = [0, 1] if vtype == B else [-1, 1]
    for assignment in itertools.product(values, repeat=4):
        x = dict(zip(names, assignment))
        direct = 0.75 + sum(linears[k] * x[names[k]] for k in range(4)) + sum(
            quads[k] * x[names[rows[k]]] * x[names[cols[k]]] for k in range(8))
        listed = offset + sum(c * x[n] for n, c in zip(order, linear)) + sum(
            c * x[order[r]] * x[order[s]] for c, r, s in zip(q, qr, qc))
        assert m.objective.evaluate_sample(x) == pytest.approx(direct, abs=1e-9)
        assert listed == pytest.approx(direct, abs=1e-9)
