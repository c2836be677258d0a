"""Expression building: this module against PuLP, highspy and the bare Python loop.

Cases (n = 10**6 by default):
  quicksum(xs)                   sum of n variables
  quicksum(c[i] * x[i] ...)      generator of n scaled variables
  the same without start         the head summed while the generator is drawn
  loop e += c[i] * x[i]          in-place accumulation
  quadratic x[i] * x[i+1]        sum of n products (PuLP and highspy have no quadratic terms)
  c[i] * x[i] * x[i+1]           the same, scaled

Peers: PuLP's lpSum and its fastest idiom, LpAffineExpression built from (variable, coefficient)
pairs ("PuLP pairs"); highspy's qsum. Each figure is the best of --repeat runs (--repeat-others
for PuLP and highspy), in milliseconds; "bare" is the Python loop that only produces the operands.
The ratios are the peer's time over ours (above 1: we are faster) and ours over the bare loop.
Usage: ./dev bench [-n N] [--repeat R] [--repeat-others R] [--skip-others]
"""
import argparse
import gc
import sys
import time

from _qm import PyEnvironment, PyExpression, PyVariable, PyVtype, quicksum


def best(fn, repeat):
    times = []
    for _ in range(repeat):
        gc.collect()
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times) * 1e3


def size_args(repeat_others=2):
    """The options shared by the size-driven benchmarks: -n, --repeat, --repeat-others and
    --skip-others (unknown options are left to the other scripts of a `./dev bench` run)."""
    ap = argparse.ArgumentParser()
    ap.add_argument("-n", type=int, default=10**6)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--repeat-others", type=int, default=repeat_others)
    ap.add_argument("--skip-others", action="store_true")
    return ap.parse_known_args()[0]


def main():
    args = size_args()
    n, rep, rep_others = args.n, args.repeat, args.repeat_others

    env = PyEnvironment()
    xs = [PyVariable(f"x{i}", PyVtype.Real, env=env) for i in range(n + 1)]
    cs = [float(i % 7 + 1) for i in range(n + 1)]
    rows = {}

    xn = xs[:n]

    def ours_qsum_vars():
        quicksum(xn, start=PyExpression(env))

    def ours_qsum_scaled():
        quicksum((cs[i] * xs[i] for i in range(n)), start=PyExpression(env))

    def ours_qsum_scaled_no_start():
        quicksum(cs[i] * xs[i] for i in range(n))

    def ours_loop():
        e = PyExpression(env)
        for i in range(n):
            e += cs[i] * xs[i]

    def ours_quadratic():
        quicksum((xs[i] * xs[i + 1] for i in range(n)), start=PyExpression(env))

    def ours_quadratic_scaled():
        quicksum((cs[i] * xs[i] * xs[i + 1] for i in range(n)), start=PyExpression(env))

    def bare_vars():
        for _ in xn:
            pass

    def bare_scaled():
        for _ in ((cs[i], xs[i]) for i in range(n)):
            pass

    def bare_loop():
        for i in range(n):
            cs[i], xs[i]

    def bare_quadratic():
        for _ in ((xs[i], xs[i + 1]) for i in range(n)):
            pass

    def bare_quadratic_scaled():
        for _ in ((cs[i], xs[i], xs[i + 1]) for i in range(n)):
            pass

    rows["quicksum(xs)"] = {"_qm": best(ours_qsum_vars, rep), "bare": best(bare_vars, rep)}
    rows["quicksum(c[i]*x[i])"] = {"_qm": best(ours_qsum_scaled, rep), "bare": best(bare_scaled, rep)}
    rows["  without start"] = {"_qm": best(ours_qsum_scaled_no_start, rep), "bare": best(bare_scaled, rep)}
    rows["loop e += c*x"] = {"_qm": best(ours_loop, rep), "bare": best(bare_loop, rep)}
    rows["quadratic x[i]*x[i+1]"] = {"_qm": best(ours_quadratic, rep), "bare": best(bare_quadratic, rep)}
    rows["  c[i]*x[i]*x[i+1]"] = {"_qm": best(ours_quadratic_scaled, rep), "bare": best(bare_quadratic_scaled, rep)}

    if not args.skip_others:
        try:
            import pulp

            px = [pulp.LpVariable(f"x{i}") for i in range(n)]
            rows["quicksum(xs)"]["PuLP"] = best(lambda: pulp.lpSum(px), rep_others)
            rows["quicksum(c[i]*x[i])"]["PuLP"] = best(lambda: pulp.lpSum(cs[i] * px[i] for i in range(n)), rep_others)
            ones = [1.0] * n
            rows["quicksum(xs)"]["PuLP pairs"] = best(lambda: pulp.LpAffineExpression(zip(px, ones)), rep_others)
            rows["quicksum(c[i]*x[i])"]["PuLP pairs"] = best(
                lambda: pulp.LpAffineExpression(zip(px, cs)), rep_others)
            rows["  without start"]["PuLP pairs"] = rows["quicksum(c[i]*x[i])"]["PuLP pairs"]

            def pulp_loop():
                e = pulp.LpAffineExpression()
                for i in range(n):
                    e += cs[i] * px[i]

            rows["loop e += c*x"]["PuLP"] = best(pulp_loop, rep_others)
            del px
        except ImportError:
            print("PuLP not available", file=sys.stderr)
        try:
            import highspy

            h = highspy.Highs()
            h.silent()
            hx = list(h.addVariables(n))
            rows["quicksum(xs)"]["highspy"] = best(lambda: h.qsum(hx), rep_others)
            rows["quicksum(c[i]*x[i])"]["highspy"] = best(lambda: h.qsum(cs[i] * hx[i] for i in range(n)), rep_others)

            def highs_loop():
                e = highspy.highs.highs_linear_expression()
                for i in range(n):
                    e += cs[i] * hx[i]

            rows["loop e += c*x"]["highspy"] = best(highs_loop, rep_others)
            del hx, h
        except ImportError:
            print("highspy not available", file=sys.stderr)

    cols = ["_qm", "PuLP", "PuLP pairs", "highspy", "bare"]
    print(f"n = {n}; milliseconds, best of {rep} for _qm and bare, of {rep_others} for the others")
    print(f"{'case':<24}" + "".join(f"{c:>12}" for c in cols)
          + f"{'PuLP/_qm':>10}{'pairs/_qm':>10}{'hs/_qm':>9}{'_qm/bare':>10}")
    for case, r in rows.items():
        cells = "".join(f"{r[c]:>12.1f}" if c in r else f"{'-':>12}" for c in cols)
        ratio = lambda a, b: f"{r[a] / r[b]:.1f}" if a in r and b in r else "-"  # noqa: E731
        print(f"{case:<24}{cells}{ratio('PuLP', '_qm'):>10}{ratio('PuLP pairs', '_qm'):>10}"
              f"{ratio('highspy', '_qm'):>9}{ratio('_qm', 'bare'):>10}")


if __name__ == "__main__":
    main()
