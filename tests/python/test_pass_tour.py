# A constrained model with Integer and Binary variables and <=, >= and == rows, carried through
# the files, the constrained-to-unconstrained pipeline and the matrices, and every assignment of
# the QUBO's binaries brought back: the best feasible one is the optimum found by brute force.
import itertools

import pytest

import _qm
from _qm import (PyBounds, PyBqmTranslator, PyLpTranslator, PyModel, PyMpsTranslator,
                 PyPassManager, PyQuboTranslator, PySense, PySolution, PyVariable, PyVtype)

create = getattr(getattr(_qm, "PyToUnconstrainedBinaryPipeline", None), "create", None)
pytestmark = pytest.mark.skipif(create is None, reason="the ready-made pipeline has not landed")


def tour_model(env):
    with env:
        x1 = PyVariable("x1", PyVtype.Binary)
        x2 = PyVariable("x2", PyVtype.Binary)
        y = PyVariable("y", PyVtype.Integer, PyBounds(0, 3))
    m = PyModel("tour", PySense.Max, env)
    m.set_objective(2 * x1 + x2 + 3 * y)
    m.add_constraint(x1 + y <= 3, "cap")
    m.add_constraint(x2 + y >= 1, "floor")
    m.add_constraint(x1 + x2 == 1, "one")
    return m


def brute_force():
    """The optimum of tour_model over its whole domain, computed in Python."""
    best = None
    for x1, x2, y in itertools.product([0, 1], [0, 1], range(4)):
        sample = {"x1": x1, "x2": x2, "y": y}
        if not (x1 + y <= 3 and x2 + y >= 1 and x1 + x2 == 1):
            continue
        value = 2 * x1 + x2 + 3 * y
        if best is None or value > best[0]:
            best = (value, sample)
    return best


def test_tour(env):
    model = tour_model(env)
    assert "cap: x1 + y <= 3" in str(model)
    # Files: written and read back.
    for translator in [PyLpTranslator, PyMpsTranslator]:
        again = translator.to_qm(translator.from_qm(model))
        assert translator.from_qm(again) == translator.from_qm(model)
    # The pipeline.
    pipeline = create(4.0)
    assert pipeline.name == "constrained-to-unconstrained" and len(pipeline) == 10
    assert pipeline.requires == []
    manager = PyPassManager([pipeline])
    ir = manager.run(model)
    converted = ir.model
    assert converted.sense == PySense.Min and len(converted.constraints) == 0
    assert all(v == PyVtype.Binary for v in converted.vtypes())
    # Matrices.
    qubo = PyQuboTranslator.from_qm(converted)
    names = list(qubo.variable_names)
    assert len(names) <= 20
    bqm = PyBqmTranslator.from_qm(converted)
    assert len(bqm[1]) == len(names)
    # Every assignment of the binaries, carried back and evaluated on the original model.
    samples = [dict(zip(names, bits)) for bits in itertools.product([0, 1], repeat=len(names))]
    solution = PySolution.from_dicts(samples, None, converted, None, None, None, None)
    back = manager.backwards(solution, ir)
    assert back.variable_names == ["x1", "x2", "y"]
    results = list(back.results)
    feasible = [r for r in results if r.feasible]
    best = max(feasible, key=lambda r: r.obj_value)
    value, sample = brute_force()
    assert best.obj_value == value
    # The lowest energy of the unconstrained model lies on the optimum, decoded with the weights
    # the integer-to-binary step recorded.
    energies = converted.evaluate(solution).obj_values
    lowest = samples[min(range(len(samples)), key=energies.__getitem__)]
    weights = ir.cache["integer-to-binary"].varmap["y"]
    decoded = {"x1": lowest["x1"], "x2": lowest["x2"],
               "y": sum(w * lowest[name] for name, w in weights.items())}
    assert decoded == sample
    # The samples that differ only in slack bits came back merged.
    assert sum(r.counts for r in results) == len(samples)


def test_pipeline_surface():
    p = create(float("nan"))
    create(-1.0)
    assert p.requires == [] and len(p) == 10 and isinstance(p.satisfies, set)
    assert str(p).splitlines()[0] == "🛢️ constrained-to-unconstrained"
    assert repr(p).startswith("Pipeline { passes: [Analysis(CheckModelSpecsAnalysis")
    with pytest.raises(TypeError, match="cannot be converted to a Python pass object"):
        p.passes
    with pytest.raises(TypeError, match="argument 'penalty_factor'"):
        create("x")
    n = int(_qm.PyPipeline([]).name.split("-")[1])
    create(1.0)
    assert _qm.PyPipeline([]).name == f"pipeline-{n + 2}"
