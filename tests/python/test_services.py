# Shared pieces of method bodies: the filter callable's answers, sample values, dict items and
# calls into passes written in Python, driven through the test-only extension _qm_services_test.
import pathlib
import sys

import numpy as np
import pytest

import _qm

sys.path.insert(0, str(pathlib.Path(_qm.__file__).parent.parent / "tests" / "ext"))
t = pytest.importorskip("_qm_services_test")


def test_filter_answers_in_sample_order():
    seen = []

    def keep_even(view):
        seen.append(view)
        return view % 2 == 0

    assert t.filter(keep_even, 4) == [True, False, True, False]
    assert seen == [0, 1, 2, 3]
    assert t.filter(lambda v: np.bool_(v > 0), 2) == [False, True]
    assert t.filter(keep_even, 0) == []


@pytest.mark.parametrize("f, message", [
    (lambda v: 1, "TypeError: 'int' object cannot be cast as 'PyBool'"),
    (lambda v: None, "TypeError: 'NoneType' object cannot be cast as 'PyBool'"),
    (lambda v: 1 / 0, "ZeroDivisionError: division by zero"),
    (lambda: True, None),  # wrong arity: the interpreter's TypeError
])
def test_filter_errors_become_computation_errors(f, message):
    with pytest.raises(t.PyComputationError) as info:
        t.filter(f, 3)
    text = str(info.value)
    assert text.startswith("error during computation: ")
    if message:
        assert text == "error during computation: " + message


def test_filter_stops_at_the_first_error():
    calls = []

    def f(v):
        calls.append(v)
        if v == 1:
            raise ValueError("stop")
        return True

    with pytest.raises(t.PyComputationError) as info:
        t.filter(f, 5)
    assert str(info.value) == "error during computation: ValueError: stop"
    assert calls == [0, 1]


def test_filter_error_with_failing_str():
    class Bad(Exception):
        def __str__(self):
            raise RuntimeError("no text")

    def f(v):
        raise Bad()

    with pytest.raises(t.PyComputationError) as info:
        t.filter(f, 1)
    assert str(info.value).endswith("Bad: <exception str() failed>")


def test_sample_values_keep_their_kinds():
    values = t.sample_values()
    assert values == [1, -1, 7, 2.5]
    assert [type(v) for v in values] == [int, int, int, float]


def test_dict_items_and_method_calls():
    class Pass:
        def _run(self, model, cache):
            return (self, model, cache)

    p = Pass()
    receiver, items, second = t.dict_items(p)
    assert receiver is p and second is None
    assert items == {"a": "text", "b": p}
    with pytest.raises(AttributeError):
        t.dict_items(object())
