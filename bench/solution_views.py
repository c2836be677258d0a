"""Solution statistics, filters and the default text on a large solution, against NumPy.

A solution of --rows samples (default 10**6) over one Integer column and --cols - 1 Binary columns
(default 100 columns in all), with objective values, feasibility flags and counts, is summarised by
  best, expectation_value, feasibility_ratio   against the same figure computed by NumPy from
                                               arrays already in memory (goal: within 3x);
  filter_feasible                              against NumPy selecting the feasible rows of the
                                               (rows x cols) float64 matrix (goal: within 3x);
  str(sol)                                     the default table, which shows 10 samples
                                               (goal: under 100 ms);
  filter(lambda v: ...)                        a Python predicate on --filter-rows samples, against
                                               calling it on the same result views made
                                               beforehand: filter adds one view per sample and
                                               little else (goal: within 2x).

Each figure is the best of --repeat runs, in milliseconds of this process's CPU time.
Usage: ./dev bench [--rows N] [--cols M] [--filter-rows N] [--repeat R]
"""
import argparse
import gc
import time

import numpy as np

from _qm import PySolution, PyValueSource, PyVtype


def best_of(fn, repeat):
    times = []
    for _ in range(repeat):
        gc.collect()
        t = time.process_time()
        fn()
        times.append(time.process_time() - t)
    return min(times) * 1e3


def build(rows, cols, seed=1):
    rng = np.random.default_rng(seed)
    obj = rng.normal(size=rows)
    feasible = (rng.random(rows) < 0.7).tolist()
    counts = rng.integers(1, 5, size=rows).tolist()
    sol = PySolution([{"k": i} for i in range(rows)], counts, None, obj.tolist(), feasible, None, None, None,
                     None, None, [PyVtype.Integer])
    data = rng.integers(0, 2, size=(cols - 1, rows)).astype(np.float64)
    for j in range(cols - 1):
        sol.add_var(f"x{j}", data[j], PyVtype.Binary)
    matrix = np.column_stack([np.arange(rows, dtype=np.float64), data.T])
    return sol, obj, np.array(feasible), np.array(counts, dtype=np.uint64), matrix


def line(name, ours, peer, goal):
    ratio = ours / peer if peer > 0 else float("inf")
    verdict = "ok" if ratio <= goal else "SLOW"
    print(f"  {name:<22} {ours:9.2f} ms   peer  {peer:9.2f} ms   ratio {ratio:6.2f}  (goal <= {goal}x) {verdict}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=10**6)
    parser.add_argument("--cols", type=int, default=100)
    parser.add_argument("--filter-rows", type=int, default=10**5)
    parser.add_argument("--repeat", type=int, default=3)
    args, _ = parser.parse_known_args()

    sol, obj, feasible, counts, matrix = build(args.rows, args.cols)
    print(f"solution statistics: {args.rows} samples x {args.cols} variables")
    c = counts.astype(np.float64)

    def numpy_best():
        masked = np.where(feasible, obj, np.inf)
        b = masked.min()
        return np.flatnonzero(feasible & (np.abs(obj - b) <= np.maximum(np.abs(obj), abs(b)) * 2.0**-52))

    line("best", best_of(sol.best, args.repeat), best_of(numpy_best, args.repeat), 3)
    line("expectation_value", best_of(lambda: sol.expectation_value(PyValueSource.Obj), args.repeat),
         best_of(lambda: (c * obj).sum() / c.sum(), args.repeat), 3)
    line("feasibility_ratio", best_of(sol.feasibility_ratio, args.repeat),
         best_of(lambda: counts[feasible].sum() / counts.sum(), args.repeat), 3)
    line("filter_feasible", best_of(sol.filter_feasible, args.repeat),
         best_of(lambda: matrix[feasible], args.repeat), 3)
    text_ms = best_of(lambda: str(sol), args.repeat)
    print(f"  {'str(sol)':<22} {text_ms:9.2f} ms   (goal < 100 ms) {'ok' if text_ms < 100 else 'SLOW'}")

    small, _, _, _, _ = build(args.filter_rows, 10, seed=2)

    views = list(small)
    predicate = lambda v: v.counts > 2  # noqa: E731
    line("filter (predicate)", best_of(lambda: small.filter(predicate), args.repeat),
         best_of(lambda: [predicate(v) for v in views], args.repeat), 2)


if __name__ == "__main__":
    main()
