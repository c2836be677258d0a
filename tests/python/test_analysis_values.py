# The Python faces of the pass machinery's values: PyActionType, PyAnalysisCache and the analysis
# result classes (reached through a cache once passes run; here through their classes' shape).
import pytest

import _qm

ACTIONS = ["DidTransform", "DidAnalysis", "DidAnalysisTransform", "DidIfElse", "DidPipeline",
           "DidNothing"]


@pytest.mark.parametrize("code, name", list(enumerate(ACTIONS)))
def test_action_type_values(code, name):
    value = getattr(_qm.PyActionType, name)
    assert getattr(_qm.PyActionType, name) is not value  # a new object on every access
    assert int(value) == code
    assert repr(value) == str(value) == f"PyActionType.{name}"
    # Equal by value, to the class and to integers.
    assert value == getattr(_qm.PyActionType, name)
    assert value == code and code == value
    assert value != code + 1
    assert not (value != code)


def test_action_type_comparison():
    nothing = _qm.PyActionType.DidNothing
    assert nothing == True + 4  # noqa: E712 - an int built from a bool
    assert _qm.PyActionType.DidAnalysis == True  # noqa: E712 - bools are integers
    assert nothing != _qm.PyActionType.DidTransform
    # Anything else is no action: == is false, != true, through NotImplemented.
    for other in ["DidNothing", 5.0, None, 2**70, object()]:
        assert not (nothing == other)
        assert nothing != other
    with pytest.raises(TypeError):
        _qm.PyActionType.DidTransform < nothing
    with pytest.raises(TypeError):
        nothing >= 5
    with pytest.raises(TypeError):
        hash(nothing)


def test_action_type_is_no_constructor():
    with pytest.raises(TypeError, match="cannot create"):
        _qm.PyActionType()


def test_cache_subscription_only():
    cache = _qm.PyAnalysisCache()
    assert cache["max-bias"] is None
    assert cache[""] is None
    with pytest.raises(TypeError, match="argument 'key'"):
        cache[1]
    with pytest.raises(TypeError):
        cache["x"] = 1
    with pytest.raises(TypeError):
        del cache["x"]
    with pytest.raises(TypeError):
        len(cache)
    with pytest.raises(TypeError):
        "x" in cache
    with pytest.raises(TypeError):
        iter(cache)  # keys are names: no iteration by position
    assert _qm.PyAnalysisCache.__text_signature__ == "()"
    with pytest.raises(TypeError):
        _qm.PyAnalysisCache(1)


def test_result_classes_are_not_module_attributes():
    for name in ["MaxBias", "MinConstraintValues", "IntegerToBinaryInfo", "IfElseInfo",
                 "PyBinarySpinInfo"]:
        assert not hasattr(_qm, name)
