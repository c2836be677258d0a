# Google's Protocol Buffers runtime as an independent judge of the encodings: it reads what the
# module writes, and the module reads what it writes.
import importlib
import pathlib
import shutil
import subprocess
import sys
import warnings

import pytest

from _qm import PyBounds, PyEnvironment, PyModel, PySense, PySolution, PyVariable, PyVtype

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
