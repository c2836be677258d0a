# Capsule interchange: `_to_capsule` hands the shared object to another holder, the static
# `_from_capsule` takes it back without a copy; enum-like values travel as strings.
import ctypes
import datetime
import gc
import re

import numpy
import pytest

from _qm import (PyBounds, PyComparator, PyConstraint, PyConstraintCollection, PyCtype,
                 PyEnvironment, PyExpression, PyModel, PyQuarnModelError, PySense, PySolution,
                 PyTranslationTarget, PyUnbounded, PyValueSource, PyVariable,
                 PyVariableNotExistingError, PyVtype)

WRONG_NAME = "^PyCapsule_GetPointer called with incorrect name$"
UNEXPECTED = "^input is an unexpected capsule type\\.$"


def capsule_name(capsule):
    return re.fullmatch(r'<capsule object "(.*)" at 0x[0-9a-f]+>', repr(capsule)).group(1)


# --- The object classes: (class, make(env) -> object, capsule name(s), shares(env, a, b)) ---
# `shares` changes the shared object through one holder and checks it through the other.

def env_shares(env, a, b):
    PyVariable("v", PyVtype.Real, env=b)
    assert a == b and "v" in a and [v.name for v in a.variables()] == ["v"]


def var_shares(env, a, b):
    assert b.name == a.name and b.is_equal(a)
    PyVariable("w", PyVtype.Real, env=b.environment)
    assert "w" in a.environment


def constraint_shares(env, a, b):
    b.name = "renamed"
    assert a.name == "renamed"


def bounds_shares(env, a, b):
    assert b == a and str(b) == str(a)  # a bounds record never changes


def solution_shares(env, a, b):
    b.obj_values = numpy.array([7.0])
    assert a.obj_values.tolist() == [7.0]


def expression_shares(env, a, b):
    b += 5
    assert a.get_offset() == b.get_offset() == 6.0


def collection_shares(env, a, b):
    b.add_constraint(env.get_variable("x") <= 1, "k")
    assert [key for key, _ in a.items()] == ["k"] and len(a) == len(b) == 1


def model_shares(env, a, b):
    b._metadata["key"] = "value"
    b.name = "renamed"
    assert a._metadata["key"] == "value" and a.name == "renamed"


def make_model(env):
    x = env.get_variable("x") if "x" in env else PyVariable("x", PyVtype.Binary, env=env)
    m = PyModel("m", PySense.Min, env)
    m.objective = x + 1
    return m


def make_collection(env):
    PyVariable("x", PyVtype.Binary, env=env)
    return PyConstraintCollection()


OBJECT_CASES = [
    ("PyEnvironment", lambda env: env, "builtins.capsule.PyEnvironment", env_shares),
    ("PyVariable", lambda env: PyVariable("x", PyVtype.Binary, env=env), "builtins.capsule.PyVar",
     var_shares),
    ("PyConstraint", lambda env: PyVariable("x", PyVtype.Binary, env=env) <= 1,
     "builtins.capsule.PyConstraint", constraint_shares),
    ("PyBounds", lambda env: PyBounds(-1, 3), "builtins.capsule.PyBounds", bounds_shares),
    ("PySolution", lambda env: PySolution([{"x": 1.0}], None, None, None, None, None, None, None,
                                          None, None, [PyVtype.Real]),
     "builtins.capsule.PySolution", solution_shares),
    ("PyExpression", lambda env: PyVariable("x", PyVtype.Binary, env=env) + 1,
     "builtins.capsule.PyExprContent.Expr", expression_shares),
    ("PyExpression", lambda env: make_model(env).objective, "builtins.capsule.PyExprContent.Model",
     expression_shares),
    ("PyConstraintCollection", make_collection,
     "builtins.capsule.PyConstraintCollectionContent.Cc", collection_shares),
    ("PyConstraintCollection", lambda env: make_model(env).constraints,
     "builtins.capsule.PyConstraintCollectionContent.Model", collection_shares),
    ("PyModel", make_model, ("builtins.capsule.PyModelMetadata", "builtins.capsule.PyModel"),
     model_shares),
]
CLASSES = {cls.__name__: cls for cls in (PyEnvironment, PyVariable, PyConstraint, PyBounds,
                                         PySolution, PyExpression, PyConstraintCollection, PyModel)}
IDS = [f"{case[0]}-{case[2] if isinstance(case[2], str) else 'pair'}" for case in OBJECT_CASES]


def capsules_of(exported):
    """The capsules inside an export: the capsule itself, or the capsules of a pair form."""
    if isinstance(exported, tuple):
        return [item for item in exported if not isinstance(item, int)]
    return [exported]


@pytest.mark.parametrize("name, make, capsule, shares", OBJECT_CASES, ids=IDS)
def test_round_trip_shares_the_object(env, name, make, capsule, shares):
    cls = CLASSES[name]
    obj = make(env)
    exported = obj._to_capsule()
    assert [capsule_name(c) for c in capsules_of(exported)] == (
        list(capsule) if isinstance(capsule, tuple) else [capsule])
    if name == "PyVariable":
        assert exported[0] == obj.id == 0
    imported = cls._from_capsule(exported)
    assert type(imported) is cls and imported is not obj
    assert cls._from_capsule(capsule=exported) is not imported  # a new object on every import
    # Each export makes a fresh capsule.
    assert capsules_of(obj._to_capsule())[0] is not capsules_of(exported)[0]
    shares(env, obj, imported)


@pytest.mark.parametrize("name, make, capsule, shares", OBJECT_CASES, ids=IDS)
def test_the_capsule_keeps_the_object_alive(env, name, make, capsule, shares):
    cls = CLASSES[name]
    obj = make(env)
    text = str(obj)
    exported = obj._to_capsule()
    del obj
    gc.collect()
    first = cls._from_capsule(exported)
    del first
    gc.collect()
    assert str(cls._from_capsule(exported)) == text


# --- Refusals ---

def other_capsule():
    return datetime.datetime_CAPI  # a capsule of another module, under its own name


api = ctypes.pythonapi
api.PyCapsule_New.restype = ctypes.py_object
api.PyCapsule_New.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
api.PyCapsule_GetPointer.restype = ctypes.c_void_p
api.PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
api.PyCapsule_GetContext.restype = ctypes.c_void_p
api.PyCapsule_GetContext.argtypes = [ctypes.py_object]
api.PyCapsule_SetContext.restype = ctypes.c_int
api.PyCapsule_SetContext.argtypes = [ctypes.py_object, ctypes.c_void_p]
api.PyCapsule_SetPointer.restype = ctypes.c_int
api.PyCapsule_SetPointer.argtypes = [ctypes.py_object, ctypes.c_void_p]
api.PyCapsule_GetDestructor.restype = ctypes.c_void_p
api.PyCapsule_SetName.restype = ctypes.c_int
api.PyCapsule_SetName.argtypes = [ctypes.py_object, ctypes.c_char_p]
api.PyCapsule_GetDestructor.argtypes = [ctypes.py_object]

NAMES = []  # keeps the names of forged capsules alive as long as the capsules


def forged(name, pointer, destructor=None, context=None):
    NAMES.append(ctypes.create_string_buffer(name.encode()))
    capsule = api.PyCapsule_New(pointer, ctypes.cast(NAMES[-1], ctypes.c_char_p), destructor)
    if context is not None:
        assert api.PyCapsule_SetContext(capsule, context) == 0
    return capsule


@ctypes.CFUNCTYPE(None, ctypes.c_void_p)
def foreign_destructor(capsule):
    pass


FOREIGN = ctypes.cast(foreign_destructor, ctypes.c_void_p).value


def forgeries(real):
    """Capsules under the real capsule's name that this module did not make, each paired with
    what it lacks. Their pointers are real records (or near one): reading one would not crash,
    it would wrongly succeed."""
    name = capsule_name(real)
    pointer = api.PyCapsule_GetPointer(real, name.encode())
    ours, seal = api.PyCapsule_GetDestructor(real), api.PyCapsule_GetContext(real)
    return [
        ("no destructor, no tag", forged(name, pointer)),
        ("no destructor", forged(name, pointer, context=seal)),
        ("foreign destructor", forged(name, pointer, FOREIGN, seal)),
        ("no tag", forged(name, pointer, ours)),
        ("wrong tag", forged(name, pointer, ours, seal ^ 0x10)),
        ("another pointer", forged(name, pointer + 16, ours, seal)),
    ]


def place(exported, capsule):
    """`capsule` in the place of the export's capsule (item 1 of a pair: the variable's
    environment, the model's own capsule)."""
    return (exported[0], capsule) if isinstance(exported, tuple) else capsule


@pytest.mark.parametrize("name, make, capsule, shares", OBJECT_CASES, ids=IDS)
def test_refused_capsules(env, name, make, capsule, shares):
    cls = CLASSES[name]
    exported = make(env)._to_capsule()
    real = capsules_of(exported)[-1]  # the model capsule of a model's pair
    message = UNEXPECTED if name in ("PyExpression", "PyConstraintCollection") else WRONG_NAME
    with pytest.raises(ValueError, match=message):
        cls._from_capsule(place(exported, other_capsule()))
    for what, capsule in forgeries(real):
        with pytest.raises(ValueError, match=message):
            cls._from_capsule(place(exported, capsule))
        del capsule  # released: ours leaves a record it cannot vouch for alone
    gc.collect()
    # The real capsule still works, and the forgeries took nothing from it.
    cls._from_capsule(exported)


def test_a_capsule_changed_after_export_is_refused_and_released_safely(env):
    capsule = env._to_capsule()
    seal = api.PyCapsule_GetContext(capsule)
    pointer = api.PyCapsule_GetPointer(capsule, b"builtins.capsule.PyEnvironment")
    for change, undo in [
        (lambda: api.PyCapsule_SetContext(capsule, None), lambda: api.PyCapsule_SetContext(capsule, seal)),
        (lambda: api.PyCapsule_SetPointer(capsule, pointer + 8),
         lambda: api.PyCapsule_SetPointer(capsule, pointer)),
    ]:
        change()
        with pytest.raises(ValueError, match=WRONG_NAME):
            PyEnvironment._from_capsule(capsule)
        undo()
        assert PyEnvironment._from_capsule(capsule) == env
    # Released with its pointer changed: the record is left alone rather than freed wrongly.
    api.PyCapsule_SetPointer(capsule, pointer + 8)
    del capsule
    gc.collect()


def test_a_renamed_capsule_is_read_only_as_its_own_kind_of_record(env):
    model = make_model(env)
    _, capsule = model._to_capsule()
    NAMES.append(ctypes.create_string_buffer(b"builtins.capsule.PyEnvironment"))
    api.PyCapsule_SetName(capsule, ctypes.cast(NAMES[-1], ctypes.c_char_p))
    with pytest.raises(ValueError, match=WRONG_NAME):  # a model's record under an environment's name
        PyEnvironment._from_capsule(capsule)
    NAMES.append(ctypes.create_string_buffer(b"builtins.capsule.PyExprContent.Model"))
    api.PyCapsule_SetName(capsule, ctypes.cast(NAMES[-1], ctypes.c_char_p))
    view = PyExpression._from_capsule(capsule)  # a model's record: the objective's live view
    view += 1
    assert model.objective.get_offset() == 2.0
    del capsule
    gc.collect()


def test_capsules_of_other_kinds_are_refused(env):
    x = PyVariable("x", PyVtype.Binary, env=env)
    model = make_model(env)
    with pytest.raises(ValueError, match=WRONG_NAME):
        PyConstraint._from_capsule(env._to_capsule())
    with pytest.raises(ValueError, match=WRONG_NAME):  # same record type, other name
        PyEnvironment._from_capsule(x._to_capsule()[1])
    with pytest.raises(ValueError, match=UNEXPECTED):
        PyExpression._from_capsule(PyConstraintCollection()._to_capsule())
    with pytest.raises(ValueError, match=UNEXPECTED):
        PyExpression._from_capsule(model._to_capsule()[1])  # a model, not a view of its objective
    with pytest.raises(ValueError, match=UNEXPECTED):
        PyConstraintCollection._from_capsule(model.objective._to_capsule())
    metadata, capsule = model._to_capsule()
    with pytest.raises(ValueError, match=WRONG_NAME):
        PyModel._from_capsule((capsule, metadata))
    with pytest.raises(ValueError, match=WRONG_NAME):
        PyModel._from_capsule((metadata, model.objective._to_capsule()))
    for _, fake in forgeries(metadata):  # the metadata capsule is vouched for as well
        with pytest.raises(ValueError, match=WRONG_NAME):
            PyModel._from_capsule((fake, capsule))


@pytest.mark.parametrize("cls", list(CLASSES.values()), ids=lambda c: c.__name__)
@pytest.mark.parametrize("arg", ["builtins.capsule.PyEnvironment", 5, None, [1, 2]],
                         ids=["str", "int", "None", "list"])
def test_non_capsule_arguments(cls, arg):
    with pytest.raises(TypeError, match="^argument 'capsule': "):
        cls._from_capsule(arg)


@pytest.mark.parametrize("arg, error, message", [
    ((0, 1, 2), ValueError, "^expected tuple of length 2, but got tuple of length 3$"),
    ((0,), ValueError, "^expected tuple of length 2, but got tuple of length 1$"),
    ((-1, "capsule"), OverflowError, None),
    ((2 ** 32, "capsule"), OverflowError, None),
    (("0", "capsule"), TypeError, "^argument 'capsule': "),
    ((0, "text"), TypeError, "^argument 'capsule': "),
])
def test_variable_pair_refusals(env, arg, error, message):
    capsule = env._to_capsule()
    arg = tuple(capsule if item == "capsule" else item for item in arg)
    with pytest.raises(error, match=message):
        PyVariable._from_capsule(arg)


@pytest.mark.parametrize("arg, error, message", [
    ("three", ValueError, "^expected tuple of length 2, but got tuple of length 3$"),
    ("text", TypeError, "^argument 'capsule': "),
])
def test_model_pair_refusals(env, arg, error, message):
    metadata, capsule = make_model(env)._to_capsule()
    arg = (metadata, capsule, capsule) if arg == "three" else (metadata, "text")
    with pytest.raises(error, match=message):
        PyModel._from_capsule(arg)


def test_pair_forms_accept_tuple_subclasses(env):
    class Pair(tuple):
        pass

    x = PyVariable("x", PyVtype.Binary, env=env)
    assert PyVariable._from_capsule(Pair(x._to_capsule())).name == "x"
    model = make_model(env)
    assert PyModel._from_capsule(Pair(model._to_capsule())).name == "m"


def test_variable_index_is_checked_at_first_use(env):
    _, capsule = PyVariable("x", PyVtype.Binary, env=env)._to_capsule()
    ghost = PyVariable._from_capsule((7, capsule))
    with pytest.raises(PyVariableNotExistingError, match="^variable does not exist: 7$"):
        ghost.name
    assert PyVariable._from_capsule((False, capsule)).name == "x"  # an int of any kind


# --- Value strings ---

VALUES = [
    (PyComparator, "Eq", "builtins.capsule.comparator.eq"),
    (PyComparator, "Le", "builtins.capsule.comparator.le"),
    (PyComparator, "Ge", "builtins.capsule.comparator.ge"),
    (PySense, "Min", "builtins.capsule.sense.min"),
    (PySense, "Max", "builtins.capsule.sense.max"),
    (PyVtype, "Binary", "builtins.capsule.vtype.binary"),
    (PyVtype, "InvertedBinary", "builtins.capsule.vtype.inverted_binary"),
    (PyVtype, "Spin", "builtins.capsule.vtype.spin"),
    (PyVtype, "Integer", "builtins.capsule.vtype.integer"),
    (PyVtype, "Real", "builtins.capsule.vtype.real"),
    (PyCtype, "Unconstrained", "builtins.capsule.ctype.unconstrained"),
    (PyCtype, "Equality", "builtins.capsule.ctype.equality"),
    (PyCtype, "Inequality", "builtins.capsule.ctype.inequality"),
    (PyCtype, "LessEqual", "builtins.capsule.ctype.less_equal"),
    (PyCtype, "GreaterEqual", "builtins.capsule.ctype.greater_equal"),
    (PyTranslationTarget, "Qubo", "builtins.capsule.translation_target.qubo"),
    (PyTranslationTarget, "Lp", "builtins.capsule.translation_target.lp"),
    (PyTranslationTarget, "Mps", "builtins.capsule.translation_target.mps"),
    (PyTranslationTarget, "Bqm", "builtins.capsule.translation_target.bqm"),
    (PyTranslationTarget, "Cqm", "builtins.capsule.translation_target.cqm"),
    (PyValueSource, "Raw", "builtins.capsule.value_source.raw"),
    (PyValueSource, "Obj", "builtins.capsule.value_source.obj"),
]
KINDS = {PyComparator: "comparator", PySense: "sense", PyVtype: "vtype", PyCtype: "ctype",
         PyTranslationTarget: "translation_target", PyValueSource: "value_source",
         PyUnbounded: "unbounded"}


@pytest.mark.parametrize("cls, value, text", VALUES, ids=[f"{c.__name__}.{v}" for c, v, _ in VALUES])
def test_value_strings(cls, value, text):
    attribute = getattr(cls, value)
    assert attribute._to_capsule() == text and type(attribute._to_capsule()) is str
    back = cls._from_capsule(text)
    assert type(back) is cls and back is not attribute
    assert repr(back) == repr(attribute) and int(back) == int(attribute)
    if cls is PyValueSource:
        assert back != attribute  # compared by identity
    else:
        assert back == attribute
    assert cls._from_capsule(capsule=text)._to_capsule() == text


def test_unbounded_marker():
    u = PyUnbounded._from_capsule("builtins.capsule.unbounded")
    assert type(u) is PyUnbounded and u._to_capsule() == "builtins.capsule.unbounded"
    assert PyBounds(u, 1).lower is PyUnbounded

    class Sub(PyUnbounded):
        pass

    assert type(Sub._from_capsule("builtins.capsule.unbounded")) is PyUnbounded


UNKNOWN = [
    (PyComparator, "builtins.capsule.comparator.EQ"),
    (PyComparator, "builtins.capsule.comparator.eq "),
    (PyComparator, "builtins.capsule.comparator.e"),
    (PyComparator, "builtins.capsule.comparator.eq\0"),
    (PyVtype, "builtins.capsule.sense.min"),
    (PySense, ""),
    (PyCtype, "builtins.capsule.ctype.lessequal"),
    (PyTranslationTarget, "builtins.capsule.translation_target.QUBO"),
    (PyValueSource, "Raw"),
    (PyUnbounded, "builtins.capsule.Unbounded"),
]


@pytest.mark.parametrize("cls, text", UNKNOWN, ids=[repr(t) for _, t in UNKNOWN])
def test_unknown_value_strings(cls, text):
    with pytest.raises(PyQuarnModelError) as info:
        cls._from_capsule(text)
    assert str(info.value) == f"internal QuarnModel error: 'unknown {KINDS[cls]} capsule: {text}'"


@pytest.mark.parametrize("cls", list(KINDS), ids=lambda c: c.__name__)
def test_value_strings_need_a_str(cls, env):
    class Text(str):
        pass

    for arg in (env._to_capsule(), 1, None, b"builtins.capsule.unbounded"):
        with pytest.raises(TypeError, match="^argument 'capsule': "):
            cls._from_capsule(arg)
    text = "builtins.capsule.unbounded" if cls is PyUnbounded else VALUES[
        [c for c, _, _ in VALUES].index(cls)][2]
    assert type(cls._from_capsule(Text(text))) is cls


@pytest.mark.parametrize("cls", [*CLASSES.values(), *KINDS], ids=lambda c: c.__name__)
def test_signatures(cls):
    assert cls._to_capsule.__text_signature__ == "($self)"
    assert cls._from_capsule.__text_signature__ == "(capsule)"
    assert isinstance(vars(cls)["_from_capsule"], staticmethod)
