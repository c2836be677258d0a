"""QUBO and BQM translation from Python, beside NumPy doing the same data work.

QUBO (a dense --qubo-size x --qubo-size float64 matrix, default 5000):
  to_qm                      PyQuboTranslator.to_qm of the matrix
  numpy: Q + Q.T, triangle   Q + Q.T, the strict upper triangle's nonzeros (coordinates and
                             values) and the diagonal: the data work of to_qm
  from_qm (+ .matrix)        PyQuboTranslator.from_qm of that model, and its matrix as an array
  numpy: fill n x n          an n x n zero array filled from the same coordinates (both halves
                             and the diagonal): the data work of from_qm
  peak memory of to_qm       (in a fresh process) the growth of the peak resident size during
                             to_qm, beside the model's terms plus one flat copy of the matrix

BQM (--bqm-quads quadratic and a tenth as many linear entries over as many variables as linear
entries, default 10**6), at full and at a quarter size (the rate should not fall with size):
  to_qm / from_qm            entries (linear + quadratic) per second

Each figure is the best of --repeat runs. Usage: ./dev bench [--qubo-size N] [--bqm-quads N]
"""
import argparse
import resource
import subprocess
import sys

import numpy as np

from _qm import PyBqmTranslator, PyQuboTranslator, PyVtype
from expressions import best  # this directory is the script's import path


def args_of():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qubo-size", type=int, default=5000)
    ap.add_argument("--bqm-quads", type=int, default=10**6)
    ap.add_argument("--repeat", type=int, default=3)
    return ap.parse_known_args()[0]


def dense_matrix(n):
    rng = np.random.default_rng(1)
    return rng.normal(size=(n, n))


def qubo_rows(n, repeat):
    Q = dense_matrix(n)
    model = PyQuboTranslator.to_qm(Q, None, None, None, None)

    def numpy_to():
        S = Q + Q.T
        U = np.triu(S, 1)
        r, c = np.nonzero(U)
        return r, c, U[r, c], np.diagonal(Q).copy()

    r, c, v, d = numpy_to()

    def numpy_from():
        M = np.zeros((n, n))
        half = v * 0.5
        M[r, c] = half
        M[c, r] = half
        M[np.arange(n), np.arange(n)] = d
        return M

    ours_to = best(lambda: PyQuboTranslator.to_qm(Q, None, None, None, None), repeat)
    np_to = best(numpy_to, repeat)
    ours_from = best(lambda: PyQuboTranslator.from_qm(model), repeat)
    ours_from_matrix = best(lambda: PyQuboTranslator.from_qm(model).matrix, repeat)
    np_from = best(numpy_from, repeat)
    return [
        ("to_qm", ours_to, np_to),
        ("from_qm", ours_from, np_from),
        ("from_qm + .matrix", ours_from_matrix, np_from),
    ]


# The peak resident size is reset right before to_qm (the process's earlier peak, from making
# the random matrix, would count otherwise); where the kernel cannot reset it, the lifetime peak
# is used, which may overstate the growth.
PEAK = """
import os, resource, sys
import numpy as np
from _qm import PyQuboTranslator
n = int(sys.argv[1])
Q = np.random.default_rng(1).normal(size=(n, n))
with open("/proc/self/statm") as f:
    before = int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20  # resident now
try:
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    reset = True
except OSError:
    reset = False
m = PyQuboTranslator.to_qm(Q, None, None, None, None)
if reset:
    with open("/proc/self/status") as f:
        after = next(int(line.split()[1]) for line in f if line.startswith("VmHWM")) / 1024
else:
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024  # lifetime peak
print(after - before)
"""


def peak_growth_mb(n):
    out = subprocess.run([sys.executable, "-c", PEAK, str(n)], capture_output=True, text=True)
    return float(out.stdout) if out.returncode == 0 else float("nan")


def bqm_case(quads, repeat):
    linears = quads // 10
    rng = np.random.default_rng(2)
    names = [f"v{k}" for k in range(linears)]
    lin = rng.normal(size=linears)
    lin_idx = np.arange(linears, dtype=np.uint64)
    q = rng.normal(size=quads)
    rows = rng.integers(0, linears, quads).astype(np.uint64)
    cols = rng.integers(0, linears, quads).astype(np.uint64)

    def to():
        return PyBqmTranslator.to_qm(names, PyVtype.Binary, 0.0, lin, lin_idx, q, rows, cols, None)

    model = to()
    entries = linears + quads
    t_to = best(to, repeat)
    t_from = best(lambda: PyBqmTranslator.from_qm(model), repeat)
    return entries, t_to, t_from


def main():
    args = args_of()
    n = args.qubo_size
    print(f"QUBO of a dense {n} x {n} float64 matrix")
    print(f"{'case':<24}{'ours ms':>10}{'numpy ms':>10}{'ratio':>8}")
    for name, ours, theirs in qubo_rows(n, args.repeat):
        print(f"{name:<24}{ours:>10.1f}{theirs:>10.1f}{ours / theirs:>8.2f}")
    pairs = n * (n - 1) // 2
    budget = (pairs * 16 + n * 12 + n * n * 8) / 2**20
    print(f"peak memory of to_qm: +{peak_growth_mb(n):.0f} MB "
          f"(model terms + one flat copy: {budget:.0f} MB)")

    print(f"\nBQM: to_qm and from_qm (entries = linear + quadratic)")
    print(f"{'entries':>10}{'to_qm ms':>10}{'M/s':>8}{'from_qm ms':>12}{'M/s':>8}")
    for quads in (args.bqm_quads // 4, args.bqm_quads):
        entries, t_to, t_from = bqm_case(quads, args.repeat)
        print(f"{entries:>10}{t_to:>10.1f}{entries / t_to / 1e3:>8.1f}"
              f"{t_from:>12.1f}{entries / t_from / 1e3:>8.1f}")


if __name__ == "__main__":
    main()
