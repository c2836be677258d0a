# Google's Protocol Buffers runtime as an independent judge of the encodings: it reads what the
# module writes, and the module reads what it writes.
import importlib
import pathlib
import shutil
import subprocess
import sys
import warnings

import pytest

from _qm import PyBounds, PyDecodeError, PyEnvironment, PyModel, PySense, PySolution, PyVariable, PyVtype

PROTO = pathlib.Path(__file__).resolve().parents[2] / "src" / "serialize" / "qm.proto"


@pytest.fixture(scope="module")
def wire(tmp_path_factory):
    with warnings.catch_warnings():  # the runtime's own use of deprecated datetime calls
        warnings.simplefilter("ignore", DeprecationWarning)
        pytest.importorskip("google.protobuf.internal.well_known_types")
    protoc = shutil.which("protoc")
    if protoc is None:
        pytest.skip("protoc is not installed")
    out = tmp_path_factory.mktemp("wire")
    subprocess.run([protoc, f"--python_out={out}", f"-I{PROTO.parent}", PROTO.name], check=True)
    sys.path.insert(0, str(out))
    try:
        return importlib.import_module("qm_pb2")
    finally:
        sys.path.remove(str(out))


def opened(wire, data):
    """(version, message bytes) of an uncompressed envelope, read by the runtime."""
    outer = wire.SerVersioned.FromString(data)
    inner = wire.SerCompressed.FromString(outer.data)
    assert not inner.compressed
    return outer.version, inner.data


def test_runtime_reads_the_encodings(wire, env):
    x = PyVariable("x", PyVtype.Binary, env=env)
    n = PyVariable("n", PyVtype.Integer, PyBounds(-2, 9), env=env)
    m = PyModel("judge", PySense.Max, env)
    m.objective = 3 * x + 0.5 * x * n - 4
    m.add_constraint(x + n <= 5, "cap")

    version, data = opened(wire, m.encode(False))
    message = wire.SerModel.FromString(data)
    assert (version, message.name, message.sense) == (0, "judge", "Maximize")
    environment = wire.SerEnvironment.FromString(message.environment)
    assert list(environment.binary_names) == ["x"] and list(environment.integer_names) == ["n"]
    assert list(environment.integer_bounds_lower) == [-2] and list(environment.integer_bounds_upper) == [9]
    objective = wire.SerExpression.FromString(message.objective)
    assert objective.offset == -4 and objective.linear[0] == 3.0
    assert list(objective.quad_neighborhoods_values) == [0.5]
    constraints = wire.SerConstraintCollection.FromString(message.constraints)
    assert list(constraints.names) == ["cap"] and list(constraints.rhsides) == [5.0]

    sol = PySolution.from_dict({"x": 1, "n": 3}, env, None, None, None, None, None)
    version, data = opened(wire, sol.encode(False))
    solution = wire.SerSolution.FromString(data)
    assert version == 1 and solution.num_samples == 1
    assert sorted(solution.variable_names) == ["n", "x"]


def test_module_reads_the_runtime(wire):
    message = wire.SerEnvironment(varcount=2, binary=[0], binary_names=["a"], real=[1], real_names=["r"],
                                  real_bounds_has_lower=[True], real_bounds_has_upper=[False],
                                  real_bounds_lower=[-1.5])
    data = wire.SerVersioned(data=wire.SerCompressed(data=message.SerializeToString()).SerializeToString())
    env = PyEnvironment.decode(data.SerializeToString())
    a, r = env.get_variable("a"), env.get_variable("r")
    assert (a.vtype, r.vtype) == (PyVtype.Binary, PyVtype.Real)
    assert r.bounds.lower == -1.5 and env.num_variables == 2


def wrapped(wire, message, version=0):
    inner = wire.SerCompressed(data=message.SerializeToString()).SerializeToString()
    return wire.SerVersioned(version=version, data=inner).SerializeToString()


def written_model(wire, **changes):
    """A model written from the schema's comments alone: x0 x1 x2 Binary, n at index 4 (index 3
    a ghost); objective 2 x0 - x2 + 3 x0 x1 + 0.5 x1 n + 4 x0 x1 x2 + 1.5, two constraints."""
    environment = wire.SerEnvironment(
        varcount=4, binary=[0, 1, 2], binary_names=["x0", "x1", "x2"], integer=[4], integer_names=["n"],
        integer_bounds_has_lower=[True], integer_bounds_has_upper=[True], integer_bounds_lower=[0],
        integer_bounds_upper=[7], variables_len=5, ghosts=[3])
    objective = dict(active=[True, False, True], offset=1.5, linear=[2, 0, -1],
                     quad_size=2, quad_neighborhood_indices=[0, 1], quad_neighborhoods=[1, 4],
                     quad_neighborhoods_values=[3, 0.5], quad_neighborhoods_len=[1, 1],
                     ho_size=1, ho_values=[4], ho_indices=[0, 1, 2], ho_lens=[3])
    objective.update(changes.pop("objective", {}))
    lhs = [wire.SerExpression(active=[True, True], linear=[1, 1]),
           wire.SerExpression(active=[False, False, False, False, True], linear=[0, 0, 0, 0, 1])]
    constraints = dict(lhsides=[e.SerializeToString() for e in lhs], rhsides=[1, 3],
                       comparators=[wire.LE, wire.GE], names=["pick", "floor"])
    constraints.update(changes.pop("constraints", {}))
    fields = dict(objective=wire.SerExpression(**objective).SerializeToString(),
                  constraints=wire.SerConstraintCollection(**constraints).SerializeToString(),
                  environment=environment.SerializeToString(), name="written", sense="Minimize")
    fields.update(changes)
    return wrapped(wire, wire.SerModel(**fields))


def test_module_reads_what_the_schema_describes(wire):
    # A writer that knows nothing but qm.proto, its field types and its comments.
    model = PyModel.decode(written_model(wire))
    expected = PyModel("written", PySense.Min, None)
    x0, x1, x2 = (expected.add_variable(name) for name in ("x0", "x1", "x2"))
    n = expected.add_variable("n", PyVtype.Integer, 0, 7)
    expected.objective = 2 * x0 - x2 + 3 * x0 * x1 + 0.5 * x1 * n + 4 * x0 * x1 * x2 + 1.5
    expected.add_constraint(x0 + x1 <= 1, "pick")
    expected.add_constraint(n >= 3, "floor")
    assert str(model) == str(expected)
    assert model.environment.get_variable("n").id == 4

    # What the comments warn of: linear coefficients without active flags, terms without their
    # size field and constraint lists of unequal length are dropped without an error.
    assert str(PyModel.decode(written_model(wire, objective={"active": []})).objective) == \
        "4 x0 x1 x2 + 3 x0 x1 + 0.5 x1 n + 1.5"
    assert str(PyModel.decode(written_model(wire, objective={"quad_size": 0, "ho_size": 0})).objective) \
        == "2 x0 - x2 + 1.5"
    assert PyModel.decode(written_model(wire, constraints={"names": []})).num_constraints == 0
    # sense is required text; the short forms are read too.
    assert PyModel.decode(written_model(wire, sense="Max")).sense == PySense.Max
    for sense in ("", "minimize"):
        with pytest.raises(PyDecodeError, match="^decoding failed: Matching variant not found$"):
            PyModel.decode(written_model(wire, sense=sense))


def test_module_reads_a_written_solution(wire):
    # Two samples of a Binary column a and an Integer column k; bit i of bins is sample i of a.
    message = wire.SerSolution(num_samples=2, variable_names=["a", "k"], sense="Maximize",
                               sample_types=bytes([0, 2]), bins=bytes([0b10]), n_bins=2, ints=[5, -1],
                               counts=[1, 3], obj_values=[0.5, 2.5])
    solution = PySolution.decode(wrapped(wire, message, version=1))
    assert solution.variable_names == ["a", "k"] and solution.sense == PySense.Max
    assert solution.samples.tolist() == [[0, 5], [1, -1]]
    assert solution.counts.tolist() == [1, 3] and solution.obj_values.tolist() == [0.5, 2.5]
    message.sense = ""
    with pytest.raises(PyDecodeError, match="^decoding failed: Matching variant not found$"):
        PySolution.decode(wrapped(wire, message, version=1))
