# The class catalogue: every class of the module with its observable shape. Classes of later
# work are checked as soon as they are module attributes.
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

import _qm

BASETYPE = 1 << 10  # Py_TPFLAGS_BASETYPE

# (class, module attribute, text signature or None, subclassable, hashable or None = unchecked)
CATALOGUE = [
    ("PyValueSource", True, None, False, True),
    ("PyVtype", True, None, False, False),
    ("PySense", True, None, False, False),
    ("PyCtype", True, None, False, False),
    ("PyComparator", True, None, False, False),
    ("PyTranslationTarget", True, None, False, False),
    ("PyUnbounded", True, "()", True, None),
    ("PyExpression", True, "(env=None)", False, None),
    ("PyVariable", True, "(name, vtype, bounds=None, env=None)", False, True),
    ("PyEnvironment", True, "()", False, None),
    ("PyBounds", True, "(lower=..., upper=...)", False, None),
    ("PyModel", True, "(name, sense, env)", False, True),
    ("PyModelMetadata", True, "()", True, None),
    ("PyConstraint", True, "(lhs, rhs, cmp, name=None)", False, None),
    ("PyModelSpecs", True, "(sense, vtypes, constraints, max_degree, max_constraint_degree, "
                           "max_num_variables)", False, None),
    ("PyConstraintCollection", True, "()", False, None),
    ("PySolution", True, "(samples, counts, raw_energies, obj_values, feasible, constraints, "
                         "variables_bounds, timing, sense, env, vtypes)", False, None),
    ("PyTimer", True, None, False, None),
    ("PyConstraintCollectionIterator", True, None, False, None),
    ("PyExpressionIterator", True, None, False, None),
    ("PyConstant", True, None, True, None),
    ("PyLinear", True, None, True, None),
    ("PyQuadratic", True, None, True, None),
    ("PyHigherOrder", True, None, True, None),
    ("PyLpTranslator", True, None, False, None),
    ("PyMpsTranslator", True, None, False, None),
    ("PyBqmTranslator", True, None, False, None),
    ("PyQuboTranslator", True, None, False, None),
    ("PyQubo", True, None, False, None),
    ("PyPassManager", True, "(passes)", False, None),
    ("PyPipeline", True, "(passes, name=None)", True, None),
    ("PyIfElsePass", True, "(requires, condition, then, otherwise, name=None)", True, None),
    ("PyIR", True, None, False, None),
    ("PyAnalysisCache", True, "()", False, None),
    ("PyLogElement", True, None, False, None),
    ("PyActionType", True, None, False, False),
    ("PyTransformationOutcome", True, "(model, action, analysis=None)", False, None),
    ("PyTransformationPass", True, "(*args, **kwargs)", True, None),
    ("PyAnalysisPass", True, "(*args, **kwargs)", True, None),
    ("PyMetaAnalysisPass", True, "(*args, **kwargs)", True, None),
    ("PyChangeSensePass", True, "(sense)", False, None),
    ("PyMaxBiasAnalysis", True, "()", False, None),
    ("PyBinarySpinPass", True, "(vtype, prefix)", False, None),
    ("PyToUnconstrainedBinaryPipeline", True, None, False, None),
    ("PyIntegerToBinaryPass", True, "()", False, None),
    ("PyCheckModelSpecsAnalysis", True, "(specs)", False, None),
    ("PyEqualityConstraintsToQuadraticPenaltyPass", True, "(penalty_scaling)", False, None),
    ("PyGeToLeConstraintsPass", True, "()", False, None),
    ("PyLeToEqConstraintsPass", True, "()", False, None),
    ("PyMinValueForConstraintsAnalysis", True, "()", False, None),
    ("PySpecsAnalysis", True, "()", False, None),
    ("PyResultView", False, None, False, None),
    ("PySampleView", False, None, False, None),
    ("PyResultIterator", False, None, False, None),
    ("PySampleIterator", False, None, False, None),
    ("PySamplesIterator", False, None, False, None),
    ("PyTiming", False, None, False, False),
    ("PyBinarySpinInfo", False, None, False, None),
    ("MaxBias", False, None, False, None),
    ("MinConstraintValues", False, None, False, None),
    ("IntegerToBinaryInfo", False, None, False, None),
    ("IfElseInfo", False, None, False, None),
]


def test_catalogue_totals():
    assert len(CATALOGUE) == 62
    assert sum(1 for row in CATALOGUE if row[1]) == 51
    assert sum(1 for row in CATALOGUE if row[2] is not None) == 29
    assert sum(1 for row in CATALOGUE if row[3]) == 11


@pytest.mark.parametrize("name, attribute, signature, subclassable, hashable",
                         [row for row in CATALOGUE if row[1]], ids=lambda v: str(v))
def test_module_class(name, attribute, signature, subclassable, hashable):
    cls = getattr(_qm, name, None)
    if cls is None:
        pytest.skip(f"{name} has not landed yet")
    assert type(cls) is type and cls.__bases__ == (object,)
    assert cls.__name__ == cls.__qualname__ == name
    assert cls.__module__ == "builtins"
    assert cls.__text_signature__ == signature
    assert ("__new__" in vars(cls)) == (signature is not None)
    if signature is None:
        with pytest.raises(TypeError, match="cannot create"):
            cls()
    assert bool(cls.__flags__ & BASETYPE) == subclassable
    if subclassable:
        type("Derived", (cls,), {})
    else:
        with pytest.raises(TypeError):
            type("Derived", (cls,), {})
    if hashable is not None:
        assert (vars(cls).get("__hash__", object.__hash__) is not None) == hashable
    # Class objects are not frozen: class attributes stay assignable.
    cls._frame_probe = 1
    del cls._frame_probe


def catalogue_ext():
    ext = pathlib.Path(_qm.__file__).parent.parent / "tests" / "ext"
    if str(ext) not in sys.path:
        sys.path.insert(0, str(ext))
    return pytest.importorskip("_qm_catalogue_test")


def test_native_catalogue_follows_the_module_order():
    # The module adds its classes from its native catalogue; every class there has its row here,
    # in the same order and with the same attribute flag.
    rows = catalogue_ext().catalogue()
    expected = {name: attribute for name, attribute, *_ in CATALOGUE}
    names = [name for name, _, _ in rows]
    assert all(expected[name] == attribute for name, attribute, _ in rows)
    # (A class added twice, as the module does with one, keeps its first place here.)
    assert list(dict.fromkeys(names)) == [name for name, *_ in CATALOGUE if name in names]
    assert [name for name, attribute, _ in rows if attribute] == [
        name for name in _qm.__all__ if isinstance(getattr(_qm, name), type)
        and not issubclass(getattr(_qm, name), BaseException)]


@pytest.mark.parametrize("name, attribute, signature, subclassable, hashable",
                         [row for row in CATALOGUE if not row[1]], ids=lambda v: str(v))
def test_hidden_class(name, attribute, signature, subclassable, hashable):
    # Classes that are only returned, reached through the catalogue.
    cls = {row[0]: row[2] for row in catalogue_ext().catalogue()}.get(name)
    if cls is None:
        pytest.skip(f"{name} has not landed yet")
    assert cls.__name__ == cls.__qualname__ == name and cls.__module__ == "builtins"
    assert cls.__bases__ == (object,) and cls.__text_signature__ is None
    with pytest.raises(TypeError, match="cannot create"):
        cls()
    assert bool(cls.__flags__ & BASETYPE) == subclassable
    if hashable is not None:
        assert (vars(cls).get("__hash__", object.__hash__) is not None) == hashable


def test_hidden_classes_are_not_module_attributes():
    for name, attribute, *_ in CATALOGUE:
        if not attribute:
            assert not hasattr(_qm, name)


def test_class_attributes_are_instances_of_their_class():
    assert isinstance(_qm.PyVtype.Binary, _qm.PyVtype)
    assert _qm.PyVtype.Binary is _qm.PyVtype.Binary


def ext_env():
    ext = pathlib.Path(_qm.__file__).parent.parent / "tests" / "ext"
    if not list(ext.glob("_qm_frame_flaky*")):
        pytest.skip("the test-only extensions are not built")
    return dict(os.environ, PYTHONPATH=os.pathsep.join([str(ext), *sys.path]))


def test_failed_start_up_is_retried_from_scratch():
    code = textwrap.dedent("""
        import sys
        try:
            import _qm_frame_flaky
        except RuntimeError as e:
            print("1:", e, "|", e.__cause__, "|", e.__cause__.__cause__)
        assert "_qm_frame_flaky" not in sys.modules
        import _qm_frame_flaky as m
        print("2:", m.__all__, m.Flaky.VALUE.__class__.__name__, m.Steady.ANSWER, m.attempts())
        del sys.modules["_qm_frame_flaky"]
        import _qm_frame_flaky as again
        print("3:", again is m, again.__all__ == m.__all__)
    """)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            env=ext_env(), timeout=60)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == ("1: An error occurred while initializing class Flaky | "
                        "An error occurred while initializing `Flaky.VALUE` | first attempt fails")
    # The second attempt starts again with the first addition; the class that failed is
    # completed now, the one created before is reused.
    assert lines[1] == "2: ['__version__', 'attempts', 'Steady', 'Flaky'] Flaky 42 2"
    assert lines[2] == "3: True True"
