"""Model building: this module against building the same expressions alone, and against PuLP.

The model (n = 10**6 by default): n Real variables, an objective of n linear terms c[i] * x[i]
and n quadratic terms x[i] * x[i+1], and n / 10 constraints of 10 terms each
(sum of x[10k .. 10k+9] <= k). Cases:
  expressions alone       the objective and the constraints built and dropped
  model, set              the same, stored with m.objective = e and m.add_constraint(c)
  model, +=               m.objective += t per term, m.constraints += c per constraint
  str(model)              the listing, at n and at n / 4 (the per-term cost shows linearity)
  linear model            the objective's linear part and the constraints only, beside PuLP
                          (LpProblem, prob += objective, prob += constraint)

Each figure is the best of --repeat runs (--repeat-others for PuLP), in milliseconds; the
variables exist before the clock starts. Goals: the model cases at most 3 times the expressions
alone; the linear model at least 20 times faster than PuLP.
Usage: ./dev bench [-n N] [--repeat R] [--repeat-others R] [--skip-others]
"""
import sys

from _qm import PyEnvironment, PyExpression, PyModel, PySense, PyVariable, PyVtype, quicksum
from expressions import best, size_args  # this directory is the script's import path


def variables(n):
    env = PyEnvironment()
    return env, [PyVariable(f"x{i}", PyVtype.Real, env=env) for i in range(n + 1)]


def listing_model(n):
    """The benchmark's model at size n, on an environment of its own (the listing shows every
    variable of the environment)."""
    n -= n % 10
    env, xs = variables(n)
    m = PyModel("bench", PySense.Min, env)
    m.objective = quicksum((float(i % 7 + 1) * xs[i] for i in range(n)), start=PyExpression(env))
    m.objective += quicksum((xs[i] * xs[i + 1] for i in range(n)), start=PyExpression(env))
    for k in range(n // 10):
        m.add_constraint(quicksum(xs[10 * k:10 * k + 10]) <= k)
    return m


def main():
    args = size_args(repeat_others=1)
    n, rep = args.n - args.n % 10, args.repeat

    env, xs = variables(n)
    cs = [float(i % 7 + 1) for i in range(n)]
    blocks = range(n // 10)

    def objective():
        e = quicksum((cs[i] * xs[i] for i in range(n)), start=PyExpression(env))
        e += quicksum((xs[i] * xs[i + 1] for i in range(n)), start=PyExpression(env))
        return e

    def constraints():
        return [quicksum(xs[10 * k:10 * k + 10]) <= k for k in blocks]

    def alone():
        objective()
        constraints()

    def model_set():
        m = PyModel("bench", PySense.Min, env)
        m.objective = objective()
        for c in constraints():
            m.add_constraint(c)
        return m

    def model_iadd():
        m = PyModel("bench", PySense.Min, env)
        for i in range(n):
            m.objective += cs[i] * xs[i]
        for i in range(n):
            m.objective += xs[i] * xs[i + 1]
        for k in blocks:
            m.constraints += quicksum(xs[10 * k:10 * k + 10]) <= k
        return m

    def linear_ours():
        m = PyModel("bench", PySense.Min, env)
        m.objective = quicksum((cs[i] * xs[i] for i in range(n)), start=PyExpression(env))
        for k in blocks:
            m.add_constraint(quicksum(xs[10 * k:10 * k + 10]) <= k)

    rows = {}
    base = best(alone, rep)
    rows["expressions alone"] = {"_qm": base}
    rows["model, set"] = {"_qm": best(model_set, rep)}
    rows["model, +="] = {"_qm": best(model_iadd, rep)}

    big = model_set()
    rows["str(model)"] = {"_qm": best(lambda: str(big), rep)}
    del big
    small = listing_model(n // 4)
    rows["str(model) at n/4"] = {"_qm": best(lambda: str(small), rep)}
    del small
    rows["linear model"] = {"_qm": best(linear_ours, rep)}

    if not args.skip_others:
        try:
            import pulp

            px = [pulp.LpVariable(f"x{i}") for i in range(n)]

            def linear_pulp():
                prob = pulp.LpProblem("bench", pulp.LpMinimize)
                prob += pulp.lpSum(cs[i] * px[i] for i in range(n))
                for k in blocks:
                    prob += pulp.lpSum(px[10 * k:10 * k + 10]) <= k

            rows["linear model"]["PuLP"] = best(linear_pulp, args.repeat_others)
            del px
        except ImportError:
            print("PuLP not available", file=sys.stderr)

    print(f"n = {n}; milliseconds, best of {rep} for _qm, of {args.repeat_others} for PuLP")
    print(f"{'case':<22}{'_qm':>12}{'PuLP':>12}{'/alone':>9}{'PuLP/_qm':>10}")
    for case, r in rows.items():
        pulp_cell = f"{r['PuLP']:>12.1f}" if "PuLP" in r else f"{'-':>12}"
        vs_alone = f"{r['_qm'] / base:.2f}" if case.startswith("model") else "-"
        vs_pulp = f"{r['PuLP'] / r['_qm']:.1f}" if "PuLP" in r else "-"
        print(f"{case:<22}{r['_qm']:>12.1f}{pulp_cell}{vs_alone:>9}{vs_pulp:>10}")
    per = rows["str(model)"]["_qm"] / rows["str(model) at n/4"]["_qm"]
    print(f"str(model) time at n over time at n/4: {per:.2f} (4 for linear time)")


if __name__ == "__main__":
    main()
