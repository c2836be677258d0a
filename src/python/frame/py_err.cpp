/*
 * Implements PyErr and the functions that build exceptions. A deferred error holds a class getter
 * and a UTF-8 message. restore decodes the message and sets it as the current exception.
 * into_object raises the error and takes it straight back, which yields an instance. fetch takes
 * whatever the interpreter has raised, except the frame's panic exception, which it throws on as
 * an InternalFailure. Each named constructor pairs its message with one built-in class through a
 * per-class getter. with_cause and argument_error work on built instances, because only an
 * instance can carry a __cause__.
 */
#include "python/frame/py_err.hpp"

#include <cstdio>
#include <format>

#include "python/frame/panic.hpp"
#include "support/internal_failure.hpp"
#include "support/out_of_memory.hpp"

namespace qm::py {

// If PyType_GetName or the UTF-8 conversion fails, the error is cleared and tp_name is used
// instead, which can be a dotted name.
std::string type_name(PyTypeObject* type) {
    Ref name = Ref::steal(PyType_GetName(type));
    if (!name) {
        PyErr_Clear();
        return type->tp_name;
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(name.get(), &size);
    if (!text) {
        PyErr_Clear();
        return type->tp_name;
    }
    return std::string(text, static_cast<std::size_t>(size));
}

std::string type_name(PyObject* object) { return type_name(Py_TYPE(object)); }

// If str() raises, or its result cannot be encoded as UTF-8 (for example a lone surrogate), the
// error is cleared and "<unprintable Foo object>" comes back for a Foo.
std::string str_of(PyObject* object) {
    Ref text = Ref::steal(PyObject_Str(object));
    if (text) {
        Py_ssize_t size = 0;
        if (const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &size))
            return std::string(utf8, static_cast<std::size_t>(size));
    }
    PyErr_Clear();
    return std::format("<unprintable {} object>", type_name(object));
}

PyErr PyErr::fetch() {
    // Takes the raised exception and clears it from the interpreter.
    Ref exc = Ref::steal(PyErr_GetRaisedException());
    // A null result means a caller signalled failure without setting any exception.
    if (!exc) return system_error("error return without exception set");
    if (is_panic_exception(exc.get())) {
        // A panic exception that Python code raised while native code waited for it: the
        // failure goes on in the native code that fetched it.
        std::fprintf(stderr,
                     "a panic exception was raised in Python code; "
                     "resuming it as an internal failure:\n");
        std::fflush(stderr);
        PyErr_DisplayException(exc.get());
        // The exception is thrown rather than returned, so the surrounding catch_panics or entry
        // point handles it again as an internal failure.
        throw InternalFailure(str_of(exc.get()));
    }
    return from_object(std::move(exc));
}

PyErr PyErr::from_object(Ref exception) {
    // The getter stays null; every member checks value_ first, so a wrapped instance never reaches
    // type_.
    PyErr e(nullptr, {});
    e.value_ = std::move(exception);
    return e;
}

void PyErr::restore() && {
    if (value_) {
        // PyErr_SetRaisedException takes over the reference; releasing it leaves value_ null.
        PyErr_SetRaisedException(value_.release());
        return;
    }
    // The getter may throw InternalFailure before anything is set.
    PyObject* cls = type_();
    // Texts from native code are UTF-8; a stray invalid byte must not replace the exception.
    Ref message = Ref::steal(
        PyUnicode_DecodeUTF8(message_.data(), static_cast<Py_ssize_t>(message_.size()), "replace"));
    if (!message) return;  // the UnicodeDecodeError stays set
    PyErr_SetObject(cls, message.get());
}

Ref PyErr::into_object() && {
    if (value_) return std::move(value_);
    // For a deferred error the interpreter builds the instance. If decoding failed in restore, the
    // UnicodeDecodeError is what comes back.
    std::move(*this).restore();
    return Ref::steal(PyErr_GetRaisedException());
}

bool PyErr::is(PyObject* cls) const {
    // PyErr_GivenExceptionMatches accepts an instance or a class, so both forms are tested the
    // same way.
    if (value_) return PyErr_GivenExceptionMatches(value_.get(), cls) != 0;
    return PyErr_GivenExceptionMatches(type_(), cls) != 0;
}

std::string PyErr::message() const {
    if (value_) return str_of(value_.get());
    return message_;
}

Ref PyErr::cause() const {
    // A deferred error never has a cause.
    if (!value_) return {};
    return Ref::steal(PyException_GetCause(value_.get()));
}

namespace {
// The PyExc_* names are variables, so the getter reads them at raise time. One instantiation per
// class gives a plain function that fits TypeGetter.
template <PyObject** Cls>
PyObject* builtin_class() {
    return *Cls;
}
}  // namespace

PyErr type_error(std::string m) { return {&builtin_class<&PyExc_TypeError>, std::move(m)}; }
PyErr value_error(std::string m) { return {&builtin_class<&PyExc_ValueError>, std::move(m)}; }
// Example: size 3 gives "expected tuple of length 2, but got tuple of length 3".
PyErr tuple_length_error(Py_ssize_t size) {
    return value_error(std::format("expected tuple of length 2, but got tuple of length {}", size));
}
PyErr index_error(std::string m) { return {&builtin_class<&PyExc_IndexError>, std::move(m)}; }
PyErr key_error(std::string m) { return {&builtin_class<&PyExc_KeyError>, std::move(m)}; }
PyErr runtime_error(std::string m) { return {&builtin_class<&PyExc_RuntimeError>, std::move(m)}; }
PyErr attribute_error(std::string m) {
    return {&builtin_class<&PyExc_AttributeError>, std::move(m)};
}
PyErr overflow_error(std::string m) { return {&builtin_class<&PyExc_OverflowError>, std::move(m)}; }
PyErr not_implemented_error(std::string m) {
    return {&builtin_class<&PyExc_NotImplementedError>, std::move(m)};
}
PyErr import_error(std::string m) { return {&builtin_class<&PyExc_ImportError>, std::move(m)}; }
PyErr system_error(std::string m) { return {&builtin_class<&PyExc_SystemError>, std::move(m)}; }

PyErr no_memory() {
    // The interpreter sets its own MemoryError, and fetch takes it back as a value.
    PyErr_NoMemory();
    return PyErr::fetch();
}

PyErr no_memory(const std::bad_alloc& failure) {
    // An OutOfMemory keeps its own text in a deferred MemoryError; any other bad_alloc gets the
    // interpreter's instance.
    if (const auto* out = dynamic_cast<const OutOfMemory*>(&failure))
        return {&builtin_class<&PyExc_MemoryError>, out->what()};
    return no_memory();
}

PyErr with_cause(PyErr outer, PyErr cause) {
    // Both errors are built as instances; PyException_SetCause takes over c's reference, hence the
    // release.
    Ref o = std::move(outer).into_object();
    Ref c = std::move(cause).into_object();
    PyException_SetCause(o.get(), c.release());
    return PyErr::from_object(std::move(o));
}

PyErr argument_error(std::string_view name, PyErr error) {
    // Any other class, such as OverflowError, is returned as it is.
    if (!error.is(PyExc_TypeError)) return error;
    Ref cause = error.cause();
    // Example: name "x" and message "expected int" give TypeError "argument 'x': expected int".
    // The first error itself is dropped; only its cause is carried over.
    Ref exc = type_error(std::format("argument '{}': {}", name, error.message())).into_object();
    // PyException_SetCause takes the reference; a null cause leaves the new error without one.
    PyException_SetCause(exc.get(), cause.release());
    return PyErr::from_object(std::move(exc));
}

}  // namespace qm::py
