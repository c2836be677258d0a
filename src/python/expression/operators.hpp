#pragma once
// Pieces shared by the operators of PyExpression and PyVariable.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "python/constraint/constraint.hpp"
#include "python/expression/expression.hpp"
#include "python/frame/entry.hpp"

namespace qm::py {

// The operator table of a class whose operands are `Operand`s (PyExpression, PyVariable): + and *
// serve both sides with one body, - has a reflected body of its own, ** takes the modulo, and the
// comparison builds constraints (compare_slot). The in-place forms are a table of their own.
template <auto Add, auto Sub, auto RSub, auto Mul, auto Neg, auto Pow, auto Compare>
constexpr std::array<Item, 6> arithmetic_slots() {
    return {binary_slot<Py_nb_add, Add, Add>(),
            binary_slot<Py_nb_subtract, Sub, RSub>(),
            binary_slot<Py_nb_multiply, Mul, Mul>(),
            neg_slot<Neg>(),
            power_slot<Pow>(),
            richcompare_slot<Compare>()};
}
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

// The negated copy of a content's expression, read under its read lock.
Expression negated_expression(const PyExprContent& content);

// The exponent checks of ** and **=: nothing (the operator declines) for a modulo other than None
// that is no signed 64-bit integer; PyQuarnModelError "the 'modulo' parameter is not supported."
// for any other modulo (before the exponent's sign is looked at); then to_non_negative.
std::optional<PyResult<std::uint64_t>> power_exponent(std::int64_t exponent, PyObject* modulo);

// The right side of ==, <=, >=: an operand and, for a (value, str) tuple, the constraint's name.
struct ComparisonRhs {
    OpsOther operand;
    std::optional<std::string> name;
};
// OtherOrTuple; nothing when `other` fits neither form.
std::optional<ComparisonRhs> comparison_rhs(PyObject* other);

// The comparison slot of expressions and variables: ==, <=, >= build a constraint with `build`
// (NotImplemented for an operand of no accepted form); != is the negated truth of the
// interpreter's full ==; < and > give NotImplemented.
using BuildConstraint = std::function<PyConstraint(const ComparisonRhs&, Comparator)>;
Ref compare_slot(PyObject* self, PyObject* other, int op, const BuildConstraint& build);

}  // namespace qm::py
