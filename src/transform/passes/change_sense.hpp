#pragma once
// The "change-sense" transformation: brings the model to a target optimisation sense.
//
// Forward: when the model's sense differs from the target, the objective f becomes -f (offset
// and every coefficient) and the sense becomes the target (min f = -max -f); DidNothing when the
// sense already is the target. Constraints are untouched.
// Backward: every objective value v becomes -v and the solution's sense flips, whatever the
// target (the manager calls the step only after a run that transformed).
#include "transform/pass.hpp"

namespace qm::transform {

class ChangeSensePass final : public TransformationPass {
public:
    static constexpr std::string_view kName = "change-sense";

    explicit ChangeSensePass(Sense sense) noexcept : sense_(sense) {}
    Sense sense() const noexcept { return sense_; }

    // "ChangeSensePass { sense: Min }".
    std::string debug_text() const override;
    std::string name() const override { return std::string(kName); }
    std::vector<std::string> requirements() const override { return {}; }
    std::unique_ptr<TransformationPass> clone() const override {
        return std::make_unique<ChangeSensePass>(*this);
    }
    std::vector<std::string> invalidates() const override { return {"specs"}; }
    PassResult<TransformationOutcome> run(Model model, const AnalysisCache& cache) const override;
    PassResult<Solution> backwards(Solution solution, const AnalysisCache& cache) const override;

private:
    Sense sense_;
};

}  // namespace qm::transform
