#pragma once
// The pass machinery's host objects are Python objects: handles on them, the interpreter lock
// that the adapters of Python-written passes take around their Python part, and the conversion
// of a failed step into the Python exception that the driving method raises.
#include <string>
#include <utility>

#include "python/frame/py_err.hpp"
#include "transform/pass.hpp"

namespace qm::py {

// Holds the interpreter lock while it lives (only counts up on a thread that holds it already).
class InterpreterLock {
public:
    InterpreterLock() noexcept : state_(PyGILState_Ensure()) {}
    ~InterpreterLock() { PyGILState_Release(state_); }
    InterpreterLock(const InterpreterLock&) = delete;
    InterpreterLock& operator=(const InterpreterLock&) = delete;

private:
    PyGILState_STATE state_;
};

// A Python string made once per process (interned, never released), for attribute and method
// names that every step looks up.
template <FixedString Text>
PyObject* interned_name() {
    static PyObject* const name = PyUnicode_InternFromString(Text.data);
    if (name == nullptr) throw PyErr::fetch();
    return name;
}

// A host handle on the object of `ref` (not null), which it takes over.
transform::HostObject host_object(Ref ref);
// The object behind a host handle (borrowed).
inline PyObject* host_py(const transform::HostObject& host) {
    return static_cast<PyObject*>(host.get());
}

// The Python exception of a failed step: a ModelError converted by its kind, or the host
// exception (an interrupt raised by Python code inside the step) as it was raised.
PyErr pass_failure(transform::PassError error);

// The value of a step's result, or throws its failure as pass_failure gives it.
template <class T>
T unwrap_pass(transform::PassResult<T> result) {
    if (!result) throw pass_failure(std::move(result).error());
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// A Python error met inside a step: an exception that must pass through unchanged
// (KeyboardInterrupt, SystemExit, MemoryError, RecursionError) becomes the host exception;
// any other becomes the step's ModelError made by `make` from the error's text
// ("{qualified type name}: {str(exception)}").
template <class Make>
transform::PassError step_failure(PyErr error, Make&& make);

// The text of a Python error: "{qualified type name}: {str(exception)}".
std::string python_error_text(PyErr error);
// Whether the error must reach the caller unchanged.
bool is_host_exception(const PyErr& error);
transform::PassError host_exception(PyErr error);

template <class Make>
transform::PassError step_failure(PyErr error, Make&& make) {
    if (is_host_exception(error)) return host_exception(std::move(error));
    return transform::PassError(std::forward<Make>(make)(python_error_text(std::move(error))));
}

}  // namespace qm::py
