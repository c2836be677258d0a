#pragma once
// Internal failures at the Python boundary.
//
// An internal failure is any C++ exception other than PyErr: InternalFailure (a broken
// invariant), any std::exception (bad_alloc, out_of_range, ...), or anything else thrown.
//
// A failed allocation (std::bad_alloc, std::length_error) is no internal failure: it is raised as
// MemoryError wherever it happens.
// - Inside a method body, catch_panics turns it into PyInternalPanicError
//   "internal panic: {text}" (text: what() of a std::exception, a thrown string, or a fixed
//   fallback sentence), writes a report to standard error and keeps it as the thread's last report.
// - Outside a body (argument conversion, result conversion, thread checks, the frame itself), the
//   entry point raises the frame's own panic exception, a class derived directly from
//   BaseException so that `except Exception` does not swallow it.
// Neither ever takes the interpreter down.
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "python/frame/py_err.hpp"

namespace qm::py {

// The text an internal failure carries, or `fallback` when it carries none.
std::string failure_text(std::exception_ptr failure, std::string_view fallback);

// The frame's own panic exception class ("qm_frame.PanicException", base BaseException).
PyObject* panic_exception_type();
// Whether `exception` is an instance of the panic exception class.
bool is_panic_exception(PyObject* exception);
// Sets the panic exception for `failure` as the current Python exception. Never throws.
void raise_panic_exception(std::exception_ptr failure) noexcept;

// The exception an internal failure inside a body is raised as, made from its text. The module's
// exception catalogue installs its own (PyInternalPanicError "internal panic: {}"); until one is
// installed it is RuntimeError "internal panic: {}".
using PanicError = PyErr (*)(std::string_view text);
void set_panic_error(PanicError make) noexcept;

// The borrow error (RuntimeError "Already borrowed") for the exception being handled when it is a
// lock conflict that Python code run by a poll caused (a signal handler, a __del__ it triggers,
// or another thread while it runs; support/internal_failure.hpp); nothing for any other. Such a
// conflict is no internal failure: nothing is reported. Call from a catch block only.
std::optional<PyErr> borrow_error_of_current_exception();

// Turns the internal failure being handled into the panic error and records its report (a lock
// conflict of a poll's code into the borrow error, without a report). `where` names the method.
// Call from a catch block only.
PyErr panic_from_current_exception(std::string_view where);

// The report of the last internal failure caught by catch_panics on this thread (empty if none).
const std::string& last_panic_report();

// Runs a method body. A PyErr that the body throws is its error result; any other exception is
// an internal failure, which becomes PyInternalPanicError. F returns a PyResult<...>.
template <class F>
auto catch_panics(std::string_view where, F&& body) -> std::invoke_result_t<F> {
    try {
        return body();
    } catch (PyErr& error) {
        return raise(std::move(error));
    } catch (const std::bad_alloc& failure) {
        return raise(no_memory(failure));
    } catch (const std::length_error&) {
        return raise(no_memory());
    } catch (...) {
        return raise(panic_from_current_exception(where));
    }
}

}  // namespace qm::py
