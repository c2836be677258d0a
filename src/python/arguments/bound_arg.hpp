#pragma once
// Number arguments and bound arguments.
//
// Numbers: every argument that stands for a float goes through CPython's float conversion
// (`extract_number`): an exact `float` is read directly; anything else through
// PyFloat_AsDouble, so `int`, `bool`, NumPy scalars and objects with `__float__` or `__index__`
// are accepted. A non-number fails with CPython's TypeError, an `int` too large for a float with
// its OverflowError. (FromPy<double> of the frame is the same conversion.)
//
// BoundArg: one side of a LazyBounds taken from a Python argument, tried in this order:
//   1. the PyUnbounded class object itself  -> unbounded
//   2. None                                 -> not given (later derived from the vtype)
//   3. a number (extract_number)            -> that value
//   4. an instance of PyUnbounded           -> unbounded
//   5. anything else: PyQuarnModelError "Expected float, None, or 'Unbounded'" (no argument
//      name: the frame prefixes TypeErrors only; the error of step 3 is dropped).
// Use it as a parameter type: `PyBounds make(BoundArg lower, BoundArg upper)`; an absent
// optional argument is "not given".
#include <optional>

#include "core/environment/types.hpp"
#include "python/errors/exceptions.hpp"
#include "python/frame/class.hpp"
#include "python/frame/convert.hpp"

namespace qm::py {

struct PyUnbounded;  // the unbounded marker class (bounds bindings)

// CPython's float conversion of an argument.
inline PyResult<double> extract_number(PyObject* object) { return to_double(object); }

struct BoundArg {
    std::optional<Bound> side;  // nullopt: not given

    static BoundArg not_given() { return {}; }
    static BoundArg unbounded() { return {Bound::unbounded()}; }
    static BoundArg value(double v) { return {Bound(v)}; }
    friend bool operator==(const BoundArg&, const BoundArg&) = default;
};

// PyQuarnModelError "Expected float, None, or 'Unbounded'".
PyErr bound_arg_error();

// Steps 1 to 5 above; `unbounded` is the marker class.
template <PyClass Unbounded>
PyResult<BoundArg> extract_bound_arg(PyObject* object) {
    PyTypeObject* cls = type_object<Unbounded>();
    if (object == reinterpret_cast<PyObject*>(cls)) return BoundArg::unbounded();
    if (object == Py_None) return BoundArg::not_given();
    if (auto v = extract_number(object)) return BoundArg::value(*v);
    if (PyObject_TypeCheck(object, cls) && SharedBorrow<Unbounded>::take(object))
        return BoundArg::unbounded();
    return raise(bound_arg_error());
}

// The LazyBounds of a lower and an upper argument.
inline LazyBounds lazy_bounds(const BoundArg& lower, const BoundArg& upper) {
    return LazyBounds{lower.side, upper.side};
}

template <>
struct FromPy<BoundArg> {
    // A template so that the marker class only has to be complete where an argument is read.
    template <class Unbounded = PyUnbounded>
    static PyResult<BoundArg> convert(PyObject* object) {
        return extract_bound_arg<Unbounded>(object);
    }
    static BoundArg absent() { return BoundArg::not_given(); }
};

}  // namespace qm::py
