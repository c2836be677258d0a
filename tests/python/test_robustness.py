# Hostile arguments: conversion hooks that raise, lying lengths, signal handlers that raise
# during long native loops, endless iterators.
import contextlib
import itertools
import json
import operator
import os
import resource
import signal
import subprocess
import sys

import numpy as np
import pytest

from _qm import (
    PyBounds,
    PyComparator,
    PyComputationError,
    PyConstraint,
    PyDifferentEnvsError,
    PyEnvironment,
    PyExpression,
    PyModel,
    PyQuarnModelError,
    PySense,
    PySolution,
    PyVariable,
    PyVariableNotExistingError,
    PyVtype,
    quicksum,
)


class CustomBase(BaseException):
    pass


class Hooks:
    """A number whose conversion hooks raise `exc`."""

    def __init__(self, exc):
        self.exc = exc

    def __float__(self):
        raise self.exc

    def __index__(self):
        raise self.exc


def cases(env):
    x = PyVariable("x", PyVtype.Real, env=env)
    e = x + 1
    return {
        "PyBounds(o)": lambda o: PyBounds(o),
        "PyConstraint(x, o, cmp)": lambda o: PyConstraint(x, o, PyComparator.Le),
        "quicksum([x, o])": lambda o: quicksum([x, o]),
        "quicksum(iter([x, o]))": lambda o: quicksum(iter([x, o])),
        "x + o": lambda o: x + o,
        "o * e": lambda o: o * e,
        "e += o": lambda o: e.__iadd__(o),
        "x <= o": lambda o: x <= o,
        "e == (o, 'name')": lambda o: e == (o, "name"),
        "evaluate_sample({x: o})": lambda o: e.evaluate_sample({x: o}),
        "PyVtype.Binary == o": lambda o: PyVtype.Binary == o,
        "get_higher_order(o as length)": lambda o: e.get_higher_order(Lying([x], o)),
    }


CASES = list(cases(PyEnvironment()))


@pytest.mark.parametrize("case", CASES)
@pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit, CustomBase, MemoryError, RecursionError])
def test_hook_exceptions_that_must_propagate(env, case, exc):
    call = cases(env)[case]
    raised = exc("from the hook")
    with pytest.raises(exc) as info:
        call(Hooks(raised))
    assert info.value is raised


# What an ordinary failure inside a hook gives: the conversion failure of each case, as before.
ORDINARY = {
    "PyBounds(o)": (PyQuarnModelError, "Expected float, None, or 'Unbounded'"),
    "PyConstraint(x, o, cmp)": (TypeError, "argument 'rhs': failed to extract enum OpsOther"),
    "quicksum([x, o])": (TypeError, "failed to extract enum OpsOther"),
    "quicksum(iter([x, o]))": (TypeError, "failed to extract enum OpsOther"),
    "x + o": (TypeError, "unsupported operand"),
    "o * e": (TypeError, "unsupported operand"),
    "e += o": (None, None),  # NotImplemented
    "x <= o": (TypeError, "not supported"),
    "e == (o, 'name')": (None, None),  # NotImplemented
    "evaluate_sample({x: o})": (TypeError, "argument 'sample': failed to extract enum SampleIn"),
    "PyVtype.Binary == o": (None, None),  # False
    "get_higher_order(o as length)": (ValueError, "plain"),  # as list(o) does
}


@pytest.mark.parametrize("case", CASES)
def test_ordinary_hook_failures_keep_their_texts(env, case):
    call = cases(env)[case]
    cls, text = ORDINARY[case]
    if cls is None:
        assert call(Hooks(ValueError("plain"))) in (NotImplemented, False)
        return
    with pytest.raises(cls) as info:
        call(Hooks(ValueError("plain")))
    assert text in str(info.value)


class Lying:
    """A sequence whose __len__ reports `length` but that iterates over `items`."""

    def __init__(self, items, length):
        self.items, self.length = items, length

    def __len__(self):
        return operator.index(self.length)

    def __getitem__(self, i):
        return self.items[i]

    def __iter__(self):
        return iter(self.items)


def test_huge_lengths_are_only_hints(env):
    x, y = (PyVariable(n, PyVtype.Real, env=env) for n in "xy")
    e = 2 * x * y * x + 3 * x
    for length in (2 ** 62, 2 ** 63 - 1, 10 ** 9):
        assert e.get_higher_order(Lying([x, x, y], length)) == 2.0
        assert len(PyExpression.deep_clone_many(Lying([e, e], length))) == 2
        with_, without = e.separate(Lying([y], length))
        assert without.is_equal(3 * x)
    for length, exc in ((2 ** 64, OverflowError), (-1, ValueError)):
        with pytest.raises(exc):
            e.get_higher_order(Lying([x], length))


class Stop(Exception):
    pass


@contextlib.contextmanager
def raising_alarm(seconds=0.05):
    """A SIGALRM after `seconds` whose handler raises Stop; the test fails unless it is raised."""
    def handler(signum, frame):
        raise Stop

    old = signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, seconds)
    try:
        with pytest.raises(Stop):
            yield
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)


def test_long_native_loops_are_interrupted(env):
    x = PyVariable("x", PyVtype.Real, env=env)
    start = 2 * x + 1
    # Native iterators run no Python code: only the module's own polls see the signal.
    with raising_alarm():
        quicksum(itertools.repeat(x, 10 ** 10))
    with raising_alarm():
        quicksum(itertools.repeat(1.5, 10 ** 10))
    with raising_alarm():
        quicksum(itertools.repeat(x, 10 ** 8), start=start)
    assert start.is_equal(2 * x + 1)

    class Endless(Lying):
        def __iter__(self):
            return itertools.repeat(start)

    with raising_alarm():
        PyExpression.deep_clone_many(Endless([], 0))


def test_large_products_powers_and_substitutions_are_interrupted(env):
    bs = [PyVariable(f"b{i}", PyVtype.Binary, env=env) for i in range(50)]
    s = quicksum(bs)
    before = quicksum(bs)
    with raising_alarm():
        s ** 6
    with raising_alarm():
        s **= 6
    assert s.is_equal(before)
    with raising_alarm():
        s *= s * s * s
    assert s.is_equal(before)

    y = PyVariable("y", PyVtype.Integer, env=env)
    zs = [PyVariable(f"z{i}", PyVtype.Integer, env=env) for i in range(10)]
    p = y ** 60
    with raising_alarm():
        p.substitute(y, quicksum(zs))
    assert p.is_equal(y ** 60)


def max_rss_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def test_sum_over_a_long_iterator_keeps_no_items(env):
    x, y = (PyVariable(n, PyVtype.Real, env=env) for n in "xy")
    n = 3 * 10 ** 7  # kept as records: about 270 MB
    base = max_rss_mb()
    assert quicksum(itertools.repeat(x, n)).is_equal(n * x)
    assert quicksum(itertools.islice(itertools.cycle([x, 0.5, y, 2]), n)).is_equal(
        (n // 4) * x + (n // 4) * y + (n // 4) * 2.5)
    assert max_rss_mb() - base < 100
    # The head summed while drawing fails as the sum would: the first variable of another
    # environment is the failure.
    other = PyEnvironment()
    z = PyVariable("z", PyVtype.Real, env=other)
    with other, pytest.raises(PyDifferentEnvsError):
        quicksum(iter([1.0, x, z]))
    with other:
        assert quicksum(iter([2.0, 2 * z, z])).is_equal(3 * z + 2)


def test_long_evaluations_and_texts_are_interrupted(env):
    # The call must end inside: a handler that only runs after the call returned would let the
    # result through.
    xs = [PyVariable(f"x{i}", PyVtype.Binary, env=env) for i in range(2000)]
    s = quicksum(xs)
    model = PyModel("m", PySense.Min, env)
    model.objective = s * s  # about 2 * 10**6 terms
    rows = np.random.default_rng(1).integers(0, 2, (500, len(xs))).astype(np.float64)
    sol = PySolution.from_arrays(rows, None, env, None, None, None, None, None)
    for call in (lambda: model.evaluate(sol), lambda: str(model), lambda: str(model.objective)):
        results = []
        with raising_alarm(0.02):
            results.append(call())
        assert results == []


# A call on a large solution in a child process, interrupted at a tenth of its uninterrupted
# duration. It prints that duration, the time the interrupted call took (None when it was not
# interrupted), and whether the model and the solution still give the right objective values.
INTERRUPTED_SOLUTION_CALL = r"""
import json, signal, sys, time
import numpy as np
from _qm import PyEnvironment, PyModel, PySense, PySolution, quicksum

env = PyEnvironment()
model = PyModel("m", PySense.Min, env)
xs = [model.add_variable(f"x{i}") for i in range(50_000)]
model.objective = quicksum(xs)
rows = np.random.default_rng(1).integers(0, 2, (400, len(xs))).astype(np.float64)
sol = PySolution.from_arrays(rows, None, env, None, None, None, None, None)
head = PySolution.from_arrays(rows[:3], None, env, None, None, None, None, None)
call = {
    "evaluate": lambda: model.evaluate(sol),
    "from_many": lambda: PySolution.from_many([head, sol], None),
}[sys.argv[1]]
kept = []  # every call's result stays: each call writes its copies to memory fresh from the system


def duration():
    start = time.perf_counter()
    kept.append(call())
    return time.perf_counter() - start


full = min(duration(), duration())
signal.signal(signal.SIGALRM, signal.default_int_handler)
signal.setitimer(signal.ITIMER_REAL, full / 10)
start = time.perf_counter()
try:
    call()
    took = None
except KeyboardInterrupt:
    took = time.perf_counter() - start
signal.setitimer(signal.ITIMER_REAL, 0)
kept.clear()
after = model.evaluate(sol)
print(json.dumps({"full": full, "took": took, "intact": len(sol) == len(rows)
                  and np.array_equal(after.obj_values, rows.sum(axis=1))}))
"""


def run_script(script, arg, timeout):
    # The script in a child process on this module; what it printed as JSON, and its stderr.
    run = subprocess.run([sys.executable, "-c", script, arg], capture_output=True, text=True,
                         timeout=timeout,
                         env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert run.returncode == 0, run.stderr
    return json.loads(run.stdout), run.stderr


@pytest.mark.parametrize("call", ["evaluate", "from_many"])
def test_copies_of_large_solutions_are_interrupted(call):
    # Copies of every column (the evaluation's result, the merge's inputs) poll as they go: the
    # interrupt surfaces soon after the signal, not when the call would have ended, and the
    # model and the solution are left as they were.
    result, _ = run_script(INTERRUPTED_SOLUTION_CALL, call, timeout=120)
    assert result["took"] is not None, result
    assert result["took"] < 0.6 * result["full"], result
    assert result["intact"], result


# --- solutions ---


class Shrinking:
    """A conversion hook that shrinks (or reshapes) `array` in place before it answers."""

    def __init__(self, array, change):
        self.array, self.change = array, change

    def run(self):
        self.change(self.array)

    def __float__(self):
        self.run()
        return 0.0

    def __index__(self):
        self.run()
        return 1

    def __len__(self):
        self.run()
        return 1

    def __iter__(self):
        self.run()
        return iter(["x"])

    def __getitem__(self, i):
        return ["x"][i]


def shrink(a):
    a.resize((1, 1), refcheck=False)  # frees the array's memory


@pytest.mark.parametrize("where", ["variables", "counts", "energies"])
def test_from_arrays_reads_the_array_after_the_hooks(env, where):
    PyVariable("x", PyVtype.Binary, env=env)
    a = np.ones((10 ** 6, 1))
    hook = Shrinking(a, shrink)
    args = {"variables": None, "counts": None, "energies": None}
    args[where] = hook if where == "variables" else [hook]
    sol = PySolution.from_arrays(a, args["variables"], env, None, None, args["counts"], None,
                                 args["energies"])
    assert len(sol) == 1 and sol[0].sample.to_dict() == {"x": 1}

    # A hook that leaves no two-dimensional float64 array: the argument's conversion error.
    for change, text in ((lambda a: setattr(a, "shape", (a.size,)), "dimensionality mismatch"),
                         (lambda a: setattr(a, "dtype", np.int64), "type mismatch")):
        b = np.ones((4, 1))
        with pytest.raises(TypeError, match=f"^argument 'data': {text}"):
            PySolution.from_arrays(b, None, env, None, None, [Shrinking(b, change)] * 4, None,
                                   None)


@pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit, MemoryError, RecursionError])
def test_solution_index_and_filter_pass_interrupts_on(env, exc):
    x = PyVariable("x", PyVtype.Binary, env=env)
    sol = PySolution.from_dicts([{x: 0}, {x: 1}], env, None, None, None, None, None)
    raised = exc("from the hook")
    with pytest.raises(exc) as info:
        sol[Hooks(raised)]
    assert info.value is raised
    calls = []

    def predicate(view):
        calls.append(view)
        raise raised

    with pytest.raises(exc) as info:
        sol.filter(predicate)
    assert info.value is raised and len(calls) == 1


def test_solution_index_and_filter_keep_their_texts(env):
    x = PyVariable("x", PyVtype.Binary, env=env)
    sol = PySolution.from_dicts([{x: 0}, {x: 1}], env, None, None, None, None, None)
    for key in (Hooks(ValueError("plain")), "0", 1.5, 2 ** 64):
        with pytest.raises(TypeError, match="^unsupported type for indexing$"):
            sol[key]
    with pytest.raises(PyComputationError, match="^error during computation: ValueError: plain$"):
        sol.filter(lambda v: (_ for _ in ()).throw(ValueError("plain")))


def test_allocation_failures_are_memory_errors():
    # Under an address-space limit the draw of 10**9 samples cannot get its 8 GB.
    code = (
        "import resource\n"
        "resource.setrlimit(resource.RLIMIT_AS, (1 << 31, 1 << 31))\n"
        "import _qm\n"
        "env = _qm.PyEnvironment()\n"
        "_qm.PyVariable('x', _qm.PyVtype.Binary, env=env)\n"
        "try:\n"
        "    _qm.PySolution.from_random(10 ** 9, 1, env, None, None)\n"
        "except MemoryError:\n"
        "    print('MemoryError')\n"
    )
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert run.stdout == "MemoryError\n", run.stderr
    assert "internal" not in run.stderr


# --- variables that no longer exist ---


def test_texts_and_encodings_name_a_removed_variable(env):
    x, y, z = (PyVariable(n, PyVtype.Real, env=env) for n in "xyz")
    e = 2 * z + x
    model = PyModel("m", PySense.Min, env)
    model.objective = x + 1
    model.add_constraint(x * z <= 1, "c")
    coll = model.constraints
    c = x + z <= 3
    index = z._to_capsule()[0]
    PyModel("o", PySense.Min, env).substitute(z, y)  # removes z from the environment
    calls = [lambda: str(e), lambda: str(c), lambda: repr(c), lambda: str(coll),
             lambda: str(model), lambda: repr(model), lambda: e.encode(), lambda: coll.encode(),
             lambda: model.encode(), lambda: model.encode(compress=None)]
    for call in calls:
        with pytest.raises(PyVariableNotExistingError) as info:
            call()
        assert str(info.value) == f"variable does not exist: {index}"


# Signal handlers run during the polls of long native loops, while the call holds read locks of
# the objects it reads. What the handler does, or another thread while the handler lets it run,
# may then meet those locks: it fails with the borrow error, never with an internal panic, and
# the call goes on unharmed. Each case prints what the changes met, what the call gave and
# whether the objects still hold what they should.
LOCKS_UNDER_HANDLERS = r"""
import collections, json, signal, sys, threading, time
import numpy as np
from _qm import PyEnvironment, PyLpTranslator, PyModel, PySense, PySolution, quicksum

env = PyEnvironment()
model = PyModel("m", PySense.Min, env)
case = sys.argv[1]
n = 200_000 if case == "thread" else 50_000
xs = [model.add_variable(f"x{i}") for i in range(n)]
model.objective = quicksum(xs)
rows = np.random.default_rng(1).integers(0, 2, (400 if case != "thread" else 4, n)).astype(np.float64)
sol = PySolution.from_arrays(rows, None, env, None, None, None, None, None)
met = collections.Counter()


def attempt(change):
    try:
        change()
        met["done"] += 1
    except RuntimeError as e:
        met[str(e)] += 1
        raise


if case == "thread":
    # A thread adds constraints while the main thread evaluates and writes the model; the
    # handler returns after letting the thread run.
    stop = threading.Event()

    def changer():
        k = 0
        while not stop.is_set():
            try:
                attempt(lambda: model.add_constraint(xs[k % 100] + xs[k % 100 + 1] <= 1, f"t{k}"))
            except RuntimeError:
                pass
            except BaseException as e:
                met[f"{type(e).__name__}: {e}"] += 1
            k += 1

    sys.setswitchinterval(0.0005)
    signal.signal(signal.SIGALRM, lambda *_: None)
    signal.setitimer(signal.ITIMER_REAL, 0.002, 0.002)
    thread = threading.Thread(target=changer)
    thread.start()
    texts = set()
    deadline = time.monotonic() + 3
    while time.monotonic() < deadline:
        result = model.evaluate(sol)
        assert np.array_equal(result.obj_values, rows.sum(axis=1))
        texts.add(PyLpTranslator.from_qm(model).count("\n") > n // 20)
    signal.setitimer(signal.ITIMER_REAL, 0)
    stop.set()
    thread.join()
    outcome = str(texts == {True})
    intact = len(model.constraints) == met["done"]
else:
    # The handler changes the solution that the call reads.
    call = lambda: sol.samples.tolist()
    start = time.perf_counter()
    call()
    full = time.perf_counter() - start
    signal.signal(signal.SIGALRM,
                  lambda *_: attempt(lambda: setattr(sol, "raw_energies", np.zeros(len(sol)))))
    signal.setitimer(signal.ITIMER_REAL, full / 4)
    try:
        call()
        outcome = "done"
    except RuntimeError as e:
        outcome = str(e)
    signal.setitimer(signal.ITIMER_REAL, 0)
    intact = len(sol) == len(rows) and np.array_equal(model.evaluate(sol).obj_values, rows.sum(axis=1))
print(json.dumps([sorted(set(met) - {"done", "Already borrowed"}), outcome, intact, met["done"],
                  met["Already borrowed"]]))
"""


@pytest.mark.parametrize("case", ["thread", "tolist"])
def test_lock_conflicts_under_signal_handlers_are_borrow_errors(case):
    result, stderr = run_script(LOCKS_UNDER_HANDLERS, case, timeout=180)
    assert "internal" not in stderr, stderr
    unexpected, outcome, intact = result[:3]  # then the changes done and those refused
    assert unexpected == [], result
    assert outcome in ({"True"} if case == "thread" else {"done", "Already borrowed"}), result
    assert intact, result
