import pytest

import _qm

ENUMS = {
    "PyVtype": ["Binary", "InvertedBinary", "Spin", "Integer", "Real"],
    "PySense": ["Min", "Max"],
    "PyCtype": ["Unconstrained", "Equality", "Inequality", "LessEqual", "GreaterEqual"],
    "PyComparator": ["Eq", "Le", "Ge"],
    "PyTranslationTarget": ["Qubo", "Lp", "Mps", "Bqm", "Cqm"],
    "PyValueSource": ["Raw", "Obj"],
}
COMPARABLE = [name for name in ENUMS if name != "PyValueSource"]
VALUES = [(cls, value, code) for cls, values in ENUMS.items() for code, value in enumerate(values)]


@pytest.mark.parametrize("cls_name, value, code", VALUES)
def test_value(cls_name, value, code):
    cls = getattr(_qm, cls_name)
    v = getattr(cls, value)
    assert type(v) is cls
    assert getattr(cls, value) is v  # one object per value
    assert int(v) == code and type(int(v)) is int
    assert repr(v) == str(v) == f"{cls_name}.{value}"


@pytest.mark.parametrize("cls_name", ENUMS)
def test_class(cls_name):
    cls = getattr(_qm, cls_name)
    assert cls.__module__ == "builtins" and cls.__qualname__ == cls_name
    # Values appear in the class dict in their order.
    attrs = [k for k, v in vars(cls).items() if type(v) is cls]
    assert attrs == ENUMS[cls_name]
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    first = getattr(cls, ENUMS[cls_name][0])
    with pytest.raises(AttributeError):
        first.extra = 1
    assert not hasattr(first, "__index__")
    with pytest.raises(TypeError):
        [1, 2][first]


@pytest.mark.parametrize("cls_name", COMPARABLE)
def test_comparison_matrix(cls_name):
    cls = getattr(_qm, cls_name)
    other_cls = _qm.PySense if cls is not _qm.PySense else _qm.PyVtype
    for code, name in enumerate(ENUMS[cls_name]):
        v = getattr(cls, name)
        for code2, name2 in enumerate(ENUMS[cls_name]):
            w = getattr(cls, name2)
            assert (v == w) is (code == code2)
            assert (v != w) is (code != code2)
        # Integers (and bools) compare by code, from either side.
        assert v == code and code == v and not (v != code)
        assert v != code + 1 and code + 1 != v
        assert (v == True) is (code == 1) and (v == False) is (code == 0)
        # Floats, other enum classes, huge integers and other objects are not equal.
        assert v != float(code) and not (v == float(code))
        for other in ENUMS[other_cls.__name__]:
            assert v != getattr(other_cls, other)
        assert not (v == 2**70) and v != 2**70
        assert v != "x" and v != None
        for op in ("__lt__", "__le__", "__gt__", "__ge__"):
            assert getattr(v, op)(v) is NotImplemented
        with pytest.raises(TypeError):
            v < v
        with pytest.raises(TypeError):
            hash(v)


def test_same_code_in_different_classes_is_not_equal():
    assert _qm.PySense.Min != _qm.PyVtype.Binary
    assert not (_qm.PySense.Min == _qm.PyVtype.Binary)
    assert _qm.PyComparator.Le == _qm.PyComparator.Le
    assert _qm.PyComparator.Le != _qm.PyComparator.Ge


def test_sense_max_and_one():
    assert _qm.PySense.Max == 1 and 1 == _qm.PySense.Max
    assert (_qm.PySense.Max != 1) is False
    assert _qm.PySense.Max == True
    assert _qm.PySense.Max != 1.0


def test_value_source_uses_identity():
    raw, obj = _qm.PyValueSource.Raw, _qm.PyValueSource.Obj
    assert raw == raw and raw != obj
    assert raw != 0 and not (raw == 0)
    assert hash(raw) == hash(_qm.PyValueSource.Raw)
    assert {raw: 1}[_qm.PyValueSource.Raw] == 1
    with pytest.raises(TypeError):
        raw < obj


def test_unhashable_in_sets():
    with pytest.raises(TypeError):
        {_qm.PyVtype.Binary}
    with pytest.raises(TypeError):
        {_qm.PyCtype.Equality: 1}
