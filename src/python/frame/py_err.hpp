#pragma once
// PyErr: a Python exception carried as a value until it is raised.
//
// Most exceptions are deferred: the class (through a getter) and the message text; the Python
// exception object is built only when the error is raised, so an error that native code catches
// and drops costs no Python objects. An exception that the interpreter already raised is carried
// as its object (PyErr::fetch).
//
// A method body reports a Python exception by returning it (PyResult<T> is
// std::expected<T, PyErr>) or by throwing it; both reach Python the same way. Any other C++
// exception escaping a body is an internal failure (see panic.hpp).
#include <expected>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

#include "python/frame/ref.hpp"

namespace qm::py {

class PyErr {
public:
    // Returns a borrowed reference to an exception class; may throw InternalFailure when the class
    // cannot be created.
    using TypeGetter = PyObject* (*)();

    PyErr(TypeGetter type, std::string message) : type_(type), message_(std::move(message)) {}

    // Takes the interpreter's current exception (a SystemError when none is set). The frame's
    // panic exception, raised by Python code called from native code, is not taken as a value:
    // it is reported on standard error and thrown on as an internal failure.
    static PyErr fetch();
    // Wraps an exception instance.
    static PyErr from_object(Ref exception);

    // Sets the exception as the interpreter's current exception.
    void restore() &&;
    // The exception instance, built now.
    Ref into_object() &&;

    // Whether the exception's class is `cls` or a subclass of it.
    bool is(PyObject* cls) const;
    // The exception's message: the deferred text, or str() of the instance.
    std::string message() const;
    // The exception's __cause__ (null when it has none or is deferred).
    Ref cause() const;

private:
    TypeGetter type_ = nullptr;
    std::string message_;
    Ref value_;
};

template <class T>
using PyResult = std::expected<T, PyErr>;

inline std::unexpected<PyErr> raise(PyErr error) {
    return std::unexpected<PyErr>(std::move(error));
}

// The value of a Python result, or throws its error (inside a method body: raises it).
template <class T>
T unwrap(PyResult<T> result) {
    if (!result) throw std::move(result).error();
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Deferred exceptions of Python's own classes.
PyErr type_error(std::string message);
PyErr value_error(std::string message);
PyErr index_error(std::string message);
PyErr key_error(std::string message);
PyErr runtime_error(std::string message);
PyErr attribute_error(std::string message);
PyErr overflow_error(std::string message);
PyErr not_implemented_error(std::string message);
PyErr import_error(std::string message);
// ValueError "expected tuple of length 2, but got tuple of length {size}": a pair argument of
// another length.
PyErr tuple_length_error(Py_ssize_t size);
PyErr system_error(std::string message);
// MemoryError (the interpreter's own instance), for memory that could not be had.
PyErr no_memory();
// MemoryError for a failed allocation: with the text of an OutOfMemory (which says what did not
// fit), else the interpreter's own instance.
PyErr no_memory(const std::bad_alloc& failure);

// `outer` with `cause` as its __cause__ (both built now).
PyErr with_cause(PyErr outer, PyErr cause);

// The argument-conversion rule of the call frame: a TypeError becomes
// TypeError "argument '{name}': {message}" whose cause is the first error's own cause (not the
// first error); any other exception passes unchanged.
PyErr argument_error(std::string_view name, PyErr error);

}  // namespace qm::py
