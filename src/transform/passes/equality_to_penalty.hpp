#pragma once
// The "equality-constraints-to-quadratic-penalty" transformation: every constraint lhs == rhs
// leaves the collection and comes back in the objective as the penalty f * (lhs - rhs)^2.
//
// Forward: f = (b, or 1.0 when b == 0.0) * penalty_scaling, with b the value cached by "max-bias"
// (NaN stays NaN; the scaling is taken as it is: 0, negative and NaN included; the model's sense
// is not looked at). For each row in collection order, d = the left side with its offset
// decreased by rhs (the offset is 0.0 for a row as built, but may not be after a substitution),
// squared by the core's product rules, scaled by f and added to the objective. The collection is
// then emptied in one go. DidTransform with no value; DidNothing for a model without constraints.
// Before anything changes, the rows are checked in collection order, each for its comparator and
// then for values that would make its penalty inf or NaN: a coefficient of any degree or the
// offset of the left side (in the term walk), then the right-hand side; the first one that is not
// finite refuses the row. The factor is not checked.
// Backward: the identity (no variable is added or removed, only the feasible set is relaxed).
#include "transform/pass.hpp"
#include "transform/passes/max_bias.hpp"

namespace qm::transform {

class EqualityConstraintsToQuadraticPenalty final : public TransformationPass {
public:
    static constexpr std::string_view kName = "equality-constraints-to-quadratic-penalty";

    explicit EqualityConstraintsToQuadraticPenalty(double penalty_scaling)
        : penalty_scaling_(penalty_scaling) {}
    double penalty_scaling() const noexcept { return penalty_scaling_; }

    // "EqualityConstraintsToQuadraticPenalty { penalty_scaling: 2.0 }".
    std::string debug_text() const override;
    std::string name() const override { return std::string(kName); }
    std::vector<std::string> requirements() const override {
        return {std::string(MaxBiasAnalysis::kName)};
    }
    std::unique_ptr<TransformationPass> clone() const override {
        return std::make_unique<EqualityConstraintsToQuadraticPenalty>(*this);
    }
    std::vector<std::string> invalidates() const override { return {"specs"}; }
    // Fails with Internal (the model is dropped) without a MaxBias under "max-bias" (checked
    // first, also for a model without constraints) and when a row is not ==; with the pass's
    // error naming the row when its right-hand side, a coefficient or its offset is not finite
    // ("cannot turn constraint 'c' into a penalty: its offset inf is not finite.").
    PassResult<TransformationOutcome> run(Model model, const AnalysisCache& cache) const override;
    PassResult<Solution> backwards(Solution solution, const AnalysisCache& cache) const override;

private:
    double penalty_scaling_;
};

}  // namespace qm::transform
