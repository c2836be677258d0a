// The comparisons of expressions and variables: ==, <=, >= build constraints, so they live with
// the constraint and are composed into PyExpression and PyVariable by the catalogue.
#include <Python.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "python/arguments/args.hpp"
#include "python/constraint/constraint.hpp"
#include "python/errors/exceptions.hpp"
#include "python/expression/expression.hpp"
#include "python/frame/frame.hpp"
#include "support/internal_failure.hpp"

namespace qm::py {

namespace {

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
Ref compare_slot(PyObject* self, PyObject* other, int op, const BuildConstraint& build) {
    Comparator cmp;
    switch (op) {
        case Py_EQ:
            cmp = Comparator::Eq;
            break;
        case Py_LE:
            cmp = Comparator::Le;
            break;
        case Py_GE:
            cmp = Comparator::Ge;
            break;
        case Py_NE: {
            Ref eq = Ref::steal(PyObject_RichCompare(self, other, Py_EQ));
            if (!eq) throw PyErr::fetch();
            int truth = PyObject_IsTrue(eq.get());
            if (truth < 0) throw PyErr::fetch();
            return Ref::borrow(truth ? Py_False : Py_True);
        }
        case Py_LT:
        case Py_GT:
            return Ref::not_implemented();
        default:
            throw InternalFailure("invalid compareop");
    }
    auto rhs = comparison_rhs(other);
    if (!rhs) return Ref::not_implemented();
    return unwrap(new_instance(build(*rhs, cmp)));
}

std::optional<ComparisonRhs> comparison_rhs(PyObject* other) {
    if (!PyTuple_Check(other)) {
        auto operand = FromPy<Operand>::convert(other);
        if (!operand) return std::nullopt;
        return ComparisonRhs{std::move(operand->value), std::nullopt};
    }
    auto value = OtherOrTuple::extract(other);
    if (!value) return std::nullopt;
    if (auto* plain_value = value->get_if<"Other">())
        return ComparisonRhs{std::move(*plain_value), std::nullopt};
    auto& named = value->get<"Tuple">();
    return ComparisonRhs{std::move(named.value), std::move(named.name)};
}

Ref compare_expression(const PyExpression& self, PyObject* other, int op) {
    return compare_slot(object_of(self), other, op, [&](const ComparisonRhs& rhs, Comparator cmp) {
        return build_constraint(OpsOther(std::in_place_index<OpsOther::index_of<"Expr">>, self),
                                rhs.operand, rhs.name, cmp);
    });
}

Ref compare_variable(const PyVariable& self, PyObject* other, int op) {
    return compare_slot(object_of(self), other, op, [&](const ComparisonRhs& rhs, Comparator cmp) {
        if (cmp == Comparator::Eq && rhs.operand.is<"Var">())
            throw model_error("cannot use '__eq__' on two PyVariables directly. Use '.is_equal'");
        return build_constraint(OpsOther(std::in_place_index<OpsOther::index_of<"Var">>, self),
                                rhs.operand, rhs.name, cmp);
    });
}

constexpr Item expression_items[] = {richcompare_slot<&compare_expression>()};
constexpr Item variable_items[] = {richcompare_slot<&compare_variable>()};

}  // namespace

constinit const Block expression_comparison_block{expression_items};
constinit const Block variable_comparison_block{variable_items};

}  // namespace qm::py
