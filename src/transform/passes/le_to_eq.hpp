#pragma once
// The "le-to-eq-constraints" transformation: every constraint `lhs <= rhs` stored under key k
// becomes `lhs - s == 0` with a new Integer slack s ("slack_{k}", or the core's fallback name)
// whose range is [lower_k, rhs]. The slack carries the value of the left side, and its upper
// bound carries the old inequality.
//
// Forward, for each <= row in collection order (== and >= rows stay as they are):
//   lower_k = min(m_k, L_k), where m_k is the value cached by "min-value-for-constraint" (the sum
//   of the row's negative coefficients) and L_k the minimum of the left side over the bounds of
//   its variables by interval arithmetic (offset included; a product term's minimum over the box
//   of its variables' ranges). L_k keeps the slack's range from cutting a feasible point where
//   m_k alone would (an Integer variable with a range beyond [0, 1], a Spin variable). A row is
//   refused with the pass's error (kind 27, naming the key) when an Integer slack cannot follow
//   its left side: a Real variable, a coefficient or offset that is not a whole number, an L_k
//   that is -inf or NaN, or a right-hand side that is not finite (inf, -inf, NaN). For a row of
//   binary variables with whole coefficients L_k = m_k. The right-hand side becomes 0.0 and the
//   comparator ==; key, name and position stay. The outcome's value is the list of slack names in
//   creation order (also when empty); the action is DidTransform when a slack was made, DidNothing
//   otherwise.
// Backward: the columns of the listed slacks are removed (missing ones ignored) and equal samples
// are merged (Solution::aggregate). Without the list in the cache the solution is unchanged.
#include "transform/pass.hpp"
#include "transform/passes/min_value_for_constraint.hpp"

namespace qm::transform {

class LeToEqConstraintsPass final : public TransformationPass {
public:
    static constexpr std::string_view kName = "le-to-eq-constraints";

    std::string debug_text() const override { return "LeToEqConstraintsPass"; }
    std::string name() const override { return std::string(kName); }
    std::vector<std::string> requirements() const override {
        return {std::string(MinValueForConstraintAnalysis::kName)};
    }
    std::unique_ptr<TransformationPass> clone() const override {
        return std::make_unique<LeToEqConstraintsPass>(*this);
    }
    std::vector<std::string> invalidates() const override {
        return {"specs", std::string(MinValueForConstraintAnalysis::kName)};
    }
    // Fails with Internal "required cache does not exist or is malformed." without a
    // MinConstraintValues under "min-value-for-constraint", with NoConstraintForKey for a <= row
    // the map lacks, with the refusals above, and with the core's error when the slack cannot be
    // made (a key that is no valid variable name, an rhs that is not a whole number).
    PassResult<TransformationOutcome> run(Model model, const AnalysisCache& cache) const override;
    PassResult<Solution> backwards(Solution solution, const AnalysisCache& cache) const override;
};

}  // namespace qm::transform
