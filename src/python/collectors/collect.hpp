#pragma once
// Shared pieces of method bodies: variable listings with the internal-failure rule.
#include <utility>
#include <vector>

#include "core/expression/expression.hpp"
#include "support/internal_failure.hpp"

namespace qm::py {

// The value of a variable listing. A variable that no longer exists in its environment is an
// internal failure of the listing (PyInternalPanicError inside a method body), whose text carries
// the error.
template <class T>
T expect_listing(Result<T> result) {
    if (!result) throw InternalFailure("variable listing failed: " + result.error().debug());
    return std::move(*result);
}

// Distinct variables (InvertedBinary left out) of an expression; an internal failure for a
// removed variable.
std::vector<VarRef> expression_variables(const Expression& expression);

}  // namespace qm::py
