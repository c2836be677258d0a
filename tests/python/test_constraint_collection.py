# PyConstraintCollection and its iterator: keys, mutators with their errors, snapshots, equality.
import re

import pytest

from _qm import (
    PyComparator,
    PyConstraint,
    PyConstraintCollection,
    PyConstraintCollectionIterator,
    PyDuplicateConstraintNameError,
    PyEnvironment,
    PyIllegalConstraintNameError,
    PyNoConstraintForKeyError,
    PyVariable,
    PyVtype,
)


@pytest.fixture
def x():
    return PyVariable("x", PyVtype.Real, env=PyEnvironment())


def exact(text):
    return "^" + re.escape(text) + "$"


def keyed(coll):
    return [(k, c.name, c.rhs) for k, c in coll.items()]


def filled(x, n):
    coll = PyConstraintCollection()
    for i in range(n):
        coll.add_constraint(x <= i, None)
    return coll


def test_empty_collection():
    coll = PyConstraintCollection()
    assert len(coll) == 0 and not coll and list(coll) == [] and coll.ctypes() == []
    assert str(coll) == "{}"
    assert "PyConstraintCollection object at 0x" in repr(coll)
    with pytest.raises(TypeError):
        PyConstraintCollection(1)


def test_generated_keys(x):
    coll = PyConstraintCollection()
    c = x <= 1
    auto = c.name
    coll.add_constraint(c, None)
    assert keyed(coll) == [("c0", "c0", 1.0)] and c.name == auto
    coll += x <= 2
    coll.add_constraint(x <= 3, None)
    assert [k for k, _ in coll.items()] == ["c0", "c1", "c2"]


def test_generated_key_skips_taken_keys(x):
    coll = filled(x, 4)
    coll.remove("c0")
    # "c3" is taken: the next free generated key is used.
    coll.add_constraint(x <= 9, None)
    assert [k for k, _ in coll.items()] == ["c1", "c2", "c3", "c4"]
    user = PyConstraintCollection()
    user.add_constraint(x <= 0, "c1")
    user.add_constraint(x <= 1, None)
    user.add_constraint(x <= 2, None)
    assert [k for k, _ in user.items()] == ["c1", "c2", "c3"]


def test_keys_from_names_and_name_arguments(x):
    coll = PyConstraintCollection()
    y = PyConstraint(x, 1, PyComparator.Le, name="y")
    coll.add_constraint(y, "k")
    coll.add_constraint(y, None)
    assert keyed(coll) == [("k", "k", 1.0), ("y", "y", 1.0)]
    assert y.name == "y"
    # An auto-named constraint under an explicit name.
    coll.add_constraint(x >= 0, "lower")
    assert coll["lower"].name == "lower"


@pytest.mark.parametrize("name,error,message", [
    ("", PyIllegalConstraintNameError, "constraint name invalid: constraint names cannot be empty strings"),
    ("9", PyIllegalConstraintNameError,
     "constraint name invalid: constraint names must start with an alphabetical character, is 9"),
    ("nan1", PyIllegalConstraintNameError,
     "constraint name invalid: constraint names cannot start with one of 'inf, nan', is nan1"),
    ("k", PyDuplicateConstraintNameError, "duplicate constraint name: k"),
    ("c0", PyDuplicateConstraintNameError, "duplicate constraint name: c0"),
])
def test_refused_insertions_change_nothing(x, name, error, message):
    coll = PyConstraintCollection()
    coll.add_constraint(x <= 0, None)
    coll.add_constraint(x <= 1, "k")
    before = keyed(coll)
    with pytest.raises(error, match=exact(message)):
        coll.add_constraint(x <= 5, name)
    with pytest.raises(error, match=exact(message)):
        coll += (x <= 5, name)
    assert keyed(coll) == before
    # A constraint's own name is checked as a key, too.
    if error is PyDuplicateConstraintNameError:
        with pytest.raises(error, match=exact(message)):
            coll += PyConstraint(x, 1, PyComparator.Le, name=name)
        assert keyed(coll) == before


def test_add_constraint_arguments(x):
    coll = PyConstraintCollection()
    with pytest.raises(TypeError):
        coll.add_constraint(x <= 1)  # name is required
    with pytest.raises(TypeError, match="^argument 'constr': "):
        coll.add_constraint(x, None)
    with pytest.raises(TypeError, match="^argument 'name': "):
        coll.add_constraint(x <= 1, 3)
    coll.add_constraint(constr=x <= 1, name="k")
    assert len(coll) == 1


def test_in_place_add(x):
    coll = PyConstraintCollection()
    keep = coll
    coll += x <= 1
    coll += (x <= 2, "two")
    assert coll is keep and [k for k, _ in coll.items()] == ["c0", "two"]
    for bad in [(x <= 3, None), (x <= 3, "a", "b"), (x <= 3,), 3, "c", x, (x, "k"), ["k", x <= 1]]:
        with pytest.raises(TypeError):
            coll += bad
    with pytest.raises(TypeError):
        coll + (x <= 1)
    assert len(coll) == 2


def test_item_assignment(x):
    coll = PyConstraintCollection()
    coll.add_constraint(x <= 1, "a")
    coll.add_constraint(x <= 2, "z")
    b = PyConstraint(x, 7, PyComparator.Ge, name="b")
    coll["a"] = b
    assert keyed(coll) == [("a", "b", 7.0), ("z", "z", 2.0)]
    assert coll["a"].name == "b" and coll.get("a").comparator == PyComparator.Ge
    # No renaming and no name rule: a stored constraint may keep an auto name.
    auto = x <= 3
    coll["z"] = auto
    assert coll["z"].name == auto.name
    with pytest.raises(PyNoConstraintForKeyError, match=exact("no constraint for key: zz")):
        coll["zz"] = b
    with pytest.raises(TypeError, match="^argument 'key': "):
        coll[1] = b
    with pytest.raises(TypeError, match="^argument 'constr': "):
        coll["a"] = 3
    with pytest.raises(NotImplementedError, match=exact("can't delete item")):
        del coll["a"]
    assert [k for k, _ in coll.items()] == ["a", "z"]


def test_lookups_and_removal(x):
    coll = filled(x, 3)
    assert coll.get("c1").rhs == 1.0 and coll["c2"].rhs == 2.0
    for lookup in (coll.get, coll.__getitem__, coll.remove):
        with pytest.raises(PyNoConstraintForKeyError, match=exact("no constraint for key: C1")):
            lookup("C1")
    with pytest.raises(TypeError):
        coll.get("c1", None)  # no default
    with pytest.raises(TypeError, match="^argument 'key': "):
        coll.get(1)
    with pytest.raises(TypeError):
        coll[0]
    assert coll.remove("c1") is None
    assert [k for k, _ in coll.items()] == ["c0", "c2"] and len(coll) == 2


def test_accessors_hand_out_copies(x):
    coll = filled(x, 2)
    got, item = coll.get("c0"), coll["c0"]
    (key, iterated), = [p for p in coll.items() if p[0] == "c1"]
    for c in (got, item, iterated):
        c.name = "renamed"
    assert [c.name for _, c in coll.items()] == ["c0", "c1"]
    assert coll.get("c0") is not coll.get("c0")


def test_iteration_runs_over_a_snapshot(x):
    coll = filled(x, 3)
    it = coll.items()
    assert type(it) is PyConstraintCollectionIterator and iter(it) is it
    with pytest.raises(TypeError):
        len(it)
    coll.add_constraint(x <= 10, "late")
    coll.remove("c0")
    assert [(k, c.rhs) for k, c in it] == [("c0", 0.0), ("c1", 1.0), ("c2", 2.0)]
    assert list(it) == [] and next(it, None) is None
    # Changing the collection while iterating over it ends after the snapshot's pairs.
    seen = []
    for key, _ in coll:
        seen.append(key)
        coll.add_constraint(x <= len(seen), None)
        coll.remove(key)
    assert seen == ["c1", "c2", "late"]
    assert len(coll) == 3
    with pytest.raises(TypeError):
        PyConstraintCollectionIterator()


def test_membership_falls_back_to_iteration(x):
    coll = filled(x, 1)
    assert "c0" not in coll
    key, c = next(iter(coll))
    assert (key, c) in coll  # equal pairs: the same key and an equal constraint


def test_ctypes(x):
    coll = PyConstraintCollection()
    for c in (x <= 1, x == 2, x <= 3):
        coll += c
    assert coll.ctypes() == [PyComparator.Le, PyComparator.Eq]
    coll += x >= 0
    assert coll.ctypes() == [PyComparator.Le, PyComparator.Eq, PyComparator.Ge]


def test_text(x):
    coll = PyConstraintCollection()
    coll.add_constraint(x <= 1, None)
    assert str(coll) == "{c0: x <= 1}"
    coll.add_constraint(2 * x >= 0, "b")
    assert str(coll) == "{c0: x <= 1, b: 2 x >= 0}"


def make(x, entries):
    """A collection with (key, rhs, stored name) entries; the name differs through assignment."""
    coll = PyConstraintCollection()
    for key, rhs, name in entries:
        coll.add_constraint(x <= rhs, key)
        if name != key:
            coll[key] = PyConstraint(x, rhs, PyComparator.Le, name=name)
    return coll


def test_equality(x):
    base = [("a", 1, "a"), ("b", 2, "b")]
    a = make(x, base)
    assert a == make(x, base) and a.equal_contents(make(x, base))
    assert a == make(x, base[::-1])  # the order of the entries is not compared
    cases = {
        # other entries -> (==, equal_contents)
        "empty": ([], False, False),
        "subset": (base[:1], False, False),
        "superset": (base + [("c", 3, "c")], False, False),
        "other keys": ([("a", 1, "a"), ("c", 2, "c")], False, False),
        "other rhs": ([("a", 1, "a"), ("b", 3, "b")], False, False),
        "other names": ([("a", 1, "a"), ("b", 2, "n")], False, True),
    }
    for name, (entries, eq, contents) in cases.items():
        b = make(x, entries)
        assert (a == b, b == a) == (eq, eq), name
        assert (a != b, b != a) == (not eq, not eq), name
        assert (a.equal_contents(b), b.equal_contents(a)) == (contents, contents), name
    empty = PyConstraintCollection()
    assert empty == PyConstraintCollection() and empty.equal_contents(PyConstraintCollection())
    assert a == a and a.equal_contents(a)


def test_equality_across_environments():
    def build():
        x = PyVariable("x", PyVtype.Real, env=PyEnvironment())
        return make(x, [("a", 1, "a")])

    a, b = build(), build()
    assert a.equal_contents(b) and b.equal_contents(a)
    assert a != b and b != a


def test_nan_right_sides(x):
    coll = PyConstraintCollection()
    coll.add_constraint(x <= float("nan"), "n")
    assert coll != coll and not coll.equal_contents(coll)


def test_comparison_with_other_objects(x):
    coll = filled(x, 1)
    assert (coll == 1) is False and (coll != 1) is True
    assert (coll == coll.get("c0")) is False
    for bad in (lambda: coll < coll, lambda: coll <= coll, lambda: coll > 1, lambda: coll >= coll):
        with pytest.raises(TypeError):
            bad()
    with pytest.raises(TypeError, match="unhashable"):
        hash(coll)
    with pytest.raises(TypeError, match="^argument 'other': "):
        coll.equal_contents(x <= 1)
