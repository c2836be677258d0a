#pragma once
// The module's 37 exception classes and the conversion of a ModelError into its exception.
//
// Each class is created once per process, on first use, with the dotted name
// "builtins.errors.<Class>" (so its __module__ is "builtins.errors"), its docstring and its base.
// The catalogue (exceptions.cpp) lists them in the order in which the module adds them.
//
// Raising one from a method body:
//     return raise(exception(Exc::PyNoActiveEnvironmentFoundError, "no active environment
//     found.")); return raise(into_py_err(std::move(model_error)));   // class chosen by the
//     error's kind T value = unwrap(core_operation(...));               // throws the converted
//     ModelError
#include <cstdint>
#include <span>
#include <string>

#include "error/model_error.hpp"
#include "python/frame/py_err.hpp"

namespace qm::py {

// The exception classes, in the module's order; the value is the position in the catalogue.
enum class Exc : std::uint8_t {
    PyQuarnModelError,
    PyUnsupportedOperationError,
    PyCompressionError,
    PyInternalPanicError,
    PyComputationError,
    PyDuplicateConstraintNameError,
    PyVariableOutOfRangeError,
    PyVariableExistsError,
    PyVariableNotExistingError,
    PyVariableCreationError,
    PyVariablesFromDifferentEnvsError,
    PyDifferentEnvsError,
    PyNoActiveEnvironmentFoundError,
    PyMultipleActiveEnvironmentsError,
    PyDecodeError,
    PyIllegalConstraintNameError,
    PyTranslationError,
    PyModelNotQuadraticError,
    PyModelNotUnconstrainedError,
    PyModelSenseNotMinimizeError,
    PyModelVtypeError,
    PyVariableNamesError,
    PyEvaluationError,
    PySolutionTranslationError,
    PySampleIncorrectLengthError,
    PySampleUnexpectedVariableError,
    PySampleIncompatibleVtypeError,
    PyStartCannotBeInferredError,
    PySampleColCreationError,
    PyNoConstraintForKeyError,
    PyTransformationError,
    PyTransformationPassError,
    PyAnalysisPassError,
    PyIfElsePassError,
    PyMetaAnalysisPassError,
    PyCompilationError,
    PyRandomSamplingError,
};
inline constexpr int kNumExceptions = 37;

// One catalogue entry. `base` is the class's base within the catalogue; the root's base is
// Python's Exception (base == self).
struct ExceptionInfo {
    Exc id;
    const char* name;
    Exc base;
    const char* doc;  // null: no docstring
};

// The catalogue, in the module's order.
std::span<const ExceptionInfo> exception_catalogue();
// Adds the 37 classes to a module, in the catalogue's order (a module step).
PyResult<void> add_exceptions(PyObject* module);

// The class object (borrowed; lives for the whole process), created on first use. Throws
// InternalFailure "Failed to initialize new exception type. ..." when CPython refuses it.
PyObject* exception_type(Exc id);

// A deferred exception of a catalogue class with the given message.
PyErr exception(Exc id, std::string message);
// PyQuarnModelError with a fixed message ("Expected float, None, or 'Unbounded'", ...).
PyErr model_error(std::string message);
// PyInternalPanicError "internal panic: {text}".
PyErr panic_error(std::string_view text);

// The class that a ModelError kind is raised as (borrowed): Python's own IndexError for
// IndexOutOfBounds, a catalogue class for every other kind.
PyObject* exception_type_for(ModelError::Kind kind);
// Consumes the error: a deferred exception of its kind's class whose only argument is the
// error's message text.
PyErr into_py_err(ModelError error);

// The value of a core result, or throws its error converted by into_py_err (inside a method
// body this raises the exception; nothing else happens to it). The frame's unwrap of a PyResult
// means the same for a Python error.
template <class T>
T unwrap(std::expected<T, ModelError>&& result) {
    if (!result) throw into_py_err(std::move(result).error());
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace qm::py
