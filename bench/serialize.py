"""Model bytes from Python: encode and decode of the models benchmark's model, with and without
compression, beside the standard library's zstd compressing and decompressing the same bare bytes.

The model is the one of the native bench_serialize (n = 10**6 by default): n Binary variables, an
objective of n linear and n quadratic terms, and n / 10 constraints of three terms over the first
eight variables. (An expression's message lists its linear coefficients densely up to its highest
variable index, so constraints over late variables would make the message grow with n times the
number of constraints.) Cases:
  encode(compress=False)   the plain envelope, written straight into the bytes object
  decode (plain)           a new model from those bytes
  encode()                 zstd at the default level 3
  decode (zstd)            a new model from the compressed bytes
  hash()                   the model hash over the same contents (GB/s: the plain bytes' size
                           over its time, goal >= 1)
  peak of encode           (in a fresh process) the growth of the peak resident size during a
                           plain encode, over the size of its output
  compression.zstd         the standard library compressing / decompressing the plain bytes
                           at level 3: the cost of the compression step alone
  libprotobuf keep-all     (from the native bench_serialize, run by this script in the same run,
                           on the same model) Google's C++ runtime parsing the same bytes and
                           keeping every left side as a message of its own, beside the native
                           decode; set beside the decode from Python measured the same way: each
                           in a fresh process of its own that keeps a model it made, the first
                           run and the best of --repeat more, under glibc's default heap policy
                           and under a warm heap (freed memory kept by the process; set by this
                           script for both processes, never by the library). The Python decode's
                           best over libprotobuf's is the goal (<= 1.2). The sysroot's Python
                           protobuf package is its pure-Python implementation, so the C++
                           runtime is the fair judge.

A second model spreads its constraints over the variables: n / 100 Binary variables, the same
objective shape, and n / 1000 constraints of three terms over variables far apart. Its encoded
size beside its number of stored terms shows what the dense linear part of the format costs.

Each figure is the best of --repeat runs in milliseconds (--repeat-others for the standard
library), with the size in MB and the rate over the plain bytes in GB/s. The native
bench_serialize compares the message writer and reader with Google's C++ runtime.
Usage: ./dev bench [-n N] [--repeat R] [--repeat-others R] [--skip-others]
"""

import os
import subprocess
import sys

from _qm import PyEnvironment, PyExpression, PyModel, PySense, PyVariable, PyVtype, quicksum
from expressions import best, size_args  # this directory is the script's import path


def build_model(n):
    env = PyEnvironment()
    xs = [PyVariable(f"x{i}", PyVtype.Binary, env=env) for i in range(n)]
    m = PyModel("bench", PySense.Min, env)
    objective = quicksum(((1.0 + i % 7) * xs[i] for i in range(n)), start=PyExpression(env))
    objective += quicksum(((0.5 + i % 5) * xs[i] * xs[i + 1] for i in range(n - 1)), start=PyExpression(env))
    objective += 2.0 * xs[0] * xs[n - 1]
    m.objective = objective
    for k in range(n // 10):
        m.add_constraint(quicksum((1.0 + t) * xs[(k + 3 * t) % 8] for t in range(3)) <= 2.0, f"c{k}")
    return m


def build_spread_model(n):
    """n / 100 variables; n / 1000 constraints, each over three variables spread across them."""
    m_vars = max(n // 100, 10)
    env = PyEnvironment()
    xs = [PyVariable(f"x{i}", PyVtype.Binary, env=env) for i in range(m_vars)]
    m = PyModel("spread", PySense.Min, env)
    objective = quicksum(((1.0 + i % 7) * xs[i] for i in range(m_vars)), start=PyExpression(env))
    objective += quicksum(((0.5 + i % 5) * xs[i] * xs[i + 1] for i in range(m_vars - 1)),
                          start=PyExpression(env))
    m.objective = objective
    rows = max(n // 1000, 1)
    for k in range(rows):
        m.add_constraint(quicksum((1.0 + t) * xs[(k * 7919 + t * (m_vars // 3)) % m_vars]
                                  for t in range(3)) <= 2.0, f"c{k}")
    terms = m_vars + (m_vars - 1) + 3 * rows
    return m, m_vars, terms


PEAK = """
import os, sys
sys.path.insert(0, sys.argv[2])
from serialize import build_model
m = build_model(int(sys.argv[1]))
def resident_mb():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20
try:
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the peak resident size starts again from now
except OSError:
    print("nan")
    sys.exit()
before = resident_mb()
out = m.encode(compress=False)
with open("/proc/self/status") as f:
    peak = next(int(line.split()[1]) for line in f if line.startswith("VmHWM")) / 1024
print((peak - before) / (len(out) / 2**20))
"""


def encode_peak_ratio(n):
    """The growth of the peak resident size during a plain encode, over the output's size (in a
    fresh process; nan where the kernel cannot reset the peak)."""
    here = os.path.dirname(os.path.abspath(__file__))
    out = subprocess.run([sys.executable, "-c", PEAK, str(n), here], capture_output=True, text=True)
    try:
        return float(out.stdout)
    except ValueError:
        return float("nan")


# Heap policies under which the decode and libprotobuf's parse are set side by side, each for
# both processes: glibc's default (memory freed at the top of the heap goes back to the system,
# so a run faults in again what the one before it freed), and a warm heap (freed memory stays
# with the process; the benchmark's own setting, through glibc's tunables). The library sets no
# heap policy of its own.
HEAPS = [
    ("default heap", None),
    ("warm heap", "glibc.malloc.trim_threshold=4294967295:glibc.malloc.mmap_threshold=33554432"),
]

DECODE = """
import gc, sys, time
from _qm import PyModel
plain = sys.stdin.buffer.read()
t = time.perf_counter()
kept = PyModel.decode(plain)  # the first run; its model stays, as the native side keeps its own
first = (time.perf_counter() - t) * 1e3
times = []
for _ in range(int(sys.argv[1])):
    gc.collect()
    t = time.perf_counter()
    PyModel.decode(plain)
    times.append((time.perf_counter() - t) * 1e3)
print(first, min(times))
"""


def heap_env(tunables):
    env = dict(os.environ)
    env.pop("GLIBC_TUNABLES", None)
    if tunables:
        env["GLIBC_TUNABLES"] = tunables
    return env


def python_decode_times(plain, repeat, tunables):
    """The first decode in a fresh Python process (whose model the process keeps) and the best of
    `repeat` more (ms), under the given heap tunables; None on failure."""
    out = subprocess.run([sys.executable, "-c", DECODE, str(max(repeat, 3))], input=plain,
                         capture_output=True, env=heap_env(tunables))
    try:
        first, best_ms = (float(v) for v in out.stdout.split())
    except ValueError:
        return None
    return first, best_ms


def native_parse_times(repeat, tunables=None):
    """The native bench_serialize's read and libprotobuf keep-all parse of its model, run in turn
    in a process that keeps the model it built (ms, by name: the first run of each and the best),
    with the bytes' size; None where the program is not built."""
    import _qm
    program = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(_qm.__file__))), "bench",
                           "bench_serialize")
    if not os.access(program, os.X_OK):
        return None
    out = subprocess.run([program, str(max(repeat, 3)), "parse"], capture_output=True, text=True,
                         env=heap_env(tunables))
    times = {}
    for line in out.stdout.splitlines():
        name, _, value = line.partition(" ")
        times[name] = float(value)
    need = {"bytes", "read", "protobuf_keep", "read_first", "protobuf_keep_first"}
    return times if need <= times.keys() else None


def print_decode_against_libprotobuf(plain, in_process_ms, repeat):
    """The Python decode beside libprotobuf's keep-all parse of the same model, both measured the
    same way: in a fresh process of their own that already holds a model, under one heap policy
    at a time; the first run there, and the best of `repeat` (the goal's figure)."""
    print(f"decode beside libprotobuf's keep-all parse (each in a fresh process that holds a model;"
          f" first run, best of {max(repeat, 3)}; the decode in this process: {in_process_ms:.1f} ms)")
    for label, tunables in HEAPS:
        native = native_parse_times(repeat, tunables)
        if native is None:
            print(f"  {label}: skipped (no native bench_serialize)")
            return
        if abs(int(native["bytes"]) - len(plain)) > len(plain) // 1000:  # the same model's shape
            print(f"  {label}: skipped (the native model has {int(native['bytes'])} bytes, this one"
                  f" {len(plain)}: run with n = 10**6)")
            return
        ours = python_decode_times(plain, repeat, tunables)
        if ours is None:
            print(f"  {label}: the decode's process failed")
            continue
        pb, pb_first = native["protobuf_keep"], native["protobuf_keep_first"]
        print(f"  {label}: libprotobuf keep-all {pb:.1f} ms (first {pb_first:.1f}), native decode"
              f" {native['read']:.1f} ms (first {native['read_first']:.1f}); decode from Python"
              f" {ours[1]:.1f} ms (first {ours[0]:.1f}) = {ours[1] / pb:.2f} x libprotobuf"
              f" (goal <= 1.2), {ours[1] / native['read']:.2f} x native")


def main():
    args = size_args()

    m = build_model(args.n)
    plain = m.encode(compress=False)
    packed = m.encode()
    mb = len(plain) / 1e6
    rows = [
        ("encode(compress=False)", best(lambda: m.encode(compress=False), args.repeat), len(plain)),
        ("decode (plain)", best(lambda: PyModel.decode(plain), args.repeat), len(plain)),
        ("encode() zstd level 3", best(lambda: m.encode(), args.repeat), len(packed)),
        ("decode (zstd)", best(lambda: PyModel.decode(packed), args.repeat), len(packed)),
        ("hash()", best(m.hash, args.repeat), None),
    ]
    if not args.skip_others:
        from compression import zstd
        std = zstd.compress(plain, level=3)
        rows += [
            ("compression.zstd compress, level 3", best(lambda: zstd.compress(plain, level=3), args.repeat_others), len(std)),
            ("compression.zstd decompress", best(lambda: zstd.decompress(std), args.repeat_others), len(std)),
        ]
    print(f"model of n = {args.n}: plain message {mb:.1f} MB")
    print(f"{'case':<36}{'ms':>10}{'MB out':>10}{'GB/s':>8}{'x encode':>10}")
    base = rows[0][1]
    for name, ms, size in rows:
        out = f"{size / 1e6:.1f}" if size is not None else "-"
        print(f"{name:<36}{ms:>10.1f}{out:>10}{mb / ms:>8.2f}{ms / base:>10.2f}")
    print(f"peak memory of encode(compress=False): {encode_peak_ratio(args.n):.2f} x its output"
          " (goal <= 1.2)")
    if args.skip_others:
        print("libprotobuf keep-all parse: skipped (--skip-others)")
    else:
        print_decode_against_libprotobuf(plain, rows[1][1], args.repeat)
    del m, plain, packed

    spread, m_vars, terms = build_spread_model(args.n)
    plain = spread.encode(compress=False)
    packed = spread.encode()
    t_enc = best(lambda: spread.encode(compress=False), args.repeat)
    t_dec = best(lambda: PyModel.decode(plain), args.repeat)
    print(f"spread model: {m_vars} variables, {terms} stored terms, {max(args.n // 1000, 1)} constraints")
    print(f"  plain message {len(plain) / 1e6:.2f} MB = {len(plain) / terms:.1f} bytes per stored term"
          f" (compressed {len(packed) / 1e6:.2f} MB); encode {t_enc:.1f} ms, decode {t_dec:.1f} ms")


if __name__ == "__main__":
    main()
