"""Passes from Python: what the pass manager adds around Python-written passes.

Cases (n = 100 passes by default, on a model of about 100 terms):
  run        a manager of n Python-written transformation passes that do nothing
  backwards  the same manager carrying a solution back through them (all report DidTransform)
  bare       what the protocol itself costs in Python: per pass one call of _run with a new
             model copy and a new cache, and one of _backwards with a new cache (no solution
             copy, so the backward figure is an upper bound)

The overhead per pass is (manager - bare) / n, in microseconds; the goal is under 20 µs. With
the constrained-to-unconstrained pipeline present, its run through a PyPassManager is timed too
(compare with the native pipeline benchmark of bench/native).
Usage: ./dev bench [--passes N] [--repeat R]
"""
import argparse

import _qm
from _qm import (PyActionType, PyAnalysisCache, PyBounds, PyModel, PyPassManager, PySense,
                 PySolution, PyTransformationOutcome, PyTransformationPass, PyVariable, PyVtype,
                 quicksum)
from expressions import best  # this directory is the script's import path


class Nothing(PyTransformationPass):
    name = "nothing"

    def run(self, model, cache):
        pass

    def backwards(self, solution, cache):
        pass

    def _run(self, model, cache):
        return PyTransformationOutcome(model, PyActionType.DidTransform)

    def _backwards(self, solution, cache):
        return solution


def make_model(terms=100):
    env = _qm.PyEnvironment()
    with env:
        xs = [PyVariable(f"x{i}", PyVtype.Binary) for i in range(terms // 2)]
        ys = [PyVariable(f"y{i}", PyVtype.Integer, PyBounds(0, 3)) for i in range(4)]
    m = PyModel("bench", PySense.Min, env)
    m.set_objective(quicksum((i % 5 + 1) * x for i, x in enumerate(xs)))
    m.add_constraint(quicksum(xs[: terms // 4]) + ys[0] <= 10, "c0")
    m.add_constraint(quicksum(xs[terms // 4:]) - ys[1] >= 2, "c1")
    m.add_constraint(ys[2] + ys[3] == 3, "c2")
    return m, env


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--passes", type=int, default=100)
    ap.add_argument("--repeat", type=int, default=20)
    args = ap.parse_known_args()[0]
    n, rep = args.passes, args.repeat

    model, env = make_model()
    passes = [Nothing() for _ in range(n)]
    manager = PyPassManager(passes)
    ir = manager.run(model)
    values = {v.name: 0 for v in ir.model.variables()}
    solution = PySolution.from_dict(values, None, ir.model, None, None, None, None)

    def bare_run():
        for p in passes:
            p._run(PyModel.deep_clone(model), PyAnalysisCache())

    def bare_backwards():
        for p in passes:
            p._backwards(solution, PyAnalysisCache())

    t_run = best(lambda: manager.run(model), rep)
    t_back = best(lambda: manager.backwards(solution, ir), rep)
    t_bare_run = best(bare_run, rep)
    t_bare_back = best(bare_backwards, rep)
    print(f"{n} Python-written passes on a model of ~100 terms (ms, best of {rep})")
    print(f"  run        {t_run:9.3f}   bare {t_bare_run:9.3f}   "
          f"overhead/pass {(t_run - t_bare_run) * 1e3 / n:7.2f} µs (goal < 20)")
    print(f"  backwards  {t_back:9.3f}   bare {t_bare_back:9.3f}   "
          f"overhead/pass {(t_back - t_bare_back) * 1e3 / n:7.2f} µs (goal < 20)")

    create = getattr(getattr(_qm, "PyToUnconstrainedBinaryPipeline", None), "create", None)
    if create is not None:
        pipeline_manager = PyPassManager([create(10.0)])
        t_pipe = best(lambda: pipeline_manager.run(model), rep)
        print(f"  constrained-to-unconstrained pipeline from Python: {t_pipe:9.3f} ms "
              "(compare with the native pipeline benchmark)")


if __name__ == "__main__":
    main()
