# Argument conversion: the argument enums and BoundArg, driven through the test-only extension
# _qm_services_test, whose stand-in classes carry the module's class names.
import pathlib
import sys
import threading

import numpy as np
import pytest

import _qm

sys.path.insert(0, str(pathlib.Path(_qm.__file__).parent.parent / "tests" / "ext"))
t = pytest.importorskip("_qm_services_test")

OPS_OTHER_STR = (
    "failed to extract enum OpsOther ('Expr | Var | Num')\n"
    "- variant Expr (Expr): TypeError: failed to extract field OpsOther::Expr.0, caused by "
    "TypeError: 'str' object cannot be cast as 'PyExpression'\n"
    "- variant Var (Var): TypeError: failed to extract field OpsOther::Var.0, caused by "
    "TypeError: 'str' object cannot be cast as 'PyVariable'\n"
    "- variant Num (Num): TypeError: failed to extract field OpsOther::Num.0, caused by "
    "TypeError: must be real number, not str"
)


def test_ops_other_failure_text_unnamed():
    with pytest.raises(TypeError) as info:
        t.ops_other_unnamed("a")
    assert str(info.value) == OPS_OTHER_STR
    assert info.value.__cause__ is None


def test_ops_other_failure_text_named():
    with pytest.raises(TypeError) as info:
        t.ops_other("a")
    assert str(info.value) == "argument 'rhs': " + OPS_OTHER_STR
    assert info.value.__cause__ is None


def test_ops_other_large_int_names_overflow():
    with pytest.raises(TypeError) as info:
        t.ops_other_unnamed(10**400)
    assert str(info.value).splitlines()[3] == (
        "- variant Num (Num): TypeError: failed to extract field OpsOther::Num.0, caused by "
        "OverflowError: int too large to convert to float")


def test_other_or_tuple_nests_ops_other():
    with pytest.raises(TypeError) as info:
        t.other_or_tuple("a")
    assert str(info.value) == (
        "argument 'other': failed to extract enum OtherOrTuple ('Other | Tuple')\n"
        "- variant Other (Other): TypeError: failed to extract field OtherOrTuple::Other.0, "
        "caused by TypeError: " + OPS_OTHER_STR + "\n"
        "- variant Tuple (Tuple): TypeError: failed to extract field OtherOrTuple::Tuple.0, "
        "caused by TypeError: 'str' object cannot be cast as 'PyTuple'"
    )


@pytest.mark.parametrize("value, tuple_cause", [
    ((1.0, 2.0, 3.0), "ValueError: expected tuple of length 2, but got tuple of length 3"),
    ((1.0, 2), "TypeError: 'int' object cannot be cast as 'PyString'"),
    (("x", "name"), "TypeError: failed to extract enum OpsOther ('Expr | Var | Num')"),
])
def test_other_or_tuple_tuple_causes(value, tuple_cause):
    with pytest.raises(TypeError) as info:
        t.other_or_tuple(value)
    text = str(info.value)
    tuple_line = text[text.index("- variant Tuple (Tuple): "):]
    assert tuple_line.startswith(
        "- variant Tuple (Tuple): TypeError: failed to extract field OtherOrTuple::Tuple.0, "
        "caused by " + tuple_cause)


@pytest.mark.parametrize("value, expected", [
    (2, ("Num", 2.0)),
    (True, ("Num", 1.0)),
    (np.float64(2.5), ("Num", 2.5)),
    (np.int32(7), ("Num", 7.0)),
    (-0.0, ("Num", -0.0)),
])
def test_ops_other_numbers(value, expected):
    assert t.ops_other(value) == expected


def test_ops_other_objects_with_float_or_index():
    class F:
        def __float__(self):
            return 1.25

    class I:
        def __index__(self):
            return 3

    assert t.ops_other(F()) == ("Num", 1.25)
    assert t.ops_other(I()) == ("Num", 3.0)


def test_ops_other_classes_in_trial_order():
    assert t.ops_other(t.PyExpression(1.5)) == ("Expr", ("expr", 1.5))
    assert t.ops_other(t.PyVariable("x")) == ("Var", ("var", "x"))


def test_operator_conversion_drops_the_error():
    assert t.ops_other_or_none("a") is None
    assert t.ops_other_or_none(10**400) is None


def test_exclusively_borrowed_operand_fails_expr():
    e = t.PyExpression(1.0)
    out = {}

    def inside():
        out["none"] = t.ops_other_or_none(e)
        with pytest.raises(TypeError) as info:
            t.ops_other_unnamed(e)
        out["text"] = str(info.value)

    e.hold(inside)
    assert out["none"] is None
    assert ("- variant Expr (Expr): TypeError: failed to extract field OpsOther::Expr.0, "
            "caused by RuntimeError: Already mutably borrowed") in out["text"]
    assert t.ops_other(e) == ("Expr", ("expr", 1.0))  # released again


def test_other_or_tuple_values():
    assert t.other_or_tuple(3) == ("Other", ("Num", 3.0))
    assert t.other_or_tuple((1, "c1")) == ("Tuple", (("Num", 1.0), "c1"))
    v = t.PyVariable("y")
    assert t.other_or_tuple((v, "c")) == ("Tuple", (("Var", ("var", "y")), "c"))


def test_replacement_orders():
    def first_line(fn):
        with pytest.raises(TypeError) as info:
            fn(1.0)
        return str(info.value).splitlines()
    model = first_line(t.model_replacement)
    expr = first_line(t.expression_replacement)
    assert model[0] == "argument 'replacement': failed to extract enum Replacement ('Expr | Var')"
    assert expr[0] == "argument 'replacement': failed to extract enum Replacement ('Var | Expr')"
    assert model[1].startswith("- variant Expr (Expr): TypeError: failed to extract field Replacement::Expr.0")
    assert expr[1].startswith("- variant Var (Var): TypeError: failed to extract field Replacement::Var.0")
    assert t.model_replacement(t.PyVariable("z")) == ("Var", ("var", "z"))


def test_sample_in():
    v = t.PyVariable("x")
    assert t.sample_in(t.PySampleView(4)) == ("Sample", ("sample", 4))
    assert t.sample_in({v: 1, "y": 2.5}) == ("Dict", [(("var", "x"), 1.0), ("y", 2.5)])
    with pytest.raises(TypeError) as info:
        t.sample_in({1: 1.0})
    lines = str(info.value).splitlines()
    assert lines[0] == "argument 'sample': failed to extract enum SampleIn ('Sample | Dict')"
    assert lines[2] == ("- variant Dict (Dict): TypeError: failed to extract field SampleIn::Dict.0, "
                        "caused by TypeError: keys have to be 'str' or 'Variable'")
    with pytest.raises(TypeError) as info:
        t.sample_in({"x": "one"})
    assert str(info.value).endswith("caused by TypeError: must be real number, not str")


def test_decode_env_data():
    assert t.decode_env(t.PyEnvironment()) == ("Env", "env")

    class B(bytes):
        pass

    assert t.decode_env(b"ab") == ("Bytes", b"ab")
    assert t.decode_env(B(b"x")) == ("Bytes", b"x")
    with pytest.raises(TypeError) as info:
        t.decode_env(bytearray(b"ab"))
    assert str(info.value).splitlines()[2] == (
        "- variant Bytes (Bytes): TypeError: failed to extract field DecodeEnvData::Bytes.0, "
        "caused by TypeError: 'bytearray' object cannot be cast as 'PyBytes'")


@pytest.mark.parametrize("value, expected", [
    (3, ("Num", 3)),
    (np.int64(5), ("Num", 5)),
    (2**64 - 1, ("Num", 2**64 - 1)),
    ("x", ("Str", "x")),
])
def test_sample_index(value, expected):
    assert t.sample_index(value) == expected


def test_sample_index_falls_back_to_other():
    v = t.PyVariable("x")
    assert t.sample_index(v) == ("Var", ("var", "x"))
    for other in (-1, 2**64, 1.5, None):
        kind, obj = t.sample_index(other)
        assert kind == "Other" and obj is other


def test_pass_lists():
    class MyPass(t.PyTransformationPass):
        pass

    p, a, m, pl = MyPass(), t.PyAnalysisPass(), t.PyMetaAnalysisPass(), t.PyPipeline()
    ie = t.PyIfElsePass("cond")
    got = t.passes([p, a, m, ie, pl])
    assert [kind for kind, _ in got] == ["Transformation", "Analysis", "MetaAnalysis", "IfElse", "Pipeline"]
    assert got[0][1] is p and got[4][1] is pl  # the very same objects
    assert got[3][1] == "cond"  # a copy of the if-else pass
    assert t.passes((p,)) == [("Transformation", p)]


def test_pass_list_failures():
    with pytest.raises(TypeError) as info:
        t.passes([t.PyAnalysisPass(), 1])
    lines = str(info.value).splitlines()
    assert lines[0] == ("argument 'passes': failed to extract enum PyPass "
                        "('Transformation | Analysis | MetaAnalysis | IfElse | Pipeline')")
    assert [l.split(" (")[0] for l in lines[1:]] == [
        "- variant Transformation", "- variant Analysis", "- variant MetaAnalysis",
        "- variant IfElse", "- variant Pipeline"]
    with pytest.raises(TypeError) as info:
        t.passes(5)
    assert str(info.value) == "argument 'passes': 'int' object cannot be cast as 'Sequence'"
    with pytest.raises(TypeError):
        t.passes("ab")


def test_if_else_pass_on_another_thread_is_a_panic():
    ie = t.PyIfElsePass("x")
    caught = []

    def run():
        try:
            t.passes([ie])
        except BaseException as e:  # the frame's panic exception is no Exception
            caught.append(e)

    th = threading.Thread(target=run)
    th.start()
    th.join()
    assert len(caught) == 1 and not isinstance(caught[0], Exception)


@pytest.mark.parametrize("value, expected", [
    (None, None),
    (1, 1.0),
    (True, 1.0),
    (np.float64(-2.5), -2.5),
    (float("inf"), float("inf")),
])
def test_bound_arg_values(value, expected):
    assert t.bound(value) == expected


def test_bound_arg_unbounded_class_and_instance():
    assert t.bound(t.PyUnbounded) == "unbounded"
    assert t.bound(t.PyUnbounded.make()) == "unbounded"

    class Sub(t.PyUnbounded):
        pass

    with pytest.raises(t.PyQuarnModelError):
        t.bound(Sub)  # only the class itself stands for unbounded


@pytest.mark.parametrize("value", ["a", 10**400, [], object()])
def test_bound_arg_failures(value):
    with pytest.raises(t.PyQuarnModelError) as info:
        t.bound(value)
    assert str(info.value) == "Expected float, None, or 'Unbounded'"
    assert not isinstance(info.value, TypeError)


def test_bound_arg_named_keeps_message_and_absent_is_not_given():
    with pytest.raises(t.PyQuarnModelError) as info:
        t.bounds(lower="a")
    assert str(info.value) == "Expected float, None, or 'Unbounded'"
    assert t.bounds() == (None, None)
    assert t.bounds(1, t.PyUnbounded) == (1.0, "unbounded")
