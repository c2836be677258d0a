#pragma once
// The "ge-to-le-constraints" transformation: every constraint `lhs >= rhs` becomes
// `-lhs <= -rhs`.
//
// Forward: for each >= row, the left side (offset and every coefficient) is multiplied by -1.0,
// the right-hand side's sign flips (0.0 becomes -0.0) and the comparator becomes <=. Names, keys,
// positions and auto-name flags stay; == and <= rows, the objective and the sense are untouched.
// DidTransform when a row changed, DidNothing otherwise.
// Backward: the identity (the variables are the same and the feasible sets coincide).
#include "transform/pass.hpp"

namespace qm::transform {

class GeToLeConstraintsPass final : public TransformationPass {
public:
    static constexpr std::string_view kName = "ge-to-le-constraints";

    std::string debug_text() const override { return "GeToLeConstraintsPass"; }
    std::string name() const override { return std::string(kName); }
    std::vector<std::string> requirements() const override { return {}; }
    std::unique_ptr<TransformationPass> clone() const override {
        return std::make_unique<GeToLeConstraintsPass>(*this);
    }
    std::vector<std::string> invalidates() const override { return {"specs"}; }
    PassResult<TransformationOutcome> run(Model model, const AnalysisCache& cache) const override;
    PassResult<Solution> backwards(Solution solution, const AnalysisCache& cache) const override;
};

}  // namespace qm::transform
