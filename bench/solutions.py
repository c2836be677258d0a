"""Solution constructors: from_arrays, from_dicts and from_random against NumPy and plain Python.

Cases (defaults: 10**6 rows x 100 columns for arrays and random draws, 10**5 x 100 for dicts):
  from_arrays     a float64 array of 0/1 values over Binary variables, in four layouts (C order,
                  Fortran order, every second column of a wider array, rows in reverse order),
                  against numpy.ascontiguousarray(a).copy() of the same array (goal: within 5x).
                  The reading phase is timed apart by a call whose counts list is one short: it
                  reads the whole array (making the row hashes of the merge on the way) and fails
                  before the merge of equal samples; "merge" is the rest.
  from_dicts      the same values as Python dicts, against building those dicts (goal: within 3x).
  from_random     Binary variables (goal: at least 10 million cells per second).
  evaluate        expression.evaluate(solution) of a linear plus quadratic expression over all
                  the variables (--eval-cols variables, --eval-rows samples), against the same
                  values computed by NumPy from the array the solution was built from.

Each figure is the best of --repeat runs, in milliseconds of this process's CPU time (kernel time
included, so page faults count), which a busy machine disturbs less than wall-clock time.
Usage: ./dev bench [--rows N] [--cols M] [--dict-rows N] [--eval-rows N] [--eval-cols M] [--repeat R]
                  [--only arrays,dicts,random,evaluate]
"""
import argparse
import gc
import time

import numpy as np

from _qm import PyEnvironment, PyExpression, PySampleIncorrectLengthError, PySolution, PyVariable, PyVtype, quicksum


def best(fn, repeat):
    times = []
    result = None
    for _ in range(repeat):
        result = None
        gc.collect()
        t = time.process_time()
        result = fn()
        times.append(time.process_time() - t)
    return min(times) * 1e3, result


def binary_env(m):
    env = PyEnvironment()
    for j in range(m):
        PyVariable(f"x{j}", PyVtype.Binary, env=env)
    return env


def read_only(a, env, short_counts):
    try:
        PySolution.from_arrays(a, None, env, None, None, short_counts, None, None)
    except PySampleIncorrectLengthError:
        return None
    raise AssertionError("the short counts list was taken")


def bench_arrays(rows, cols, repeat):
    env = binary_env(cols)
    rng = np.random.default_rng(1)
    base = rng.integers(0, 2, size=(rows, cols)).astype(np.float64)
    layouts = {
        "C order": lambda: base,
        "Fortran order": lambda: np.asfortranarray(base),
        "every 2nd column": lambda: np.repeat(base, 2, axis=1)[:, ::2],
        "reversed rows": lambda: base[::-1],
    }
    print(f"from_arrays, {rows} x {cols} float64 (ms)")
    print(f"{'layout':<18}{'numpy copy':>12}{'from_arrays':>13}{'read':>9}{'merge':>9}{'ratio':>8}")
    short = [1] * (rows - 1)
    for name, make in layouts.items():
        a = make()
        t_np, copy = best(lambda: np.ascontiguousarray(a).copy(), repeat)
        del copy
        t_ours, sol = best(lambda: PySolution.from_arrays(a, None, env, None, None, None, None, None), repeat)
        del sol
        t_read, _ = best(lambda: read_only(a, env, short), repeat)
        del a
        print(f"{name:<18}{t_np:>12.1f}{t_ours:>13.1f}{t_read:>9.1f}{t_ours - t_read:>9.1f}"
              f"{t_ours / t_np:>7.2f}x")
    del base
    gc.collect()


def bench_dicts(rows, cols, repeat):
    env = binary_env(cols)
    names = [f"x{j}" for j in range(cols)]
    rng = np.random.default_rng(2)
    values = [tuple(r) for r in rng.integers(0, 2, size=(rows, cols)).astype(np.float64).tolist()]

    def build():
        return [dict(zip(names, r)) for r in values]

    t_build, dicts = best(build, repeat)
    t_ours, sol = best(lambda: PySolution.from_dicts(dicts, env, None, None, None, None, None), repeat)
    del sol, dicts
    print(f"from_dicts, {rows} x {cols} (ms)")
    print(f"{'build dicts':>12}{'from_dicts':>12}{'ratio':>8}")
    print(f"{t_build:>12.1f}{t_ours:>12.1f}{t_ours / t_build:>7.2f}x")


def bench_random(rows, cols, repeat):
    env = binary_env(cols)
    t, sol = best(lambda: PySolution.from_random(rows, 7, env, None, None), repeat)
    del sol
    print(f"from_random, {rows} x {cols} Binary: {t:.1f} ms, {rows * cols / t / 1e3:.1f} million cells/s")


def bench_evaluate(rows, cols, repeat):
    env = PyEnvironment()
    xs = [PyVariable(f"x{j}", PyVtype.Binary, env=env) for j in range(cols)]
    cs = [float(j % 7 + 1) for j in range(cols)]
    e = quicksum((cs[j] * xs[j] for j in range(cols)), start=PyExpression(env))
    e += quicksum((xs[j] * xs[j + 1] for j in range(cols - 1)), start=PyExpression(env))
    rng = np.random.default_rng(3)
    a = rng.integers(0, 2, size=(rows, cols)).astype(np.float64)
    sol = PySolution.from_arrays(a, None, env, None, None, None, None, None)
    # The solution's samples in its own order (equal rows are merged), columns in variable order.
    position = {name: k for k, name in enumerate(sol.variable_names)}
    x = np.array(sol.samples.tolist(), dtype=np.float64)[:, [position[f"x{j}"] for j in range(cols)]]
    c = np.array(cs)
    t_np, expected = best(lambda: x @ c + np.einsum("ij,ij->i", x[:, :-1], x[:, 1:]), repeat)
    t_ours, got = best(lambda: e.evaluate(sol), repeat)
    assert np.allclose(got, expected)
    terms = 2 * cols - 1
    print(f"evaluate, {terms} terms over {len(x)} samples x {cols} variables (ms)")
    print(f"{'numpy':>12}{'evaluate':>12}{'ratio':>8}")
    print(f"{t_np:>12.1f}{t_ours:>12.1f}{t_ours / t_np:>7.2f}x")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rows", type=int, default=10**6)
    ap.add_argument("--cols", type=int, default=100)
    ap.add_argument("--dict-rows", type=int, default=10**5)
    ap.add_argument("--eval-rows", type=int, default=10**4)
    ap.add_argument("--eval-cols", type=int, default=10**3)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--only", default="arrays,dicts,random,evaluate")
    args, _ = ap.parse_known_args()
    only = set(args.only.split(","))
    if "arrays" in only:
        bench_arrays(args.rows, args.cols, args.repeat)
    if "dicts" in only:
        bench_dicts(args.dict_rows, args.cols, args.repeat)
    if "random" in only:
        bench_random(args.rows, args.cols, args.repeat)
    if "evaluate" in only:
        bench_evaluate(args.eval_rows, args.eval_cols, args.repeat)


if __name__ == "__main__":
    main()
