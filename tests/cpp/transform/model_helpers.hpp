/*
 * Helpers for building small test models. must unwraps a Result, Status or PassResult and reports
 * a non-fatal test failure with the error message. lin, product and add_row build expressions and
 * constraints using must.
 */
#pragma once
// Small models for the tests of the built-in passes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/expression/expression.hpp"
#include "core/model/model.hpp"
#include "transform/pass.hpp"

namespace qm::transform::testing {

template <class T>
T must(Result<T> r) {
    if (!r) ADD_FAILURE() << r.error().message();
    return std::move(*r);
}
inline void must(Status s) {
    if (!s) ADD_FAILURE() << s.error().message();
}
template <class T>
T must(PassResult<T> r) {
    // A PassResult error may carry a host exception instead of a ModelError; the failure message
    // is then empty.
    if (!r) ADD_FAILURE() << (r.error().model_error() ? r.error().model_error()->message() : "");
    return std::move(*r);
}

// offset + sum of c * v.
inline Expression lin(const Model& m, const std::vector<std::pair<VarRef, double>>& terms,
                      double offset = 0.0) {
    Expression e(m.environment(), offset);
    for (const auto& [v, c] : terms) e.linear_mut().add_term(v.index, c);
    return e;
}

// c * a * b.
inline Expression product(const VarRef& a, const VarRef& b, double c) {
    // Starts from a, multiplies by b, then scales by c; product(x, y, 3) gives 3xy.
    Expression e = must(Expression::from_var(a));
    must(e.mul_assign_var(b));
    e.mul_assign_scalar(c);
    return e;
}

inline void add_row(Model& m, Expression lhs, Comparator cmp, double rhs, std::string name) {
    // The same name is given both to the constraint and to the model's add_constraint.
    must(m.add_constraint(must(Constraint::make(std::move(lhs), cmp, rhs, name)), name));
}

}  // namespace qm::transform::testing
