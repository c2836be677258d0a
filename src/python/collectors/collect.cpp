/*
 * Lists an expression's variables; a failed listing becomes an internal failure.
 */
#include "python/collectors/collect.hpp"

namespace qm::py {

std::vector<VarRef> expression_variables(const Expression& expression) {
    return expect_listing(expression.variables());
}

}  // namespace qm::py
