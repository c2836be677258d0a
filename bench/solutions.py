"""Solution constructors: from_arrays, from_dicts and from_random against NumPy and plain Python.

Cases (defaults: 10**6 rows x 100 columns for arrays and random draws, 10**5 x 100 for dicts):
  from_arrays     a float64 array of 0/1 values over Binary variables, in four layouts (C order,
                  Fortran order, every second column of a wider array, rows in reverse order),
                  against one NumPy copy of the same array, np.array(a, order="C") (goal: within
                  5x).
                  The reading phase is timed apart by a call whose counts list is one short: it
                  reads the whole array (making the row hashes of the merge on the way) and fails
                  before the merge of equal samples; "merge" is the rest.
  from_dicts      the same values as Python dicts, against building those dicts (goal: within 3x).
  from_random     Binary variables (goal: at least 10 million cells per second).
  evaluate        expression.evaluate(solution) of a linear plus quadratic expression over all
                  the variables (--eval-cols variables, --eval-rows samples), against the same
                  values computed by NumPy from the array the solution was built from
                  (wall-clock time, as evaluation may run on several threads).
  qubo            the objective of a dense QUBO (--qubo-vars Binary variables, every pair and
                  every variable with a coefficient) on --qubo-samples samples: expression.evaluate
                  and model.evaluate against NumPy's ((X @ W) * X).sum(1), with the BLAS NumPy
                  loads on one thread and on all of them (goals: within 2x of one BLAS thread,
                  and faster than it with the machine's cores).
                  This module evaluates on up to the process's CPU count of native threads.

Each figure is the best of --repeat runs, in milliseconds of this process's CPU time (kernel time
included, so page faults count), which a busy machine disturbs less than wall-clock time.
Usage: ./dev bench [--rows N] [--cols M] [--dict-rows N] [--eval-rows N] [--eval-cols M] [--repeat R]
                  [--qubo-vars N] [--qubo-samples S] [--only arrays,dicts,random,evaluate,qubo]
"""
import argparse
import ctypes
import gc
import os
import time

import numpy as np

from _qm import (PyEnvironment, PyExpression, PyModel, PySampleIncorrectLengthError, PySense, PySolution, PyVariable,
                 PyVtype, quicksum)


def best(fn, repeat, clock=time.process_time):
    times = []
    result = None
    for _ in range(repeat):
        result = None
        gc.collect()
        t = clock()
        result = fn()
        times.append(clock() - t)
    return min(times) * 1e3, result


def blas_library():
    """The BLAS library NumPy has loaded (its path), and a function that sets its thread count
    (None when it is not OpenBLAS)."""
    np.ones((2, 2)) @ np.ones((2, 2))
    with open("/proc/self/maps") as maps:
        paths = sorted({line.split()[-1] for line in maps if "blas" in line.lower() and "/" in line})
    for path in paths:
        try:
            lib = ctypes.CDLL(path)
            return path, lib.openblas_set_num_threads, lib.openblas_get_num_threads
        except (OSError, AttributeError):
            continue
    return (paths[0] if paths else "unknown"), None, None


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
        t_np, copy = best(lambda: np.array(a, order="C"), repeat)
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
    wall = time.perf_counter  # evaluate may run on several threads: wall-clock time
    t_np, expected = best(lambda: x @ c + np.einsum("ij,ij->i", x[:, :-1], x[:, 1:]), repeat, wall)
    t_ours, got = best(lambda: e.evaluate(sol), repeat, wall)
    assert np.allclose(got, expected)
    terms = 2 * cols - 1
    print(f"evaluate, {terms} terms over {len(x)} samples x {cols} variables (ms)")
    print(f"{'numpy':>12}{'evaluate':>12}{'ratio':>8}")
    print(f"{t_np:>12.1f}{t_ours:>12.1f}{t_ours / t_np:>7.2f}x")


def bench_qubo(nvars, samples, repeat):
    env = PyEnvironment()
    xs = [PyVariable(f"x{j}", PyVtype.Binary, env=env) for j in range(nvars)]
    rng = np.random.default_rng(4)
    w = np.triu(rng.uniform(-1.0, 1.0, size=(nvars, nvars)))
    rows = w.tolist()
    e = quicksum((rows[i][i] * xs[i] for i in range(nvars)), start=PyExpression(env))
    e += quicksum((rows[i][j] * xs[i] * xs[j] for i in range(nvars) for j in range(i + 1, nvars)),
                  start=PyExpression(env))
    model = PyModel("qubo", PySense.Min, env)
    model.objective = e
    a = rng.integers(0, 2, size=(samples, nvars)).astype(np.float64)
    sol = PySolution.from_arrays(a, None, env, None, None, None, None, None)
    position = {name: k for k, name in enumerate(sol.variable_names)}
    x = np.array(sol.samples.tolist(), dtype=np.float64)[:, [position[f"x{j}"] for j in range(nvars)]]
    del a

    path, set_threads, get_threads = blas_library()
    cores = len(os.sched_getaffinity(0))
    wall = time.perf_counter  # threads: wall-clock time, not the process's CPU time

    def numpy_qubo():
        return ((x @ w) * x).sum(1)

    np_all, expected = best(numpy_qubo, repeat, wall)
    all_threads = get_threads() if get_threads else "?"
    np_one = None
    if set_threads:
        set_threads(1)
        np_one, _ = best(numpy_qubo, repeat, wall)
        set_threads(all_threads)
    t_expr, got = best(lambda: e.evaluate(sol), repeat, wall)
    assert np.allclose(got, expected)
    t_model, _ = best(lambda: model.evaluate(sol), repeat, wall)
    pairs = nvars * (nvars - 1) // 2
    print(f"dense QUBO, {nvars} Binary variables, {pairs} pairs, {len(x)} samples (ms, wall clock)")
    print(f"  NumPy's BLAS: {path}, {all_threads} threads; this module: up to {cores} threads")
    print(f"{'numpy 1 thread':>16}{'numpy all':>12}{'evaluate':>12}{'model.eval':>12}"
          f"{'/np 1':>8}{'/np all':>9}")
    one = f"{np_one:>16.1f}" if np_one is not None else f"{'-':>16}"
    vs_one = f"{t_expr / np_one:>7.2f}x" if np_one is not None else f"{'-':>8}"
    print(f"{one}{np_all:>12.1f}{t_expr:>12.1f}{t_model:>12.1f}{vs_one}{t_expr / np_all:>8.2f}x")
    if np_one is not None:
        print(f"  evaluate on {cores} threads = {t_expr / np_one:.2f} x NumPy on one BLAS thread"
              f" (goals: <= 2, and < 1 with several cores); model.evaluate {t_model / np_one:.2f} x")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rows", type=int, default=10**6)
    ap.add_argument("--cols", type=int, default=100)
    ap.add_argument("--dict-rows", type=int, default=10**5)
    ap.add_argument("--eval-rows", type=int, default=10**4)
    ap.add_argument("--eval-cols", type=int, default=10**3)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--qubo-vars", type=int, default=3000)
    ap.add_argument("--qubo-samples", type=int, default=1000)
    ap.add_argument("--only", default="arrays,dicts,random,evaluate,qubo")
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
    if "qubo" in only:
        bench_qubo(args.qubo_vars, args.qubo_samples, args.repeat)


if __name__ == "__main__":
    main()
