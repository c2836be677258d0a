#pragma once
// The call dispatcher: the one road every Python-visible member runs along.
//
//   C-level entry (a two-line thunk per member, entry.hpp)
//     -> dispatcher (this file, no templates): sorts the arguments by position and keyword,
//        checks and borrows the receiver (shared for `const T&`, exclusive for `T&`), runs the
//        member's invoker, releases the borrow, and turns the outcome into a result or a set
//        exception;
//     -> invoker (the only part generated per member): converts each argument, calls the body,
//        converts its result.
//
// What a failure means depends on the stage the invoker reached (Frame::stage):
//   - arguments: a conversion error of a named argument is raised as "argument '{name}':
//     {message}" (TypeError only; operators answer NotImplemented instead);
//   - body: an error the body returns or throws (PyErr) is raised as it is; a failed allocation
//     (std::bad_alloc, or std::length_error for a size beyond what can be allocated) is
//     MemoryError, at every stage; any other exception is an internal failure, raised as
//     PyInternalPanicError "internal panic: {}";
//   - result, and everything else outside the body: an error is raised as it is, any other
//     exception becomes the frame's panic exception (BaseException).
#include <cstdint>
#include <optional>

#include "python/frame/class.hpp"
#include "python/frame/signature.hpp"

namespace qm::py {

namespace detail {

// How a member takes its receiver.
enum class Take : std::uint8_t { None, Shared, Exclusive, Class };
// Receiver: a setter's receiver, borrowed after its value was converted.
enum class Stage : std::uint8_t { Arguments, Receiver, Body, Result };

struct Entry;

// One call, as the dispatcher hands it to the invoker.
struct Frame {
    void* receiver = nullptr;         // the receiver's value (T*) or class (PyTypeObject*)
    PyObject* self = nullptr;         // the receiver object; the subtype for __new__
    PyObject* const* args = nullptr;  // the Python arguments in parameter order (null: absent)
    Ref* rest = nullptr;              // [*args tuple, **kwargs dict]
    long long number = 0;             // comparison operator in, integer result out
    Stage stage = Stage::Arguments;
    std::uint8_t arg = 0;         // the argument being converted
    const Entry* late = nullptr;  // setters: the entry whose receiver take_late borrows
    void* held = nullptr;         // setters: where that borrow is kept
    std::optional<PyErr> error;   // the invoker's failure
};

// Runs one call: returns a new reference, or null (with `error` set when it failed).
using Invoker = PyObject* (*)(Frame&);

// Failure helpers of the invokers (not inlined): they leave the error in the frame.
bool fail(Frame& f, PyErr&& error);              // returns false
PyObject* fail_object(Frame& f, PyErr&& error);  // returns null
PyObject* object_or_fail(Frame& f, PyResult<Ref>&& result);

// The static description of one member.
struct Entry {
    Invoker invoke;
    const Signature* sig;  // the name (reports) and parameter names (sorting, errors)
    const ClassSpec* cls;  // the receiver's class (null: no instance receiver)
    Take take;
};

// Borrows a setter's receiver once its value is converted (the borrow ends with the call);
// false with the error in the frame when it cannot.
bool take_late(Frame& f);

// Dispatchers, one per kind of C-level entry. None throws.
PyObject* call_method(const Entry& e, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) noexcept;
PyObject* call_new(const Entry& e, PyTypeObject* subtype, PyObject* args,
                   PyObject* kwargs) noexcept;
// A member with the receiver only (getters, __repr__, __next__, ...) or nothing (class
// attributes: self null). A null result without an exception ends an iteration.
PyObject* call_unary(const Entry& e, PyObject* self) noexcept;
// An integer slot (__hash__, __len__, __bool__): the invoker leaves the value in Frame::number.
long long call_integer(const Entry& e, PyObject* self) noexcept;
int call_setter(const Entry& e, PyObject* self, PyObject* value) noexcept;
PyObject* call_getitem(const Entry& e, PyObject* self, PyObject* key) noexcept;
int call_contains(const Entry& e, PyObject* self, PyObject* key) noexcept;
int call_assign(const Entry* set, const Entry* del, PyObject* self, PyObject* key,
                PyObject* value) noexcept;
// Operators: `fwd` serves the receiver on the left, `refl` on the right (either may be null);
// `modulo` is null for a binary operator. A receiver that cannot be borrowed or an operand that
// does not convert gives NotImplemented.
PyObject* call_binary(const Entry* fwd, const Entry* refl, PyObject* lhs, PyObject* rhs,
                      PyObject* modulo) noexcept;
PyObject* call_inplace(const Entry& e, PyObject* self, PyObject* other, PyObject* modulo) noexcept;
PyObject* call_richcompare(const Entry& e, PyObject* self, PyObject* other, int op) noexcept;
PyObject* call_equality(const Entry& e, PyObject* self, PyObject* other, int op) noexcept;

}  // namespace detail

}  // namespace qm::py
