"""Model building: this module against building the same expressions alone, and against PuLP.

The model (n = 10**6 by default): n Real variables, an objective of n linear terms c[i] * x[i]
and n quadratic terms x[i] * x[i+1], and n / 10 constraints of 10 terms each
(sum of x[10k .. 10k+9] <= k). Cases:
  expressions alone       the objective and the constraints built and dropped
  model, set              the same, stored with m.objective = e and m.add_constraint(c)
  model, +=               m.objective += t per term, m.constraints += c per constraint
  str(model)              the listing, at n and at n / 4 (the per-term cost shows linearity)
  linear model            the objective's linear part and the constraints only, beside PuLP
                          with lpSum (prob += objective, prob += constraint), PuLP with its
                          bulk constructors (LpAffineExpression from (variable, coefficient)
                          pairs, LpConstraint from an expression, sense and right-hand side)
                          and highspy (qsum, setObjective, addConstr)

Each figure is the best of --repeat runs (--repeat-others for the peers), in milliseconds; the
variables exist before the clock starts. Goals: the model cases at most 3 times the expressions
alone; the linear model at least 8 times faster than PuLP built with its bulk constructors.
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

            ones = [1.0] * 10

            def linear_pulp_pairs():
                prob = pulp.LpProblem("bench", pulp.LpMinimize)
                prob.setObjective(pulp.LpAffineExpression(zip(px, cs)))
                for k in blocks:
                    prob.addConstraint(pulp.LpConstraint(
                        pulp.LpAffineExpression(zip(px[10 * k:10 * k + 10], ones)), pulp.LpConstraintLE, rhs=k))

            rows["linear model"]["PuLP"] = best(linear_pulp, args.repeat_others)
            rows["linear model"]["PuLP pairs"] = best(linear_pulp_pairs, args.repeat_others)
            del px
        except ImportError:
            print("PuLP not available", file=sys.stderr)
        try:
            import highspy

            def linear_highs():
                h = highspy.Highs()
                h.silent()
                hx = list(h.addVariables(n))
                h.setObjective(h.qsum(cs[i] * hx[i] for i in range(n)))
                for k in blocks:
                    h.addConstr(h.qsum(hx[10 * k:10 * k + 10]) <= k)

            rows["linear model"]["highspy"] = best(linear_highs, args.repeat_others)
        except ImportError:
            print("highspy not available", file=sys.stderr)

    print(f"n = {n}; milliseconds, best of {rep} for _qm, of {args.repeat_others} for the peers"
          " (highspy's time includes adding its n variables)")
    peers = ["PuLP", "PuLP pairs", "highspy"]
    print(f"{'case':<22}{'_qm':>12}" + "".join(f"{p:>12}" for p in peers)
          + f"{'/alone':>9}{'PuLP/_qm':>10}{'pairs/_qm':>10}{'hs/_qm':>9}")
    for case, r in rows.items():
        cells = "".join(f"{r[p]:>12.1f}" if p in r else f"{'-':>12}" for p in peers)
        vs_alone = f"{r['_qm'] / base:.2f}" if case.startswith("model") else "-"
        vs = "".join(f"{r[p] / r['_qm']:>{w}.1f}" if p in r else f"{'-':>{w}}" for p, w in zip(peers, (10, 10, 9)))
        print(f"{case:<22}{r['_qm']:>12.1f}{cells}{vs_alone:>9}{vs}")
    per = rows["str(model)"]["_qm"] / rows["str(model) at n/4"]["_qm"]
    print(f"str(model) time at n over time at n/4: {per:.2f} (4 for linear time)")


if __name__ == "__main__":
    main()
