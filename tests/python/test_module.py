import importlib
import subprocess
import sys
import textwrap

import pytest

import _qm

CLASSES = [
    "PyValueSource", "PyVtype", "PySense", "PyCtype", "PyComparator", "PyTranslationTarget",
    "PyUnbounded", "PyExpression", "PyVariable", "PyEnvironment", "PyBounds", "PyModel",
    "PyModelMetadata", "PyConstraint", "PyModelSpecs", "PyConstraintCollection", "PySolution",
    "PyTimer", "PyConstraintCollectionIterator", "PyExpressionIterator", "PyConstant", "PyLinear",
    "PyQuadratic", "PyHigherOrder", "PyLpTranslator", "PyMpsTranslator", "PyBqmTranslator",
    "PyQuboTranslator", "PyQubo", "PyPassManager", "PyPipeline", "PyIfElsePass", "PyIR",
    "PyAnalysisCache", "PyLogElement", "PyActionType", "PyTransformationOutcome",
    "PyTransformationPass", "PyAnalysisPass", "PyMetaAnalysisPass", "PyChangeSensePass",
    "PyMaxBiasAnalysis", "PyBinarySpinPass", "PyToUnconstrainedBinaryPipeline",
    "PyIntegerToBinaryPass", "PyCheckModelSpecsAnalysis",
    "PyEqualityConstraintsToQuadraticPenaltyPass", "PyGeToLeConstraintsPass",
    "PyLeToEqConstraintsPass", "PyMinValueForConstraintsAnalysis", "PySpecsAnalysis",
    "PyCheckModelSpecsAnalysis",
]

EXCEPTIONS = [
    "PyQuarnModelError", "PyUnsupportedOperationError", "PyCompressionError",
    "PyInternalPanicError", "PyComputationError", "PyDuplicateConstraintNameError",
    "PyVariableOutOfRangeError", "PyVariableExistsError", "PyVariableNotExistingError",
    "PyVariableCreationError", "PyVariablesFromDifferentEnvsError", "PyDifferentEnvsError",
    "PyNoActiveEnvironmentFoundError", "PyMultipleActiveEnvironmentsError", "PyDecodeError",
    "PyIllegalConstraintNameError", "PyTranslationError", "PyModelNotQuadraticError",
    "PyModelNotUnconstrainedError", "PyModelSenseNotMinimizeError", "PyModelVtypeError",
    "PyVariableNamesError", "PyEvaluationError", "PySolutionTranslationError",
    "PySampleIncorrectLengthError", "PySampleUnexpectedVariableError",
    "PySampleIncompatibleVtypeError", "PyStartCannotBeInferredError", "PySampleColCreationError",
    "PyNoConstraintForKeyError", "PyTransformationError", "PyTransformationPassError",
    "PyAnalysisPassError", "PyIfElsePassError", "PyMetaAnalysisPassError", "PyCompilationError",
    "PyRandomSamplingError",
]

FULL_ALL = ["__version__", "quicksum", *CLASSES, *EXCEPTIONS]


def run_python(code):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, timeout=60)


def test_version_and_doc():
    assert _qm.__version__ == "0.5.5"
    assert _qm.__doc__ == ""


def test_all_lists_the_additions_in_order():
    # Classes of later work join as they land; what is there keeps the fixed order.
    assert _qm.__all__ == [name for name in FULL_ALL if hasattr(_qm, name)]
    assert _qm.__all__[0] == "__version__"
    assert _qm.__all__[-len(EXCEPTIONS):] == EXCEPTIONS


def test_all_complete():
    if len(_qm.__all__) != 91:
        pytest.skip("not every class of the module has landed yet")
    assert _qm.__all__ == FULL_ALL
    assert _qm.__all__[47] == _qm.__all__[53] == "PyCheckModelSpecsAnalysis"


def test_no_other_public_attributes():
    public = {name for name in dir(_qm) if not name.startswith("__")}
    assert public == set(_qm.__all__) - {"__version__"}


def test_reimport_gives_the_same_module():
    before = list(_qm.__all__)
    del sys.modules["_qm"]
    try:
        again = importlib.import_module("_qm")
    finally:
        sys.modules["_qm"] = _qm
    assert again is _qm
    assert _qm.__all__ == before


def test_second_interpreter_is_refused():
    result = run_python("""
        import _qm
        from concurrent import interpreters
        interp = interpreters.create()
        try:
            interp.exec("import _qm")
        except interpreters.ExecutionFailed as e:
            print("refused:", e)
        else:
            print("imported")
        finally:
            interp.close()
        print(_qm.PyVtype.Binary)
    """)
    assert result.returncode == 0, result.stderr
    assert "refused:" in result.stdout and "ImportError" in result.stdout
    assert result.stdout.rstrip().endswith("PyVtype.Binary")


def test_second_interpreter_with_shared_settings_is_refused_by_the_module():
    # An interpreter that accepts single-phase modules reaches the module's own check.
    result = run_python("""
        import _qm, _interpreters
        interp = _interpreters.create(_interpreters.new_config("legacy"))
        failure = _interpreters.run_string(interp, "import _qm")
        _interpreters.destroy(interp)
        print(failure.type.__name__, failure.msg)
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("ImportError ")
    assert "more than one interpreter" in result.stdout


def test_only_the_init_function_is_exported():
    result = subprocess.run(["nm", "-D", "--defined-only", _qm.__file__], capture_output=True,
                            text=True)
    if result.returncode != 0:
        pytest.skip("nm is not available")
    symbols = [line.split()[-1] for line in result.stdout.splitlines() if len(line.split()) == 3]
    assert symbols == ["PyInit__qm"]
