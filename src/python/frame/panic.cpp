/*
 * Turns C++ exceptions that escape native code into Python exceptions. failure_text takes the
 * message out of a captured exception. raise_panic_exception sets the panic class, created on
 * first use, as the current exception. panic_from_current_exception must run inside a catch block:
 * it first checks for a poll's lock conflict, then writes a report to standard error, keeps it in
 * a thread-local string and builds the body error through the installed factory. The factory
 * pointer is atomic, so set_panic_error can replace it while other threads read it.
 */
#include "python/frame/panic.hpp"

#include <atomic>
#include <cstdio>
#include <format>

#include "python/frame/class.hpp"
#include "support/internal_failure.hpp"

namespace qm::py {

namespace {

constexpr std::string_view kBodyFallback = "an internal failure occurred without a message";
constexpr std::string_view kFrameFallback =
    "an internal failure occurred in the Python binding layer";

// Each thread has its own copy, so one thread's report never overwrites another's;
// last_panic_report hands out a reference that changes at this thread's next failure.
thread_local std::string t_last_report;

// Set once by panic_exception_type and kept for the rest of the process; its reference is never
// released.
PyObject* g_panic_exception = nullptr;

PyErr default_panic_error(std::string_view text) {
    return runtime_error(std::format("internal panic: {}", text));
}
// constinit puts the default factory in place before any dynamic initialiser runs, so a failure
// during start-up still has a factory to call.
constinit std::atomic<PanicError> g_panic_error = &default_panic_error;

}  // namespace

// Rethrows the captured exception to learn its type. Example: throw 42, or a null const char*,
// gives `fallback`.
std::string failure_text(std::exception_ptr failure, std::string_view fallback) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& s) {
        return s;
    } catch (const char* s) {
        return s ? std::string(s) : std::string(fallback);
    } catch (...) {
        return std::string(fallback);
    }
}

PyObject* panic_exception_type() {
    if (!g_panic_exception) {
        PyObject* cls = PyErr_NewExceptionWithDoc(
            "qm_frame.PanicException",
            "An internal failure outside a method body of the native module.\n\n"
            "Derives from BaseException, so `except Exception` does not catch it.",
            PyExc_BaseException, nullptr);
        if (!cls) return nullptr;
        // Checks again after creation: if a class was stored meanwhile, the new one is dropped, so
        // only one class is ever kept.
        if (g_panic_exception)
            Py_DECREF(cls);
        else
            g_panic_exception = cls;
    }
    return g_panic_exception;
}

bool is_panic_exception(PyObject* exception) {
    return g_panic_exception &&
           PyObject_TypeCheck(exception, reinterpret_cast<PyTypeObject*>(g_panic_exception));
}

void raise_panic_exception(std::exception_ptr failure) noexcept {
    try {
        std::string text = failure_text(failure, kFrameFallback);
        PyObject* cls = panic_exception_type();
        if (!cls) return;  // the creation error stays set
        // Drops whatever exception was pending, so the panic exception is the one left set.
        PyErr_Clear();
        Ref message = Ref::steal(
            PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
        if (message) PyErr_SetObject(cls, message.get());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "internal failure while reporting an internal failure");
    }
}

std::optional<PyErr> borrow_error_of_current_exception() {
    try {
        // A bare rethrow needs an active exception, which is why this must run inside a catch
        // block. A lock conflict outside a poll falls through to nullopt.
        throw;
    } catch (const LockConflict& conflict) {
        if (conflict.during_poll()) return already_borrowed();
    } catch (...) {
    }
    return std::nullopt;
}

PyErr panic_from_current_exception(std::string_view where) {
    if (std::optional<PyErr> borrow = borrow_error_of_current_exception())
        return std::move(*borrow);
    std::string text = failure_text(std::current_exception(), kBodyFallback);
    t_last_report = std::format("internal failure in {}:\n{}", where, text);
    std::fprintf(stderr, "%s\n", t_last_report.c_str());
    std::fflush(stderr);
    // The factory gets only the failure text; `where` appears in the report alone.
    return g_panic_error.load(std::memory_order_acquire)(text);
}

void set_panic_error(PanicError make) noexcept {
    g_panic_error.store(make, std::memory_order_release);
}

const std::string& last_panic_report() { return t_last_report; }

}  // namespace qm::py
