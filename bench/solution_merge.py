"""Merging many solutions with PySolution.from_many, against NumPy stacking the same rows.

--solutions solutions (default 2000) of --samples samples each (default 200) over --cols
variables of one kind (default 20), for each kind: Binary, Spin, Integer and Real. The samples of
different solutions differ, so the merge keeps every row. Against np.concatenate of the
solutions' (samples x cols) float64 arrays (goal: within 10x, the same for every kind); half as
many solutions must take about half the time (the merge is linear in the number of solutions).

The full and the half merge run in turn, half first, so that both find the heap as the other left
it (timing all full runs first would hand the half runs memory already warm). Each figure is the
best of --repeat runs, in milliseconds.
Usage: ./dev bench [--solutions N] [--samples S] [--cols M] [--repeat R]
"""
import argparse

import numpy as np

from _qm import PyEnvironment, PySolution, PyVariable, PyVtype
from expressions import best  # this directory is the script's import path


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--solutions", type=int, default=2000)
    ap.add_argument("--samples", type=int, default=200)
    ap.add_argument("--cols", type=int, default=20)
    ap.add_argument("--repeat", type=int, default=3)
    args = ap.parse_known_args()[0]
    n, rows, cols = args.solutions, args.samples, args.cols
    rng = np.random.default_rng(1)
    print(f"from_many: {n} solutions x {rows} samples x {cols} columns")
    print(f"{'kind':8} {'ours ms':>10} {'half ms':>10} {'ratio':>6} {'numpy ms':>10} {'x numpy':>8}")
    for kind in (PyVtype.Binary, PyVtype.Spin, PyVtype.Integer, PyVtype.Real):
        env = PyEnvironment()
        for j in range(cols):
            PyVariable(f"x{j}", kind, env=env)
        arrays = []
        for k in range(n):
            a = rng.integers(0, 2, size=(rows, cols)).astype(np.float64)
            if kind == PyVtype.Spin:
                a = 2 * a - 1
            elif kind in (PyVtype.Integer, PyVtype.Real):
                a += 2 * k  # every solution's rows are its own
            arrays.append(a)
        sols = [PySolution.from_arrays(a, None, env, None, None, None, None, None) for a in arrays]
        halves = sols[: n // 2]
        ours = half = float("inf")
        for _ in range(args.repeat):
            half = min(half, best(lambda: PySolution.from_many(halves, None), 1))
            ours = min(ours, best(lambda: PySolution.from_many(sols, None), 1))
        peer = best(lambda: np.concatenate(arrays), args.repeat)
        print(f"{str(kind):8} {ours:10.1f} {half:10.1f} {ours / half:6.2f} {peer:10.1f} "
              f"{ours / peer:8.1f}")


if __name__ == "__main__":
    main()
