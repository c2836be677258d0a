"""The constrained-to-unconstrained pipeline from Python, against building its output objective
with quicksum.

The model (scale s, the model of bench/native/bench_pipeline.cpp): 10**5 s Binary and 10**4 s
Integer variables (ranges 1 to 100), an objective with a term per variable, 10**4 s `<=` and
10**4 s `==` rows of 10 terms (8 binaries, 2 integers), integer coefficients. Cases:
  pipeline    PyPassManager([PyToUnconstrainedBinaryPipeline.create(1.0)]).run(model)
  quicksum    the pipeline's output objective built from Python on a new environment: the same
              binaries, each Integer variable's and each slack's weighted bits, the objective with
              every Integer variable replaced by its expansion (quicksum), and per row the
              penalty factor * d * d, d = quicksum(row) - slack (<=) or - rhs (==)

Each figure is the best of --repeat runs, in milliseconds. Goals: the pipeline takes no longer
than the quicksum build (ratio quicksum / pipeline >= 1), and scale 4 costs at most 4.5 times
scale 1. Without the pipeline's Python class only the quicksum build is timed.
Usage: ./dev bench [--scale S] [--repeat R]   (scales S and 4 S; --scale 0 skips this script)
"""
import argparse
import sys

import _qm
from _qm import PyBounds, PyEnvironment, PyExpression, PyModel, PySense, PyVariable, PyVtype, quicksum
from expressions import best  # this directory is the script's import path


def coefficient(k):
    c = k % 7 - 3
    return float(c if c != 0 else 1)


def shape(scale):
    nb, ni = 100000 * scale, 10000 * scale
    upper = [1 + (j * 37) % 100 for j in range(ni)]

    def row(r, salt):
        bins = [((r * 8 + k + salt * 7919) % nb, coefficient(r + k + salt)) for k in range(8)]
        ints = [((r * 2 + k + salt) % ni, coefficient(r + 3 * k + salt + 1)) for k in range(2)]
        return bins, ints, float(5 + r % 10)

    rows = 10000 * scale
    return nb, ni, upper, [row(r, 0) for r in range(rows)], [row(r, 1) for r in range(rows)]


def input_model(s):
    nb, ni, upper, le, eq = s
    env = PyEnvironment()
    xs = [PyVariable(f"x{i}", PyVtype.Binary, env=env) for i in range(nb)]
    ys = [PyVariable(f"y{j}", PyVtype.Integer, PyBounds(0, upper[j]), env) for j in range(ni)]
    m = PyModel("bench", PySense.Min, env)
    m.objective = quicksum((coefficient(i) * xs[i] for i in range(nb)), start=PyExpression(env))
    m.objective += quicksum((float(j % 5 + 1) * ys[j] for j in range(ni)), start=PyExpression(env))
    for rows, prefix, op in ((le, "le", "<="), (eq, "eq", "==")):
        for r, (bins, ints, rhs) in enumerate(rows):
            lhs = quicksum([c * xs[i] for i, c in bins] + [c * ys[j] for j, c in ints])
            m.add_constraint(lhs <= rhs if op == "<=" else lhs == rhs, f"{prefix}{r}")
    return m


def weights(rng):
    top = rng.bit_length() - 1
    return [1 << i if i < top else rng - (1 << top) + 1 for i in range(top + 1)]


def quicksum_objective(s):
    """The pipeline's output objective, built from Python."""
    nb, ni, upper, le, eq = s
    env = PyEnvironment()
    xs = [PyVariable(f"x{i}", PyVtype.Binary, env=env) for i in range(nb)]

    def expansion(name, lower, upper_):
        bits = [(w, PyVariable(f"{name}_b{i}", PyVtype.Binary, env=env))
                for i, w in enumerate(weights(int(upper_ - lower)))]
        return quicksum((float(w) * b for w, b in bits), start=PyExpression(env)) + lower

    slack_lower = [sum(min(c, 0.0) for _, c in bins) + sum(min(c * upper[j], 0.0) for j, c in ints)
                   for bins, ints, _ in le]
    ys = [expansion(f"y{j}", 0.0, upper[j]) for j in range(ni)]
    slacks = [expansion(f"slack_le{r}", slack_lower[r], rhs) for r, (_, _, rhs) in enumerate(le)]
    objective = quicksum((coefficient(i) * xs[i] for i in range(nb)), start=PyExpression(env))
    objective += quicksum((float(j % 5 + 1) * ys[j] for j in range(ni)), start=PyExpression(env))
    # The maximum bias of that objective: an integer's largest weight times its coefficient.
    factor = max(3.0, max(float(j % 5 + 1) * max(weights(upper[j])) for j in range(ni)))
    for rows, with_slack in ((le, True), (eq, False)):
        for r, (bins, ints, rhs) in enumerate(rows):
            d = quicksum([c * xs[i] for i, c in bins] + [c * ys[j] for j, c in ints])
            d = d - slacks[r] if with_slack else d - rhs
            objective += factor * (d * d)
    return objective


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--scale", type=int, default=1)
    ap.add_argument("--repeat", type=int, default=2)
    args = ap.parse_known_args()[0]
    if args.scale == 0:
        return 0
    pipeline = getattr(getattr(_qm, "PyToUnconstrainedBinaryPipeline", None), "create", None)
    figures = {}
    for scale in (args.scale, 4 * args.scale):
        s = shape(scale)
        built = best(lambda: quicksum_objective(s), args.repeat)
        run = None
        if pipeline is not None:
            model = input_model(s)
            manager = _qm.PyPassManager([pipeline(1.0)])
            run = best(lambda: manager.run(model), args.repeat)
        figures[scale] = (run, built)
        if run is None:
            print(f"scale {scale}: quicksum build {built:9.1f} ms (the pipeline class is absent)")
        else:
            print(f"scale {scale}: pipeline {run:9.1f} ms, quicksum build {built:9.1f} ms: "
                  f"{built / run:5.2f}x (goal >= 1x)")
    (r1, b1), (r4, b4) = figures[args.scale], figures[4 * args.scale]
    if r1 is not None:
        print(f"pipeline at scale {4 * args.scale} / scale {args.scale}: {r4 / r1:5.2f}x "
              f"(goal <= 4.5x)")
    print(f"quicksum build at scale {4 * args.scale} / scale {args.scale}: {b4 / b1:5.2f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
