"""A short tour of the _qm module: environments, variables, expressions, constraints, models.

Run it with `./dev demo`.
"""

import _qm
from _qm import (
    PyBounds,
    PyEnvironment,
    PyLpTranslator,
    PyModel,
    PyMpsTranslator,
    PySense,
    PySolution,
    PyTimer,
    PyVariable,
    PyVtype,
    quicksum,
)


def section(title):
    print()
    print(f"== {title}")


print(f"_qm {_qm.__version__}")

section("An environment holds the decision variables")
env = PyEnvironment()
with env:  # variables created inside the block join the active environment
    x = [PyVariable(f"x{i}", PyVtype.Binary) for i in range(4)]
    s = PyVariable("s", PyVtype.Spin)
    n = PyVariable("n", PyVtype.Integer, PyBounds(-5, 10))
    r = PyVariable("r", PyVtype.Real)
print(env)
for v in (x[0], s, n, r):
    print(f"  {v!s:32} {v!r}")
print(f"  ~x0 is the inverted binary of x0: {~x[0]}")

section("Operators build expressions")
objective = 3 * x[0] - 2 * x[0] * x[1] + n**2 + 0.5 * r + 1
print(f"objective          = {objective}")
print(f"degree             = {objective.degree()}")
print(f"linear terms       = {objective.linear_items()}")
print(f"x0 * x0            = {x[0] * x[0]}   (Binary: x*x = x)")
print(f"s * s              = {s * s}   (Spin: s*s = 1)")
print(f"x0 * ~x0           = {x[0] * ~x[0]}   (a variable times its inverse is 0)")

section("quicksum adds many terms in place")
weights = [1.5, -2.0, 0.25, 4.0]
total = quicksum(w * v for w, v in zip(weights, x))
print(f"quicksum           = {total}")

section("Comparisons build constraints")
budget = quicksum(x) <= 2
print(f"constraint         = {budget}")
print(f"n bounds           = {n <= 7}")

section("Evaluation, substitution, separation")
sample = {"x0": 1, "x1": 1, "x2": 0, "x3": 1, "s": -1, "n": 3, "r": 2.0}
print(f"objective(sample)  = {objective.evaluate_sample(sample)}")
print(f"x1 -> 1 - x2       : {objective.substitute(x[1], 1 - x[2])}")
with_n, rest = objective.separate([n])
print(f"separate on n      : {with_n}  |  {rest}")

section("A model: a small knapsack")
items = {"map": (9, 150), "compass": (13, 35), "water": (153, 200), "sandwich": (50, 160)}
model = PyModel("knapsack", PySense.Max, None)  # a new environment of its own
take = {name: model.add_variable(name) for name in items}  # Binary by default
model.objective = quicksum(value * take[name] for name, (weight, value) in items.items())
model.add_constraint(quicksum(weight * take[name] for name, (weight, value) in items.items()) <= 200, "capacity")
print(model)
packed = {"map": 1, "compass": 1, "water": 0, "sandwich": 1}
print(f"value of {sorted(n for n, v in packed.items() if v)} = {model.objective.evaluate_sample(packed)}")
print(f"specs: {model.get_specs()}")
model._metadata["source"] = "demo"
print(f"metadata: {model._metadata}")

section("Evaluating the knapsack on a few samples")
samples = [
    {"map": 1, "compass": 1, "water": 0, "sandwich": 1},
    {"map": 0, "compass": 0, "water": 1, "sandwich": 1},
    {"map": 1, "compass": 0, "water": 1, "sandwich": 0},
]
solution = model.evaluate(PySolution.from_dicts(samples, model.environment, None, None, None, PySense.Max, None))
print(solution)
for k, sample_view in enumerate(solution.samples):
    violated = model.violated_constraints(sample_view)
    print(f"sample {k}: value {solution.obj_values[k]:g}, violated: {[name for name, _ in violated.items()] or 'none'}")

section("Timing")
timer = PyTimer.start()
big = quicksum(x[i % 4] * (i + 1) for i in range(100_000))
timing = timer.stop()
print(f"summed 100000 terms into {big} in {timing.total_seconds * 1e3:.1f} ms")

section("A constrained model with Integer and Binary variables")
plan = PyModel("plan", PySense.Max, None)
a, b, c = (plan.add_variable(name) for name in "abc")
k = plan.add_variable("k", PyVtype.Integer, 0, 3)
plan.objective = 3 * a + 2 * b + 4 * c + k
plan.add_constraint(2 * a + 3 * b + 2 * c + k <= 5, "capacity")
plan.add_constraint(a + b + c >= 1, "cover")
plan.add_constraint(a + k == 2, "pair")
print(plan)

section("Written as LP and MPS, and read back")
lp_text = PyLpTranslator.from_qm(plan)
print(lp_text)
mps_text = PyMpsTranslator.from_qm(plan)
print(mps_text)
for kind, translator, text in (("LP", PyLpTranslator, lp_text), ("MPS", PyMpsTranslator, mps_text)):
    print(f"{kind} read back equals the model: {translator.to_qm(text).equal_contents(plan)}")
