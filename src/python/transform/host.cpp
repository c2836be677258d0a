/*
 * Implements the host handles of the pass machinery on Python objects: reference counting under
 * the interpreter lock, and the conversions between pass failures and Python exceptions.
 */
#include "python/transform/host.hpp"

#include "python/arguments/arg_enum.hpp"
#include "python/errors/exceptions.hpp"
#include "python/frame/convert.hpp"

namespace qm::py {

namespace {

// retain and release may run on threads that do not hold the interpreter lock, so each takes it
// around the count change.
void retain(void* object) noexcept {
    InterpreterLock lock;
    Py_INCREF(static_cast<PyObject*>(object));
}

void release(void* object) noexcept {
    InterpreterLock lock;
    Py_DECREF(static_cast<PyObject*>(object));
}

constexpr transform::HostObject::Operations kOperations{&retain, &release};

}  // namespace

transform::HostObject host_object(Ref ref) {
    // release() hands the reference to the handle, which owns it from then on.
    return transform::HostObject::adopt(ref.release(), &kOperations);
}

PyErr pass_failure(transform::PassError error) {
    if (const ModelError* model_error = error.model_error()) return into_py_err(*model_error);
    return PyErr::from_object(Ref::borrow(host_py(*error.host_exception())));
}

std::string python_error_text(PyErr error) {
    Ref exception = std::move(error).into_object();
    // With no exception object there is nothing to describe, so the error indicator is cleared and
    // a placeholder text is returned.
    if (!exception) {
        PyErr_Clear();
        return "<unknown error>";
    }
    return exception_text(exception.get());
}

bool is_host_exception(const PyErr& error) { return must_propagate(error); }

transform::PassError host_exception(PyErr error) {
    Ref exception = std::move(error).into_object();
    // If the error carried no object, the interpreter's pending error is taken instead.
    if (!exception) exception = PyErr::fetch().into_object();
    return transform::PassError::host_exception(host_object(std::move(exception)));
}

}  // namespace qm::py
