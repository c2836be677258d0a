/*
 * run negates the objective and sets the target sense. backwards negates any stored objective
 * values and flips the solution's sense. No analysis value passes between the two.
 */
#include "transform/passes/change_sense.hpp"

#include "support/debug_form.hpp"

namespace qm::transform {

std::string ChangeSensePass::debug_text() const {
    std::string out;
    DebugRecord record(out, "ChangeSensePass");
    record.field("sense", qm::debug_text(sense_));
    record.finish();
    return out;
}

PassResult<TransformationOutcome> ChangeSensePass::run(Model model, const AnalysisCache&) const {
    if (model.sense() == sense_)
        return TransformationOutcome{std::move(model), ActionType::DidNothing, std::nullopt};
    // For example, min 3x + 1 becomes max -3x - 1, which has the same optimal point.
    model.objective_mut().mul_assign_scalar(-1.0);
    model.set_sense(sense_);
    return TransformationOutcome{std::move(model), ActionType::DidTransform, std::nullopt};
}

PassResult<Solution> ChangeSensePass::backwards(Solution solution, const AnalysisCache&) const {
    if (std::optional<std::vector<double>> values = solution.obj_values()) {
        for (double& v : *values) v = -v;
        // A failure to store the negated values is passed on, and the sense is then left
        // unflipped.
        QM_TRY(solution.set_obj_values(std::move(values)));
    }
    // The sense is flipped rather than set from sense_, which reverses a transforming run.
    solution.set_sense(solution.sense() == Sense::Minimize ? Sense::Maximize : Sense::Minimize);
    return solution;
}

}  // namespace qm::transform
