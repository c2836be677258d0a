#pragma once
// Pieces shared by the operators of PyExpression and PyVariable.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "python/constraint/constraint.hpp"
#include "python/expression/expression.hpp"

namespace qm::py {

// The value of a Python result, or throws its exception (inside a method body: raises it).
template <class T>
T unwrap_py(PyResult<T> result) {
    if (!result) throw std::move(result).error();
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// A Python list of the converted items (bodies return it as a Ref).
template <class T>
Ref list_of(std::vector<T> items) {
    return unwrap_py(into_py(std::move(items)));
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
