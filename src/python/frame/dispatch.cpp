/*
 * Runs every C-level entry of a member through one path: each dispatcher wraps its work in guard,
 * so no C++ exception reaches the interpreter and each failure leaves an exception set with the
 * slot's error value returned. A typical call sorts the arguments into parameter order, borrows
 * the receiver through a Held, runs the entry's invoker and reads the failure stage left in the
 * Frame. The Held's destructor releases the borrow only when the enclosing scope ends, after the
 * invoker and its result conversion have finished. Setters borrow late: the Held lives in
 * call_setter, and the invoker reaches it through Frame::held via take_late. Operators pass
 * OnArgumentError::Decline, so a failed borrow or operand conversion answers NotImplemented
 * instead of raising.
 */
#include "python/frame/dispatch.hpp"

#include <new>
#include <stdexcept>

#include "python/frame/panic.hpp"
#include "support/internal_failure.hpp"

namespace qm::py::detail {

namespace {

// Sets `error` as the interpreter's exception; returns null.
[[gnu::noinline]] PyObject* raised(PyErr&& error) noexcept {
    // restore can itself throw; such an exception is turned into the frame's panic exception so
    // that this function stays noexcept.
    try {
        std::move(error).restore();
    } catch (...) {
        raise_panic_exception(std::current_exception());
    }
    return nullptr;
}

// A new reference, because every slot that returns it hands ownership to the interpreter.
PyObject* not_implemented() { return Py_NewRef(Py_NotImplemented); }

// Runs a dispatcher's work; whatever escapes it is raised (a PyErr as itself, anything else as
// the frame's panic exception). `failed` is the C-level error value.
template <class R, class F>
R guard(R failed, F&& work) noexcept {
    // Each handler below only sets the exception; `failed` is then returned from after the try
    // block.
    try {
        return work();
    } catch (PyErr& error) {
        raised(std::move(error));
    } catch (const std::bad_alloc& failure) {
        raised(no_memory(failure));
    } catch (const std::length_error&) {  // a size beyond what can be allocated
        raised(no_memory());
    } catch (...) {
        // An exception that maps to a borrow error is raised as that error; any other unknown
        // exception becomes a panic.
        if (std::optional<PyErr> borrow = borrow_error_of_current_exception())
            raised(std::move(*borrow));
        else
            raise_panic_exception(std::current_exception());
    }
    return failed;
}

// The receiver borrow of one call, released when the call ends.
class Held {
public:
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    // object_ stays null when take failed or the receiver kind needs no borrow, so nothing is
    // released then.
    ~Held() {
        if (!object_) return;
        if (exclusive_)
            release_exclusive(object_);
        else
            release_shared(object_);
    }

    // Checks the receiver's type and borrows it as the entry asks; fills the frame's receiver.
    // The common case (an instance of exactly the class, not thread-bound, free to borrow) is
    // decided here; anything else goes the full way, which also makes the errors.
    [[gnu::always_inline]] bool take(const Entry& e, PyObject* self, Frame& f, PyErr* error) {
        // self is set for every kind of receiver, so take_late and InPlace can use it later.
        f.self = self;
        switch (e.take) {
            case Take::None:
                return true;
            case Take::Class:
                f.receiver = self;
                return true;
            case Take::Shared:
            case Take::Exclusive:
                break;
        }
        const ClassSpec& spec = *e.cls;
        const bool exclusive = e.take == Take::Exclusive;
        InstanceHeader* header = header_of(self);
        // The borrow counter holds 0 when the object is free, n > 0 for n shared borrows and -1
        // for an exclusive one. For example, with state 2 a shared take stores 3, while an
        // exclusive take needs exactly 0.
        if (Py_TYPE(self) == spec.cell.type && !spec.thread_bound && header->live) [[likely]] {
            const std::intptr_t state = header->borrow.load(std::memory_order_relaxed);
            if (exclusive ? state == 0 : state >= 0) [[likely]] {
                header->borrow.store(exclusive ? -1 : state + 1, std::memory_order_relaxed);
                hold(self, exclusive, spec, f);
                return true;
            }
        }
        // Subclass instances, thread-bound classes, objects that are not live and conflicting
        // borrows all take this path, which also builds the error.
        return take_checked(spec, exclusive, self, f, error);
    }

private:
    void hold(PyObject* self, bool exclusive, const ClassSpec& spec, Frame& f) {
        object_ = self;
        exclusive_ = exclusive;
        // The receiver handed to the body is the native value stored value_offset bytes into the
        // object.
        f.receiver = reinterpret_cast<char*>(self) + spec.value_offset;
    }

    [[gnu::noinline]] bool take_checked(const ClassSpec& spec, bool exclusive, PyObject* self,
                                        Frame& f, PyErr* error) {
        PyResult<void> taken =
            is_instance(self, spec)
                ? (exclusive ? acquire_exclusive(self, spec) : acquire_shared(self, spec))
                : PyResult<void>(raise(cast_error(self, spec.name)));
        if (!taken) {
            // Operators pass a null `error`; the failure is then dropped, and the caller answers
            // NotImplemented.
            if (error) *error = std::move(taken).error();
            return false;
        }
        hold(self, exclusive, spec, f);
        return true;
    }

    PyObject* object_ = nullptr;
    bool exclusive_ = false;
};

// Name raises an argument error with the parameter's name; Decline answers NotImplemented instead.
enum class OnArgumentError : bool { Name, Decline };

// Runs the invoker: its result (a new reference; null without an exception when the result is
// no object), or null with the exception set. A failure is sorted by the stage it happened in.
[[gnu::always_inline]] inline PyObject* run(const Entry& e, Frame& f,
                                            OnArgumentError on_argument_error) {
    try {
        PyObject* result = e.invoke(f);
        // A null result with no error in the frame is a normal outcome, such as the end of an
        // iteration or an integer left in Frame::number.
        if (!f.error) [[likely]]
            return result;
        if (f.stage == Stage::Arguments) {
            if (on_argument_error == OnArgumentError::Decline) return not_implemented();
            // f.arg is the index of the parameter whose conversion failed, so the message names
            // that parameter.
            return raised(argument_error(e.sig->params[f.arg].name, std::move(*f.error)));
        }
        return raised(std::move(*f.error));
    } catch (PyErr& error) {
        return raised(std::move(error));
    } catch (const std::bad_alloc& failure) {  // at any stage: no internal failure
        return raised(no_memory(failure));
    } catch (const std::length_error&) {
        return raised(no_memory());
    } catch (...) {
        // Rethrown to guard, which raises it as a borrow error or as the frame's panic exception.
        if (f.stage != Stage::Body) throw;  // outside the body: the frame's panic exception
        return raised(panic_from_current_exception(e.sig->name));
    }
}

// An operator with its receiver `self`: NotImplemented when the receiver cannot be borrowed or
// the operand does not convert.
[[gnu::always_inline]] inline PyObject* try_operator(const Entry& e, PyObject* self,
                                                     PyObject* other, PyObject* modulo) {
    Frame f;
    Held held;
    // With no error pointer, a receiver that cannot be borrowed yields NotImplemented and no
    // exception is set.
    if (!held.take(e, self, f, nullptr)) return not_implemented();
    // modulo is null for a binary operator, so the second argument slot is then absent.
    PyObject* args[] = {other, modulo};
    f.args = args;
    return run(e, f, OnArgumentError::Decline);
}

// A member with the receiver and named arguments.
PyObject* call_slot(const Entry& e, PyObject* self, PyObject* const* args, Frame& f) {
    Held held;
    // An empty placeholder that take fills only when it fails.
    PyErr error(nullptr, {});
    if (!held.take(e, self, f, &error)) return raised(std::move(error));
    f.args = args;
    return run(e, f, OnArgumentError::Name);
}

// The C-level result of a slot that returns an int: `ok` unless an exception is set.
int status(PyObject* result, int ok) {
    if (result) {
        Py_DECREF(result);
        return ok;
    }
    return PyErr_Occurred() ? -1 : ok;
}

}  // namespace

bool take_late(Frame& f) {
    // Setting the stage to Receiver makes run raise a borrow failure as itself, not as an error of
    // the named argument.
    f.stage = Stage::Receiver;
    PyErr error(nullptr, {});
    if (static_cast<Held*>(f.held)->take(*f.late, f.self, f, &error)) return true;
    return fail(f, std::move(error));
}

bool fail(Frame& f, PyErr&& error) {
    f.error.emplace(std::move(error));
    return false;
}

PyObject* fail_object(Frame& f, PyErr&& error) {
    f.error.emplace(std::move(error));
    return nullptr;
}

PyObject* object_or_fail(Frame& f, PyResult<Ref>&& result) {
    if (result) return result->release();
    f.error.emplace(std::move(result).error());
    return nullptr;
}

PyObject* call_method(const Entry& e, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) noexcept {
    return guard<PyObject*>(nullptr, [&] {
        const Signature& sig = *e.sig;
        PyObject* slots[Signature::kMaxParams + 1];
        Ref rest[2];
        // rest[0] and rest[1] are filled only when the signature has *args or **kwargs.
        if (auto sorted =
                sort_arguments(sig, args, nargs, kwnames, slots, sig.varargs ? &rest[0] : nullptr,
                               sig.varkw ? &rest[1] : nullptr);
            !sorted)
            return raised(std::move(sorted).error());
        Frame f;
        f.rest = rest;
        return call_slot(e, self, slots, f);
    });
}

PyObject* call_new(const Entry& e, PyTypeObject* subtype, PyObject* args,
                   PyObject* kwargs) noexcept {
    return guard<PyObject*>(nullptr, [&] {
        const Signature& sig = *e.sig;
        PyObject* slots[Signature::kMaxParams + 1];
        Ref rest[2];
        if (auto sorted = sort_arguments(sig, args, kwargs, slots, sig.varargs ? &rest[0] : nullptr,
                                         sig.varkw ? &rest[1] : nullptr);
            !sorted)
            return raised(std::move(sorted).error());
        Frame f;
        // __new__ has no instance to borrow; self carries the subtype so that Construct creates an
        // instance of it, which may be a Python subclass.
        f.receiver = subtype;
        f.self = reinterpret_cast<PyObject*>(subtype);
        f.args = slots;
        f.rest = rest;
        return run(e, f, OnArgumentError::Name);
    });
}

PyObject* call_unary(const Entry& e, PyObject* self) noexcept {
    return guard<PyObject*>(nullptr, [&] {
        Frame f;
        return call_slot(e, self, nullptr, f);
    });
}

long long call_integer(const Entry& e, PyObject* self) noexcept {
    return guard<long long>(-1, [&] {
        Frame f;
        PyObject* result = call_slot(e, self, nullptr, f);
        // The Integer finish returns null; the value travels in f.number instead.
        Py_XDECREF(result);
        // The exception state decides failure here, because a null result is the normal case.
        return PyErr_Occurred() ? -1LL : f.number;
    });
}

int call_setter(const Entry& e, PyObject* self, PyObject* value) noexcept {
    return guard<int>(-1, [&] {
        // A null value means deletion, which a setter does not support.
        if (!value) {
            raised(attribute_error("can't delete attribute"));
            return -1;
        }
        // The value is converted before the receiver is borrowed: the invoker takes it (take_late).
        Held held;
        Frame f;
        f.self = self;
        f.late = &e;
        f.held = &held;
        PyObject* args[] = {value};
        f.args = args;
        return status(run(e, f, OnArgumentError::Name), 0);
    });
}

PyObject* call_getitem(const Entry& e, PyObject* self, PyObject* key) noexcept {
    return guard<PyObject*>(nullptr, [&] {
        Frame f;
        PyObject* args[] = {key};
        return call_slot(e, self, args, f);
    });
}

int call_contains(const Entry& e, PyObject* self, PyObject* key) noexcept {
    return guard<int>(-1, [&] {
        Frame f;
        PyObject* args[] = {key};
        PyObject* result = call_slot(e, self, args, f);
        Py_XDECREF(result);
        // Integer<int> leaves 0 or 1 for a bool result.
        return PyErr_Occurred() ? -1 : static_cast<int>(f.number);
    });
}

int call_assign(const Entry* set, const Entry* del, PyObject* self, PyObject* key,
                PyObject* value) noexcept {
    return guard<int>(-1, [&] {
        // A null value means deletion, so the del entry serves `del obj[key]`.
        const Entry* e = value ? set : del;
        if (!e) {
            raised(not_implemented_error(value ? "can't set item" : "can't delete item"));
            return -1;
        }
        Frame f;
        PyObject* args[] = {key, value};
        return status(call_slot(*e, self, args, f), 0);
    });
}

PyObject* call_binary(const Entry* fwd, const Entry* refl, PyObject* lhs, PyObject* rhs,
                      PyObject* modulo) noexcept {
    return guard<PyObject*>(nullptr, [&] {
        // Each entry is tried only when its operand is an instance of the entry's class. In `2 +
        // x`, for example, the reflected entry runs with x as the receiver and 2 as the operand.
        if (fwd && is_instance(lhs, *fwd->cls)) {
            PyObject* result = try_operator(*fwd, lhs, rhs, modulo);
            if (result != Py_NotImplemented) return result;
            // The forward NotImplemented is a new reference and is dropped before the reflected
            // entry is tried.
            Py_DECREF(result);
        }
        if (refl && is_instance(rhs, *refl->cls)) return try_operator(*refl, rhs, lhs, modulo);
        return not_implemented();
    });
}

PyObject* call_inplace(const Entry& e, PyObject* self, PyObject* other, PyObject* modulo) noexcept {
    return guard<PyObject*>(nullptr, [&] { return try_operator(e, self, other, modulo); });
}

PyObject* call_richcompare(const Entry& e, PyObject* self, PyObject* other, int op) noexcept {
    return guard<PyObject*>(nullptr, [&] {
        // An op outside the six comparison codes becomes an internal failure, which guard raises
        // as the frame's panic exception.
        if (op < Py_LT || op > Py_GE) throw InternalFailure("invalid compareop");
        Frame f;
        Held held;
        if (!held.take(e, self, f, nullptr)) return not_implemented();
        PyObject* args[] = {other};
        f.args = args;
        // The op reaches the body's trailing int parameter through frame_value.
        f.number = op;
        return run(e, f, OnArgumentError::Name);
    });
}

PyObject* call_equality(const Entry& e, PyObject* self, PyObject* other, int op) noexcept {
    return guard<PyObject*>(nullptr, [&]() -> PyObject* {
        switch (op) {
            case Py_EQ:
                return try_operator(e, self, other, nullptr);
            case Py_NE: {
                // != runs Python's full == so that the other operand's reflected __eq__ and the
                // default identity fallback still apply, and then inverts its truth.
                Ref eq = Ref::steal(PyObject_RichCompare(self, other, Py_EQ));
                if (!eq) return raised(PyErr::fetch());
                int truth = PyObject_IsTrue(eq.get());
                if (truth < 0) return raised(PyErr::fetch());
                return Py_NewRef(truth ? Py_False : Py_True);
            }
            case Py_LT:
            case Py_LE:
            case Py_GT:
            case Py_GE:
                // Ordering comparisons are not served by an equality body.
                return not_implemented();
            default:
                throw InternalFailure("invalid compareop");
        }
    });
}

}  // namespace qm::py::detail
