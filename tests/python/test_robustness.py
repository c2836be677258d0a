# Hostile arguments: conversion hooks that raise, lying lengths, signal handlers that raise
# during long native loops, endless iterators.
import contextlib
import itertools
import operator
import resource
import signal

import pytest

from _qm import (
    PyBounds,
    PyComparator,
    PyConstraint,
    PyDifferentEnvsError,
    PyEnvironment,
    PyExpression,
    PyQuarnModelError,
    PyVariable,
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
