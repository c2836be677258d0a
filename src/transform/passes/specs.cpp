/*
 * Asks the model for its specification and stores it as the analysis value. A failure of
 * Model::get_specs is returned as the pass's error.
 */
#include "transform/passes/specs.hpp"

namespace qm::transform {

PassResult<std::optional<AnalysisValue>> SpecsAnalysis::run(const Model& model,
                                                            const AnalysisCache&) const {
    QM_TRY_ASSIGN(ModelSpecs specs, model.get_specs());
    return AnalysisValue(std::move(specs));
}

}  // namespace qm::transform
