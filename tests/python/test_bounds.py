# PyBounds and the unbounded marker PyUnbounded.
import math

import pytest

from _qm import PyBounds, PyQuarnModelError, PyUnbounded

U = PyUnbounded
NAN = float("nan")


class Floaty:
    def __float__(self):
        return 2.5


class Indexy:
    def __index__(self):
        return 7


# (bounds, lower, upper, str, repr); None marks a side not given.
TABLE = [
    (lambda: PyBounds(), None, None,
     "Bounds(lower=None, upper=None)", "LazyBounds(lower=None, upper=None)"),
    (lambda: PyBounds(upper=5.0), None, 5.0,
     "Bounds(lower=None, upper=5)", "LazyBounds(lower=None, upper=5)"),
    (lambda: PyBounds(0, U), 0.0, U,
     "Bounds(lower=0, upper=Unbounded)", "LazyBounds(lower=0, upper=Unbounded)"),
    (lambda: PyBounds(lower=U, upper=None), U, None,
     "Bounds(lower=Unbounded, upper=None)", "LazyBounds(lower=Unbounded, upper=None)"),
    (lambda: PyBounds(True, Indexy()), 1.0, 7.0,
     "Bounds(lower=1, upper=7)", "LazyBounds(lower=1, upper=7)"),
    (lambda: PyBounds(-1.5, Floaty()), -1.5, 2.5,
     "Bounds(lower=-1.5, upper=2.5)", "LazyBounds(lower=-1.5, upper=2.5)"),
    (lambda: PyBounds(5, 1), 5.0, 1.0,  # no order check here
     "Bounds(lower=5, upper=1)", "LazyBounds(lower=5, upper=1)"),
    (lambda: PyBounds.binary(), 0.0, 1.0,
     "Bounds(lower=0, upper=1)", "Bounds(lower=0, upper=1)"),
    (lambda: PyBounds.spin(), -1.0, 1.0,
     "Bounds(lower=-1, upper=1)", "Bounds(lower=-1, upper=1)"),
    (lambda: PyBounds.integer(), 0.0, U,
     "Bounds(lower=0, upper=Unbounded)", "Bounds(lower=0, upper=Unbounded)"),
    (lambda: PyBounds.real(), 0.0, U,
     "Bounds(lower=0, upper=Unbounded)", "Bounds(lower=0, upper=Unbounded)"),
]


@pytest.mark.parametrize("make, lower, upper, text, rep", TABLE)
def test_sides_and_texts(make, lower, upper, text, rep):
    b = make()
    for got, want in ((b.lower, lower), (b.upper, upper)):
        if want is None or want is U:
            assert got is want
        else:
            assert type(got) is float and got == want
    assert str(b) == text
    assert repr(b) == rep


def test_static_constructors_make_new_objects():
    a, b = PyBounds.binary(), PyBounds.binary()
    assert a is not b and a == b
    assert PyBounds(0, U).upper is PyBounds(0, U).upper is PyUnbounded


EQUALITY = [
    (PyBounds.binary(), PyBounds(0, 1), True),
    (PyBounds.binary(), PyBounds(0.0, 1.0), True),
    (PyBounds.real(), PyBounds(0, U), True),
    (PyBounds.real(), PyBounds(0, None), False),  # unbounded against not given
    (PyBounds.integer(), PyBounds.real(), True),
    (PyBounds.binary(), PyBounds.spin(), False),
    (PyBounds(), PyBounds(), True),
    (PyBounds(), PyBounds.binary(), False),
    (PyBounds(-0.0, 1), PyBounds(0.0, 1), True),
    (PyBounds(NAN), PyBounds(NAN), False),
]


@pytest.mark.parametrize("a, b, equal", EQUALITY)
def test_equality(a, b, equal):
    assert (a == b) is equal and (b == a) is equal
    assert (a != b) is (not equal)


def test_comparisons_with_other_objects():
    b = PyBounds(0, 1)
    assert b == b
    nan = PyBounds(NAN, 1)
    assert nan != nan and not (nan == nan)  # a NaN side is unequal to itself
    assert (b == 3) is False and (b != 3) is True
    for op in ("<", "<=", ">", ">="):
        with pytest.raises(TypeError):
            eval(f"b {op} PyBounds(0, 2)")
    with pytest.raises(TypeError):
        hash(PyBounds())


@pytest.mark.parametrize("kwargs", [{"lower": "a"}, {"upper": []}, {"lower": PyBounds}])
def test_bad_bound_argument(kwargs):
    with pytest.raises(PyQuarnModelError) as info:
        PyBounds(**kwargs)
    assert type(info.value) is PyQuarnModelError  # not a TypeError, no argument name
    assert str(info.value) == "Expected float, None, or 'Unbounded'"


def test_argument_errors():
    with pytest.raises(TypeError):
        PyBounds(1, 2, 3)
    with pytest.raises(TypeError):
        PyBounds(low=1)


def test_special_numbers_are_kept():
    b = PyBounds(-math.inf, math.inf)
    assert b.lower == -math.inf and b.upper == math.inf
    assert math.isnan(PyBounds(NAN).lower)


def test_unbounded_cannot_be_instantiated():
    with pytest.raises(PyQuarnModelError) as info:
        PyUnbounded()
    assert str(info.value) == "Unbounded cannot be instantiated directly. Use the `Unbounded` type."
    with pytest.raises(TypeError):
        PyUnbounded(1)

    class Sub(PyUnbounded):  # subclassable, still not instantiable
        pass

    with pytest.raises(PyQuarnModelError):
        Sub()


@pytest.mark.skipif(not hasattr(PyUnbounded, "_from_capsule"), reason="no capsules yet")
def test_unbounded_instance():
    u = PyUnbounded._from_capsule("builtins.capsule.unbounded")
    assert str(u) == repr(u) == "Unbounded"
    assert PyBounds(u, 1).lower is PyUnbounded
