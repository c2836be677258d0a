#pragma once
// Pieces shared by the operators of PyExpression and PyVariable.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "python/expression/expression.hpp"
#include "python/frame/entry.hpp"

namespace qm::py {

// The operator table of a class whose operands are `Operand`s (PyExpression, PyVariable): + and *
// serve both sides with one body, - has a reflected body of its own, ** takes the modulo. The
// in-place forms are a table of their own; the comparisons, which build constraints, come from
// the constraint area (constraint/comparisons.cpp).
template <auto Add, auto Sub, auto RSub, auto Mul, auto Neg, auto Pow>
constexpr std::array<Item, 5> arithmetic_slots() {
    return {binary_slot<Py_nb_add, Add, Add>(), binary_slot<Py_nb_subtract, Sub, RSub>(),
            binary_slot<Py_nb_multiply, Mul, Mul>(), neg_slot<Neg>(), power_slot<Pow>()};
}
// The position of the multiplication slot in the table of arithmetic_slots.
inline constexpr std::size_t kMultiplySlot = 2;
template <auto IAdd, auto ISub, auto IMul, auto IPow>
constexpr std::array<Item, 4> in_place_arithmetic_slots() {
    return {inplace_slot<Py_nb_inplace_add, IAdd>(), inplace_slot<Py_nb_inplace_subtract, ISub>(),
            inplace_slot<Py_nb_inplace_multiply, IMul>(), inplace_power_slot<IPow>()};
}

// A Python list of the converted items (bodies return it as a Ref).
template <class T>
Ref list_of(std::vector<T> items) {
    return unwrap(into_py(std::move(items)));
}

// Whether `o` is an exact float or one-word int, which converts with no failure possible (the
// operand conversion gives the same); its value is then written to `value`. For the fast paths
// of `*`.
inline bool plain_number(PyObject* o, double& value) {
    if (PyFloat_CheckExact(o)) {
        value = PyFloat_AS_DOUBLE(o);
        return true;
    }
    if (PyLong_CheckExact(o) && PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(o))) {
        value =
            static_cast<double>(PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(o)));
        return true;
    }
    return false;
}

// A multiplication slot with a quick path: `Quick(a, b)` gives the product of the operands it
// handles as a new object, built without the call frame; null for any other operands and on any
// failure but a PyErr it throws (an interruption, no memory for the object), which is raised.
// Everything else goes to `General` (the frame's slot of the class's bodies), which gives the same
// value and raises the errors.
template <auto Quick, binaryfunc General>
PyObject* quick_product_slot(PyObject* a, PyObject* b) noexcept {
    try {
        if (PyObject* r = Quick(a, b)) return r;
    } catch (PyErr& error) {  // an interruption while building, no memory: raised as the body
        std::move(error).restore();
        return nullptr;
    } catch (...) {  // the general way meets the same failure and reports it
    }
    return General(a, b);
}

// The operator table of arithmetic_slots with its multiplication slot given the quick path.
template <auto Quick, binaryfunc General>
constexpr std::array<Item, 5> with_quick_product(std::array<Item, 5> items) {
    items[kMultiplySlot].fn = Item::Fn(&quick_product_slot<Quick, General>);
    return items;
}

// The pending term of Expression(env) (offset 0.0) after accumulate_product(p), held by
// `holder`; nothing for a higher-order product.
std::optional<PendingTerm> pending_product(Ref holder, const ArcEnv& env, const TermProduct& p);
// Products of pending terms, each the value the core's operation gives, or nothing where it
// fails or gives what a pending term cannot hold:
//   e * c and c * e (Expression::mul_scalar);
std::optional<PendingTerm> pending_times_number(const PendingTerm& e, double c);
//   e * x (Expression::mul_var).
std::optional<PendingTerm> pending_times_variable(const PendingTerm& e, const VarRef& x);

// The negated copy of a content's expression, read under its read lock.
Expression negated_expression(const PyExprContent& content);

// The exponent checks of ** and **=: nothing (the operator declines) for a modulo other than None
// that is no signed 64-bit integer; PyQuarnModelError "the 'modulo' parameter is not supported."
// for any other modulo (before the exponent's sign is looked at); then to_non_negative.
std::optional<PyResult<std::uint64_t>> power_exponent(std::int64_t exponent, PyObject* modulo);

}  // namespace qm::py
