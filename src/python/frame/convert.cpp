#include "python/frame/convert.hpp"

#include <algorithm>
#include <cstring>

#include "support/mapped_memory.hpp"
#include "support/prefault.hpp"
#include "support/unicode.hpp"

namespace qm::py {

namespace {

// The interrupt hook of the module: native loops poll it (support/interrupt.hpp). It runs
// the pending signal handlers when the calling thread holds the interpreter lock; the exception
// a handler raises (KeyboardInterrupt for Ctrl-C) is thrown as it is and leaves the loop.
void run_signal_handlers() {
    if (!PyGILState_Check()) return;
    if (PyErr_CheckSignals() < 0) throw PyErr::fetch();
}

// The blocking hooks of the module: a blocking system call runs with the interpreter lock
// released, as Python's own file objects do, so that another thread of the process can feed or
// drain the FIFO it waits on. A thread that does not hold the lock keeps things as they are.
void* release_interpreter() noexcept {
    if (!PyGILState_Check()) return nullptr;
    return PyEval_SaveThread();
}
void reacquire_interpreter(void* state) noexcept {
    if (state != nullptr) PyEval_RestoreThread(static_cast<PyThreadState*>(state));
}
constexpr BlockingHooks kBlockingHooks{&release_interpreter, &reacquire_interpreter};

// Installed when the module is loaded (this file is part of every module built on the frame).
[[maybe_unused]] const bool hook_installed =
    (set_interrupt_hook(&run_signal_handlers), set_blocking_hooks(&kBlockingHooks), true);

}  // namespace

PyResult<Ref> checked(PyObject* new_reference) {
    if (!new_reference) return raise(PyErr::fetch());
    return Ref::steal(new_reference);
}

bool must_propagate(const PyErr& error) {
    return !error.is(PyExc_Exception) || error.is(PyExc_MemoryError) ||
           error.is(PyExc_RecursionError);
}

PyErr conversion_failure() {
    PyErr error = PyErr::fetch();
    if (must_propagate(error)) throw std::move(error);
    return error;
}

PyErr integer_overflow() {
    return overflow_error("out of range integral type conversion attempted");
}

PyResult<long long> to_long_long(PyObject* o) {
    Ref index = Ref::steal(PyNumber_Index(o));
    if (!index) return raise(conversion_failure());
    long long v = PyLong_AsLongLong(index.get());
    if (v == -1 && PyErr_Occurred()) return raise(conversion_failure());
    return v;
}

PyResult<unsigned long long> to_unsigned_long_long(PyObject* o) {
    Ref index = Ref::steal(PyNumber_Index(o));
    if (!index) return raise(conversion_failure());
    unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred())
        return raise(conversion_failure());
    return v;
}

PyResult<double> to_double(PyObject* o) {
    if (PyFloat_CheckExact(o)) return PyFloat_AS_DOUBLE(o);
    double v = PyFloat_AsDouble(o);
    if (v == -1.0 && PyErr_Occurred()) return raise(conversion_failure());
    return v;
}

namespace {

bool is_numpy_bool(PyTypeObject* type) {
    Ref module = Ref::steal(PyType_GetModuleName(type));
    if (!module) {
        PyErr_Clear();
        return false;
    }
    if (PyUnicode_CompareWithASCIIString(module.get(), "numpy") != 0) return false;
    std::string name = type_name(type);
    return name == "bool_" || name == "bool";
}

}  // namespace

PyResult<bool> to_bool(PyObject* o) {
    if (o == Py_True) return true;
    if (o == Py_False) return false;
    PyTypeObject* type = Py_TYPE(o);
    if (is_numpy_bool(type)) {
        auto to_truth = reinterpret_cast<inquiry>(PyType_GetSlot(type, Py_nb_bool));
        if (!to_truth)
            return raise(type_error(std::format(
                "object of type '{}' does not define a '__bool__' conversion", type_name(type))));
        int truth = to_truth(o);
        if (truth < 0) return raise(conversion_failure());
        return truth != 0;
    }
    return raise(cast_error(o, "PyBool"));
}

PyResult<std::string> to_string(PyObject* o) {
    if (!PyUnicode_Check(o)) return raise(cast_error(o, "PyString"));
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(o, &size);
    if (!text) return raise(conversion_failure());
    return std::string(text, static_cast<std::size_t>(size));
}

PyResult<Ref> to_str(std::string_view text) {
    // A long ASCII text (a model listing, say) is copied into a str made for it, whose memory is
    // mapped at once rather than faulting page by page during the copy.
    if (text.size() >= kPrefaultMinBytes && is_ascii(text)) {
        PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127);
        if (!str) return raise(PyErr::fetch());
        void* data = PyUnicode_DATA(str);
        map_for_write(data, text.size());
        std::memcpy(data, text.data(), text.size());
        return Ref::steal(str);
    }
    return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

PyResult<std::pair<Ref, std::size_t>> sequence_iterator(PyObject* o) {
    if (PyUnicode_Check(o)) return raise(type_error("a str cannot be converted to a list"));
    if (!PySequence_Check(o)) return raise(cast_error(o, "Sequence"));
    Py_ssize_t hint = PyObject_LengthHint(o, 0);
    if (hint < 0) return raise(conversion_failure());
    auto room = static_cast<std::size_t>(hint);
    if (!PyList_CheckExact(o) && !PyTuple_CheckExact(o)) room = std::min(room, kMaxReservedItems);
    Ref iter = Ref::steal(PyObject_GetIter(o));
    if (!iter) return raise(conversion_failure());
    return std::pair{std::move(iter), room};
}

}  // namespace qm::py
