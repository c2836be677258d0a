/*
 * Computes the model's specification and compares it with the required one. Success stores no
 * cache value, and a failure of get_specs is passed on as it is.
 */
#include "transform/passes/check_specs.hpp"

#include "support/debug_form.hpp"

namespace qm::transform {

std::string CheckModelSpecsAnalysis::debug_text() const {
    std::string out;
    DebugRecord record(out, "CheckModelSpecsAnalysis");
    record.field("specs", qm::debug_text(specs_));
    record.finish();
    return out;
}

PassResult<std::optional<AnalysisValue>> CheckModelSpecsAnalysis::run(const Model& model,
                                                                      const AnalysisCache&) const {
    QM_TRY_ASSIGN(ModelSpecs actual, model.get_specs());
    // The model's specification is the subject of satisfies, and specs_ is the requirement it must
    // meet.
    if (!actual.satisfies(specs_))
        return std::unexpected(error("model specs do not match the requirements."));
    return std::nullopt;
}

}  // namespace qm::transform
