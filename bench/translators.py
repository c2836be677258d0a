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
  numpy lists                NumPy's tolist making the four lists of numbers that from_qm returns
                             (the coefficients as floats, the positions as ints) from arrays of
                             them: the Python objects from_qm cannot avoid making

LP and MPS from Python (a generated model of 10**5 variables, 5 * 10**4 rows of 20 terms, as
the native benchmarks bench_lp and bench_mps use): PyLpTranslator / PyMpsTranslator to_qm of the
file and from_qm of its model (the text returned), beside the native reader and writer on the same
file (bench_lp / bench_mps --native, in the build tree); the goal is at most +10%.

Each figure is the best of --repeat runs. Usage: ./dev bench [--qubo-size N] [--bqm-quads N]
"""
import argparse
import os
import random
import resource
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np

import _qm
from _qm import PyBqmTranslator, PyLpTranslator, PyMpsTranslator, PyQuboTranslator, PyVtype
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
    # NumPy making the same four lists of Python numbers from arrays of the returned values.
    _, lin_out, quad_out, rows_out, cols_out, _, _ = PyBqmTranslator.from_qm(model)
    arrays = [np.array(lin_out), np.array(quad_out), np.array(rows_out, dtype=np.uint64),
              np.array(cols_out, dtype=np.uint64)]
    t_lists = best(lambda: [a.tolist() for a in arrays], repeat)
    return entries, t_to, t_from, t_lists


def lp_text(variables=100_000, rows=50_000, terms=20):
    """The LP text of a generated model: Real, Integer and Binary variables, integer
    coefficients (a half on each row's first term)."""
    rng = random.Random(35)
    objective = " + ".join(f"{rng.randrange(1, 100)} x{k}" for k in range(variables))
    lines = ["Minimize", " obj: " + objective, "Subject To"]
    for r in range(rows):
        row = []
        for t in range(terms):
            c = rng.randrange(-99, 100) + (0.5 if t == 0 else 0.0)
            row.append(f"{'-' if c < 0 else '+'} {abs(c):g} x{rng.randrange(variables)}")
        lines.append(f" r{r}: {' '.join(row)} {'<=' if r % 2 else '>='} {rng.randrange(1000)}")
    lines.append("Bounds")
    lines += [f" 0 <= x{k} <= {1 + k % 50}" for k in range(variables) if k % 10 != 0]
    lines.append("Binaries")
    lines += [f" x{k}" for k in range(0, variables, 10)]
    lines.append("Generals")
    lines += [f" x{k}" for k in range(1, variables, 10)]
    lines.append("End")
    return "\n".join(lines)


def native_times(kind, path, repeat):
    """(read_ms, write_ms) of the native reader and writer on `path`, or None."""
    tool = Path(_qm.__file__).resolve().parent.parent / "bench" / f"bench_{kind}"
    if not tool.exists():
        return None
    out = subprocess.run([str(tool), "--native", str(path), str(repeat)], capture_output=True,
                         text=True)
    if out.returncode != 0:
        return None
    read_ms, write_ms = out.stdout.split()
    return float(read_ms), float(write_ms)


def file_rows(repeat):
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        lp = Path(tmp) / "model.lp"
        lp.write_text(lp_text())
        model = PyLpTranslator.to_qm(lp)
        mps = Path(tmp) / "model.mps"
        mps.write_text(PyMpsTranslator.from_qm(model, None))
        for kind, cls, path in (("lp", PyLpTranslator, lp), ("mps", PyMpsTranslator, mps)):
            m = cls.to_qm(path)
            ours_read = best(lambda: cls.to_qm(path), repeat)
            ours_write = best(lambda: cls.from_qm(m, None), repeat)
            native = native_times(kind, path, repeat)
            size = os.path.getsize(path) / 2**20
            rows.append((f"{kind} read ({size:.0f} MB)", ours_read, native and native[0]))
            rows.append((f"{kind} write", ours_write, native and native[1]))
    return rows


def main():
    args = args_of()
    print("LP and MPS from Python beside the native reader and writer (goal: at most +10%)")
    print(f"{'case':<24}{'python ms':>10}{'native ms':>10}{'extra':>8}")
    for name, ours, native in file_rows(args.repeat):
        if native is None:
            print(f"{name:<24}{ours:>10.1f}{'(absent)':>10}")
        else:
            print(f"{name:<24}{ours:>10.1f}{native:>10.1f}{(ours / native - 1) * 100:>7.0f}%")
    print()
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
    print(f"{'entries':>10}{'to_qm ms':>10}{'M/s':>8}{'from_qm ms':>12}{'M/s':>8}"
          f"{'numpy lists ms':>16}{'ratio':>7}")
    for quads in (args.bqm_quads // 4, args.bqm_quads):
        entries, t_to, t_from, t_lists = bqm_case(quads, args.repeat)
        print(f"{entries:>10}{t_to:>10.1f}{entries / t_to / 1e3:>8.1f}"
              f"{t_from:>12.1f}{entries / t_from / 1e3:>8.1f}{t_lists:>16.1f}"
              f"{t_from / t_lists:>7.2f}")


if __name__ == "__main__":
    main()
