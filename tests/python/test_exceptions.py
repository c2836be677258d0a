import pathlib
import sys

import pytest

import _qm

# The exception classes in the module's order: (name, base, docstring).
EXCEPTION_TABLE = [
    ('PyQuarnModelError', 'Exception',
     'The based QuarnModel error type.'),
    ('PyUnsupportedOperationError', 'PyQuarnModelError',
     'Raised when an operation is used on an unsupported type.'),
    ('PyCompressionError', 'PyQuarnModelError',
     'Raised when an error occurred during the compression step of encoding.'),
    ('PyInternalPanicError', 'PyQuarnModelError',
     'Raised when an internal and unrecoverable error occurred.'),
    ('PyComputationError', 'PyQuarnModelError',
     'Raised when an error occurred in an internal computation.'),
    ('PyDuplicateConstraintNameError', 'PyQuarnModelError',
     'Raised when a duplicate constraint name is used.'),
    ('PyVariableOutOfRangeError', 'PyQuarnModelError',
     "Raised when a variable referenced in an expression is out of bounds for the environment.\n\nThis error typically occurs when querying coefficients (linear, quadratic,\nor higher-order) from an `Expression` using a `Variable` whose index does not\nexist in the environment's internal registry.\n\nThis may happen if:\n    - A variable is used from a different environment\n    - A variable was removed or never registered properly\n    - A raw index or tuple refers to a non-existent variable ID"),
    ('PyVariableExistsError', 'PyQuarnModelError',
     'Raised when trying to create a variable with a name that already exists.\n\nVariable names must be unique within an `Environment`. Attempting to redefine\na variable with the same name will raise this exception.'),
    ('PyVariableNotExistingError', 'PyQuarnModelError',
     'Raised when trying to get a variable with a name that does not exist.'),
    ('PyVariableCreationError', 'PyQuarnModelError',
     'Raised when an error occurs during the creation of a variable.\n\nFor example, binary and spin variables cannot be created with bounds.'),
    ('PyVariablesFromDifferentEnvsError', 'PyQuarnModelError',
     'Raised when multiple variables from different environments are used together.\n\nAll variables in an expression or constraint must belong to the same\n`Environment`. Mixing across environments is disallowed to ensure consistency.'),
    ('PyDifferentEnvsError', 'PyQuarnModelError',
     'Raised when two incompatible environments are passed to a model or operation.\n\nUnlike `VariablesFromDifferentEnvsError`, this error may occur at the model level\nor in structural operations that require consistency across multiple environments.'),
    ('PyNoActiveEnvironmentFoundError', 'PyQuarnModelError',
     'Raised when a variable or expression is created without an active environment context.\n\nThis typically happens when not using `with Environment(): ...` and no environment\nwas explicitly provided.'),
    ('PyMultipleActiveEnvironmentsError', 'PyQuarnModelError',
     'Raised when multiple environments are active simultaneously.\n\nThis is a logic error, since `quarn_model` only supports one active environment\nat a time. This is enforced to maintain clarity and safety.'),
    ('PyDecodeError', 'PyQuarnModelError',
     'Raised when decoding or deserialization of binary data fails.\n\nThis can occur if the encoded data is corrupted, incompatible, or not generated\nby `.encode()`.'),
    ('PyIllegalConstraintNameError', 'PyQuarnModelError',
     'Raised when a constraint is tried to be created with an illegal name.'),
    ('PyTranslationError', 'PyQuarnModelError',
     'Raised when an error occurred during translation.'),
    ('PyModelNotQuadraticError', 'PyTranslationError',
     'Raised when a model is expected to be quadratic but contains higher-order terms.\n\nSome solvers or transformations require the model to have at most quadratic\nexpressions. This error signals that unsupported terms were detected.'),
    ('PyModelNotUnconstrainedError', 'PyTranslationError',
     'Raised when an operation requires an unconstrained model, but constraints are present.\n\nSome solution methods may only work on unconstrained models, such as when\ntransforming a symbolic model to a low-level format.'),
    ('PyModelSenseNotMinimizeError', 'PyTranslationError',
     'Raised when an operation requires a model with minimization sense, but has maximization sense.\n\nSome model formats only work with minimization sense. In this case, consider\nsetting the sense to `minimize` before the transformation, and multiplying the\nobjective by `-1` if necessary.'),
    ('PyModelVtypeError', 'PyTranslationError',
     "Raised when an operation has certain constraints on a model's variable types that are violated.\n\nSome solution methods may only work on models where all variables have the same\ntype, or where only certain variable types are permitted."),
    ('PyVariableNamesError', 'PyTranslationError',
     'Raised when the QuboTranslator tries to create a model from a QUBO matrix, but the provided variable names are invalid.\n\nIf variable names are provided to the QuboTranslator, they have to be unique, and the number of names has to match the number of variables in the QUBO matrix.'),
    ('PyEvaluationError', 'PyQuarnModelError',
     'Raised when an error occured during evaluation of a model.'),
    ('PySolutionTranslationError', 'PyQuarnModelError',
     None),
    ('PySampleIncorrectLengthError', 'PySolutionTranslationError',
     "Raised when a sample length is different from the number of model variables.\n\nWhen an external solution format is translated to an QuarnModel Solution, the number of\nvariable assignments in the solution's sample has to exactly match the number of\nvariables in the model environment that is passed to the translator."),
    ('PySampleUnexpectedVariableError', 'PySolutionTranslationError',
     'Raised when a sample contains a variable with a name that is not present in the environment.\n\nWhen a sample is translated to an QuarnModel Result, the currently active environment has to\ncontain the same variables as the sample.'),
    ('PySampleIncompatibleVtypeError', 'PySolutionTranslationError',
     "Raised when a sample's assignments have variable types incompatible with the model's variable types.\n\nWhen an external solution format is translated to a QuarnModel Solution, the variable\nassignments are tried to be converted into the model's corresponding variable type.\nThis may fail when the assignment types are incompatible.\n\nNote that conversions with precision loss or truncation are admitted, but\nconversions of variables outside the permitted range will fail."),
    ('PyStartCannotBeInferredError', 'PyQuarnModelError',
     'To be raised when the start value in the quicksum cannot be inferred.'),
    ('PySampleColCreationError', 'PyQuarnModelError',
     'Raised when an error occured during creation of a sample column.'),
    ('PyNoConstraintForKeyError', 'PyQuarnModelError',
     'Raised getting a constraint from the constraints that does not exist.'),
    ('PyTransformationError', 'PyQuarnModelError',
     'Raised when an error occured during a transformation.'),
    ('PyTransformationPassError', 'PyTransformationError',
     'Raised when an error occured during execution of a transformation pass.'),
    ('PyAnalysisPassError', 'PyTransformationError',
     'Raised when an error occured during execution of an analysis pass.'),
    ('PyIfElsePassError', 'PyTransformationError',
     'Raised when an error occured during execution of an analysis pass.'),
    ('PyMetaAnalysisPassError', 'PyTransformationError',
     'Raised when an error occured during execution of a meta analysis pass.'),
    ('PyCompilationError', 'PyTransformationError',
     'Raised when an error occured during compilation.'),
    ('PyRandomSamplingError', 'PyQuarnModelError',
     'Raised when an error occured during random sampling.'),
]

# The class each ModelError kind (by number) is raised as.
KIND_CLASSES = [
    'PyDifferentEnvsError',
    'PyVariableExistsError',
    'PyVariableNotExistingError',
    'PyVariableNamesError',
    'PyIllegalConstraintNameError',
    'PyVariableCreationError',
    'PyUnsupportedOperationError',
    'PyCompressionError',
    'PyDecodeError',
    'PyQuarnModelError',
    'PyUnsupportedOperationError',
    'PyQuarnModelError',
    'PySampleColCreationError',
    'PyComputationError',
    'PyNoConstraintForKeyError',
    'PyDuplicateConstraintNameError',
    'PyModelNotQuadraticError',
    'PyModelNotUnconstrainedError',
    'PyModelSenseNotMinimizeError',
    'PyModelVtypeError',
    'PyTranslationError',
    'IndexError',
    'PyEvaluationError',
    'PySampleIncorrectLengthError',
    'PySampleUnexpectedVariableError',
    'PySampleIncompatibleVtypeError',
    'PyVariableNamesError',
    'PyTransformationPassError',
    'PyAnalysisPassError',
    'PyIfElsePassError',
    'PyMetaAnalysisPassError',
    'PyCompilationError',
    'PyRandomSamplingError',
]


def frame_test_module():
    sys.path.insert(0, str(pathlib.Path(_qm.__file__).parent.parent / "tests" / "ext"))
    return pytest.importorskip("_qm_frame_test")


@pytest.mark.parametrize("name, base, doc", EXCEPTION_TABLE)
def test_class(name, base, doc):
    cls = getattr(_qm, name)
    assert cls.__name__ == cls.__qualname__ == name
    assert cls.__module__ == "builtins.errors"
    assert cls.__bases__ == ((Exception,) if base == "Exception" else (getattr(_qm, base),))
    assert cls.__doc__ == doc
    assert issubclass(cls, Exception)
    e = cls("message")
    assert e.args == ("message",) and str(e) == "message"


def test_module_order():
    names = [name for name, _, _ in EXCEPTION_TABLE]
    assert _qm.__all__[-37:] == names


def test_every_class_derives_from_the_root():
    for name, _, _ in EXCEPTION_TABLE[1:]:
        assert issubclass(getattr(_qm, name), _qm.PyQuarnModelError)
    assert not issubclass(IndexError, _qm.PyQuarnModelError)


@pytest.mark.parametrize("number", range(33))
def test_model_error_kind_raises_its_class(number):
    t = frame_test_module()
    expected = KIND_CLASSES[number]
    cls = IndexError if expected == "IndexError" else getattr(t, expected)
    with pytest.raises(BaseException) as info:
        t.Counter().model_error(number, "detail")
    assert type(info.value) is cls
    # The message is the error's message text, the only argument.
    assert len(info.value.args) == 1 and isinstance(info.value.args[0], str)


def test_model_error_messages():
    t = frame_test_module()
    cases = [
        (1, "x", "variable exists: x"),
        (3, "reason", "variable name 'name' invalid: reason"),
        (11, "x", "internal QuarnModel error: 'x'"),
        (21, "7", "index out of bounds: 7"),
        (26, "abc", "abc"),
        (1, "", "variable exists: "),
        (18, "ignored", "the model's sense is not Minimize"),
    ]
    for number, detail, message in cases:
        with pytest.raises(Exception) as info:
            t.Counter().model_error(number, detail)
        assert str(info.value) == message


def test_unwrap_of_a_core_result():
    t = frame_test_module()
    assert t.Counter().unwrap(True) == 5
    with pytest.raises(t.PyVariableExistsError, match="^variable exists: x$"):
        t.Counter().unwrap(False)
