#pragma once
// Helpers shared by the core test suites.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "core/expression/expression.hpp"
#include "error/model_error.hpp"

namespace qm::testing {

// The value of a result that must succeed; a failure is reported with the error's message.
template <class T>
T ok(Result<T> r) {
    if (!r) ADD_FAILURE() << r.error().message();
    return std::move(*r);
}
inline void ok(Status s) {
    if (!s) ADD_FAILURE() << s.error().message();
}

// The sum of coefficient * variable terms plus an offset, on `env`.
inline Expression linear_expr(const ArcEnv& env,
                              const std::vector<std::pair<VarRef, double>>& terms,
                              double offset = 0.0) {
    Expression e(env, offset);
    for (const auto& [v, c] : terms) e.linear_mut().add_term(v.index, c);
    return e;
}

}  // namespace qm::testing
