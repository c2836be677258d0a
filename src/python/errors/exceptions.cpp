/*
 * Builds the module's exception classes from a constant catalogue and turns core ModelErrors into
 * Python errors. Each catalogue entry gives a class's name, base and docstring; compile-time
 * checks tie the catalogue to the Exc order and require every base to come before the classes that
 * use it. exception_type creates a class on first request into a process-wide slot, creating its
 * base first, and add_exceptions publishes every class on a module. A PyErr names its class
 * through a getter function rather than a class object, one getter instantiated per Exc, and
 * into_py_err picks that getter through a table indexed by the error's kind.
 */
#include "python/errors/exceptions.hpp"

#include <array>
#include <format>

#include "python/frame/module_init.hpp"
#include "python/frame/panic.hpp"
#include "support/internal_failure.hpp"

namespace qm::py {

namespace {

using enum Exc;
using K = ModelError::Kind;

// Order matters. Entry i must have id i, so kCatalogue[static_cast<int>(id)] finds an entry
// directly. An entry's base must be an earlier entry or the entry itself, since create_class
// fetches the base class before making the subclass. The root lists itself as its base and so
// derives from Python's Exception; PySolutionTranslationError has a null doc and gets no
// docstring.
constexpr ExceptionInfo kCatalogue[] = {
    {PyQuarnModelError, "PyQuarnModelError", PyQuarnModelError, "The based QuarnModel error type."},
    {PyUnsupportedOperationError, "PyUnsupportedOperationError", PyQuarnModelError,
     "Raised when an operation is used on an unsupported type."},
    {PyCompressionError, "PyCompressionError", PyQuarnModelError,
     "Raised when an error occurred during the compression step of encoding."},
    {PyInternalPanicError, "PyInternalPanicError", PyQuarnModelError,
     "Raised when an internal and unrecoverable error occurred."},
    {PyComputationError, "PyComputationError", PyQuarnModelError,
     "Raised when an error occurred in an internal computation."},
    {PyDuplicateConstraintNameError, "PyDuplicateConstraintNameError", PyQuarnModelError,
     "Raised when a duplicate constraint name is used."},
    {PyVariableOutOfRangeError, "PyVariableOutOfRangeError", PyQuarnModelError,
     "Raised when a variable referenced in an expression is out of bounds for the environment.\n"
     "\n"
     "This error typically occurs when querying coefficients (linear, quadratic,\n"
     "or higher-order) from an `Expression` using a `Variable` whose index does not\n"
     "exist in the environment's internal registry.\n"
     "\n"
     "This may happen if:\n"
     "    - A variable is used from a different environment\n"
     "    - A variable was removed or never registered properly\n"
     "    - A raw index or tuple refers to a non-existent variable ID"},
    {PyVariableExistsError, "PyVariableExistsError", PyQuarnModelError,
     "Raised when trying to create a variable with a name that already exists.\n"
     "\n"
     "Variable names must be unique within an `Environment`. Attempting to redefine\n"
     "a variable with the same name will raise this exception."},
    {PyVariableNotExistingError, "PyVariableNotExistingError", PyQuarnModelError,
     "Raised when trying to get a variable with a name that does not exist."},
    {PyVariableCreationError, "PyVariableCreationError", PyQuarnModelError,
     "Raised when an error occurs during the creation of a variable.\n"
     "\n"
     "For example, binary and spin variables cannot be created with bounds."},
    {PyVariablesFromDifferentEnvsError, "PyVariablesFromDifferentEnvsError", PyQuarnModelError,
     "Raised when multiple variables from different environments are used together.\n"
     "\n"
     "All variables in an expression or constraint must belong to the same\n"
     "`Environment`. Mixing across environments is disallowed to ensure consistency."},
    {PyDifferentEnvsError, "PyDifferentEnvsError", PyQuarnModelError,
     "Raised when two incompatible environments are passed to a model or operation.\n"
     "\n"
     "Unlike `VariablesFromDifferentEnvsError`, this error may occur at the model level\n"
     "or in structural operations that require consistency across multiple environments."},
    {PyNoActiveEnvironmentFoundError, "PyNoActiveEnvironmentFoundError", PyQuarnModelError,
     "Raised when a variable or expression is created without an active environment context.\n"
     "\n"
     "This typically happens when not using `with Environment(): ...` and no environment\n"
     "was explicitly provided."},
    {PyMultipleActiveEnvironmentsError, "PyMultipleActiveEnvironmentsError", PyQuarnModelError,
     "Raised when multiple environments are active simultaneously.\n"
     "\n"
     "This is a logic error, since `quarn_model` only supports one active environment\n"
     "at a time. This is enforced to maintain clarity and safety."},
    {PyDecodeError, "PyDecodeError", PyQuarnModelError,
     "Raised when decoding or deserialization of binary data fails.\n"
     "\n"
     "This can occur if the encoded data is corrupted, incompatible, or not generated\n"
     "by `.encode()`."},
    {PyIllegalConstraintNameError, "PyIllegalConstraintNameError", PyQuarnModelError,
     "Raised when a constraint is tried to be created with an illegal name."},
    {PyTranslationError, "PyTranslationError", PyQuarnModelError,
     "Raised when an error occurred during translation."},
    {PyModelNotQuadraticError, "PyModelNotQuadraticError", PyTranslationError,
     "Raised when a model is expected to be quadratic but contains higher-order terms.\n"
     "\n"
     "Some solvers or transformations require the model to have at most quadratic\n"
     "expressions. This error signals that unsupported terms were detected."},
    {PyModelNotUnconstrainedError, "PyModelNotUnconstrainedError", PyTranslationError,
     "Raised when an operation requires an unconstrained model, but constraints are present.\n"
     "\n"
     "Some solution methods may only work on unconstrained models, such as when\n"
     "transforming a symbolic model to a low-level format."},
    {PyModelSenseNotMinimizeError, "PyModelSenseNotMinimizeError", PyTranslationError,
     "Raised when an operation requires a model with minimization sense, but has maximization "
     "sense.\n"
     "\n"
     "Some model formats only work with minimization sense. In this case, consider\n"
     "setting the sense to `minimize` before the transformation, and multiplying the\n"
     "objective by `-1` if necessary."},
    {PyModelVtypeError, "PyModelVtypeError", PyTranslationError,
     "Raised when an operation has certain constraints on a model's variable types that are "
     "violated.\n"
     "\n"
     "Some solution methods may only work on models where all variables have the same\n"
     "type, or where only certain variable types are permitted."},
    {PyVariableNamesError, "PyVariableNamesError", PyTranslationError,
     "Raised when the QuboTranslator tries to create a model from a QUBO matrix, but the "
     "provided variable names are invalid.\n"
     "\n"
     "If variable names are provided to the QuboTranslator, they have to be unique, and the "
     "number of names has to match the number of variables in the QUBO matrix."},
    {PyEvaluationError, "PyEvaluationError", PyQuarnModelError,
     "Raised when an error occured during evaluation of a model."},
    {PySolutionTranslationError, "PySolutionTranslationError", PyQuarnModelError, nullptr},
    {PySampleIncorrectLengthError, "PySampleIncorrectLengthError", PySolutionTranslationError,
     "Raised when a sample length is different from the number of model variables.\n"
     "\n"
     "When an external solution format is translated to an QuarnModel Solution, the number of\n"
     "variable assignments in the solution's sample has to exactly match the number of\n"
     "variables in the model environment that is passed to the translator."},
    {PySampleUnexpectedVariableError, "PySampleUnexpectedVariableError", PySolutionTranslationError,
     "Raised when a sample contains a variable with a name that is not present in the "
     "environment.\n"
     "\n"
     "When a sample is translated to an QuarnModel Result, the currently active environment has "
     "to\n"
     "contain the same variables as the sample."},
    {PySampleIncompatibleVtypeError, "PySampleIncompatibleVtypeError", PySolutionTranslationError,
     "Raised when a sample's assignments have variable types incompatible with the model's "
     "variable types.\n"
     "\n"
     "When an external solution format is translated to a QuarnModel Solution, the variable\n"
     "assignments are tried to be converted into the model's corresponding variable type.\n"
     "This may fail when the assignment types are incompatible.\n"
     "\n"
     "Note that conversions with precision loss or truncation are admitted, but\n"
     "conversions of variables outside the permitted range will fail."},
    {PyStartCannotBeInferredError, "PyStartCannotBeInferredError", PyQuarnModelError,
     "To be raised when the start value in the quicksum cannot be inferred."},
    {PySampleColCreationError, "PySampleColCreationError", PyQuarnModelError,
     "Raised when an error occured during creation of a sample column."},
    {PyNoConstraintForKeyError, "PyNoConstraintForKeyError", PyQuarnModelError,
     "Raised getting a constraint from the constraints that does not exist."},
    {PyTransformationError, "PyTransformationError", PyQuarnModelError,
     "Raised when an error occured during a transformation."},
    {PyTransformationPassError, "PyTransformationPassError", PyTransformationError,
     "Raised when an error occured during execution of a transformation pass."},
    {PyAnalysisPassError, "PyAnalysisPassError", PyTransformationError,
     "Raised when an error occured during execution of an analysis pass."},
    {PyIfElsePassError, "PyIfElsePassError", PyTransformationError,
     "Raised when an error occured during execution of an analysis pass."},
    {PyMetaAnalysisPassError, "PyMetaAnalysisPassError", PyTransformationError,
     "Raised when an error occured during execution of a meta analysis pass."},
    {PyCompilationError, "PyCompilationError", PyTransformationError,
     "Raised when an error occured during compilation."},
    {PyRandomSamplingError, "PyRandomSamplingError", PyQuarnModelError,
     "Raised when an error occured during random sampling."},
};
// kNumExceptions is kept by hand in the header, so this fails the build when an Exc is added
// without a catalogue entry or the reverse.
static_assert(std::size(kCatalogue) == kNumExceptions);

// Runs at compile time over every index. For example, PyModelNotQuadraticError at 17 has base
// PyTranslationError at 16, which has the root at 0 as its base. Creating 17 first therefore
// creates 16, and that in turn creates 0.
constexpr bool catalogue_in_order() {
    for (int i = 0; i < kNumExceptions; ++i) {
        if (static_cast<int>(kCatalogue[i].id) != i) return false;
        // A base equal to i passes: create_class then derives from Python's Exception, which is
        // how the root is marked.
        if (static_cast<int>(kCatalogue[i].base) > i) return false;  // bases come first
    }
    return true;
}
static_assert(catalogue_in_order());

// The class each kind is raised as, indexed by kind number. IndexOutOfBounds has no entry of the
// catalogue: it becomes Python's IndexError.
constexpr Exc kNoClass = static_cast<Exc>(0xff);
// Indexed by the numeric value of ModelError::Kind, with the kind names in the trailing comments.
// Several kinds share one class: 6 and 10 both raise PyUnsupportedOperationError, 3 and 26
// PyVariableNamesError, and 9 and 11 the root. The array has kNumKinds elements, so any element
// left out of the initialiser is value-initialised to Exc 0, the root class; a new kind needs its
// own line here.
constexpr std::array<Exc, ModelError::kNumKinds> kKindTable = {
    PyDifferentEnvsError,             // 0 DifferentEnvironments
    PyVariableExistsError,            // 1 VariableExists
    PyVariableNotExistingError,       // 2 VariableNotExisting
    PyVariableNamesError,             // 3 VariableNameInvalid
    PyIllegalConstraintNameError,     // 4 ConstraintNameInvalid
    PyVariableCreationError,          // 5 InvalidBounds
    PyUnsupportedOperationError,      // 6 InvalidInversion
    PyCompressionError,               // 7 Compression
    PyDecodeError,                    // 8 Decoding
    PyQuarnModelError,                // 9 Formatter
    PyUnsupportedOperationError,      // 10 UnsupportedOperation
    PyQuarnModelError,                // 11 Internal
    PySampleColCreationError,         // 12 Dtype
    PyComputationError,               // 13 Computation
    PyNoConstraintForKeyError,        // 14 NoConstraintForKey
    PyDuplicateConstraintNameError,   // 15 DuplicateConstraintName
    PyModelNotQuadraticError,         // 16 ModelNotQuadratic
    PyModelNotUnconstrainedError,     // 17 ModelNotUnconstrained
    PyModelSenseNotMinimizeError,     // 18 ModelSenseNotMinimize
    PyModelVtypeError,                // 19 Vtype
    PyTranslationError,               // 20 Translation
    kNoClass,                         // 21 IndexOutOfBounds
    PyEvaluationError,                // 22 Evaluation
    PySampleIncorrectLengthError,     // 23 SampleIncorrectLength
    PySampleUnexpectedVariableError,  // 24 SampleUnexpectedVariable
    PySampleIncompatibleVtypeError,   // 25 SampleIncompatibleVtype
    PyVariableNamesError,             // 26 VariableNames
    PyTransformationPassError,        // 27 TransformationPass
    PyAnalysisPassError,              // 28 AnalysisPass
    PyIfElsePassError,                // 29 IfElsePass
    PyMetaAnalysisPassError,          // 30 MetaAnalysisPass
    PyCompilationError,               // 31 Compilation
    PyRandomSamplingError,            // 32 RandomSampling
};
// Ties the kNoClass placeholder's position to IndexOutOfBounds. If the kinds are renumbered, the
// build fails here instead of sending some other kind to IndexError.
static_assert(static_cast<int>(K::IndexOutOfBounds) == 21);

// Process-wide class slots; filled once, never emptied.
PyObject* g_classes[kNumExceptions] = {};

// Makes one catalogue class through PyErr_NewExceptionWithDoc, with the entry's docstring and no
// extra class dict.
PyObject* create_class(Exc id) {
    const ExceptionInfo& info = kCatalogue[static_cast<int>(id)];
    // The base comes from exception_type, so a missing base class is created, and stored in its
    // slot, before this one.
    PyObject* base = info.base == id ? PyExc_Exception : exception_type(info.base);
    // CPython splits the dotted name at its last dot, giving __name__ the class name and
    // __module__ "builtins.errors".
    std::string dotted = std::format("builtins.errors.{}", info.name);
    PyObject* cls = PyErr_NewExceptionWithDoc(dotted.c_str(), info.doc, base, nullptr);
    if (!cls) {
        // The message of the pending Python error is read and appended to the InternalFailure
        // text.
        std::string reason = PyErr::fetch().message();
        throw InternalFailure(std::format("Failed to initialize new exception type.: {}", reason));
    }
    return cls;
}

// Getters with the signature PyErr needs, one per class.
template <Exc Id>
PyObject* class_getter() {
    // Creates the class on its first call, like any other exception_type call.
    return exception_type(Id);
}

// Expands 0 to kNumExceptions-1 into one class_getter instantiation each, so kGetters[i] is a
// plain function pointer of the TypeGetter form returning the class of Exc i.
template <std::size_t... I>
constexpr std::array<PyErr::TypeGetter, kNumExceptions> make_getters(std::index_sequence<I...>) {
    return {&class_getter<static_cast<Exc>(I)>...};
}
constexpr auto kGetters = make_getters(std::make_index_sequence<kNumExceptions>{});

// The getter for the one kind raised as a built-in class, shaped like the catalogue getters so
// into_py_err can hand either to PyErr.
PyObject* index_error_class() { return PyExc_IndexError; }

// Internal failures in method bodies are raised as PyInternalPanicError once this library is
// loaded.
const bool g_panic_error_installed = (set_panic_error(&panic_error), true);

}  // namespace

// All 37 entries, in Exc order.
std::span<const ExceptionInfo> exception_catalogue() { return kCatalogue; }

// Adds each class under its bare name, creating any not made yet. It stops at the first failing
// module_add and returns that error; classes added before it stay on the module.
PyResult<void> add_exceptions(PyObject* module) {
    for (const ExceptionInfo& info : exception_catalogue())
        if (auto r = module_add(module, info.name, Ref::borrow(exception_type(info.id))); !r)
            return r;
    return {};
}

PyObject* exception_type(Exc id) {
    PyObject*& slot = g_classes[static_cast<int>(id)];
    if (!slot) {
        // create_class may first fill the slots of this class's bases through exception_type, but
        // never this slot itself.
        PyObject* cls = create_class(id);
        if (slot)
            Py_DECREF(cls);  // another thread filled the slot meanwhile: keep the first
        else
            slot = cls;
    }
    // Borrowed: the slot holds the reference and never releases it, so the class lives for the
    // process.
    return slot;
}

PyErr exception(Exc id, std::string message) {
    // Passes the class's getter from kGetters, not the class object.
    return PyErr(kGetters[static_cast<int>(id)], std::move(message));
}

// Raised as the root class, so Python code can catch it with PyQuarnModelError only.
PyErr model_error(std::string message) { return exception(PyQuarnModelError, std::move(message)); }

PyErr panic_error(std::string_view text) {
    // For example, panic_error("bad index") gives the message "internal panic: bad index".
    return exception(PyInternalPanicError, std::format("internal panic: {}", text));
}

// For callers that need the class object itself, such as an isinstance check, rather than a
// deferred error.
PyObject* exception_type_for(ModelError::Kind kind) {
    Exc id = kKindTable[static_cast<std::size_t>(kind)];
    // The placeholder maps to Python's IndexError, so the result is always a borrowed class
    // reference, never null.
    if (id == kNoClass) return PyExc_IndexError;
    return exception_type(id);
}

PyErr into_py_err(ModelError error) {
    // Same lookup as exception_type_for, but it yields a getter. Only the error's message survives
    // into the PyErr.
    Exc id = kKindTable[static_cast<std::size_t>(error.kind())];
    // For example, kind 21 (IndexOutOfBounds) finds kNoClass and becomes an IndexError carrying
    // the message, while kind 8 (Decoding) takes the PyDecodeError getter.
    PyErr::TypeGetter cls = id == kNoClass ? &index_error_class : kGetters[static_cast<int>(id)];
    return PyErr(cls, error.message());
}

}  // namespace qm::py
