/*
 * Declares an analysis that needs no other analysis and takes its value from the model alone.
 * Transformations that change the model, such as le-to-eq and integer-to-binary, name "specs" in
 * invalidates().
 */
#pragma once
// The "specs" analysis: the model's full specification (Model::get_specs) as a ModelSpecs value.
#include "transform/pass.hpp"

namespace qm::transform {

class SpecsAnalysis final : public AnalysisPass {
public:
    static constexpr std::string_view kName = "specs";

    std::string debug_text() const override { return "SpecsAnalysis"; }
    std::string name() const override { return std::string(kName); }
    std::vector<std::string> requirements() const override { return {}; }
    std::unique_ptr<AnalysisPass> clone() const override {
        return std::make_unique<SpecsAnalysis>(*this);
    }
    PassResult<std::optional<AnalysisValue>> run(const Model& model,
                                                 const AnalysisCache& cache) const override;
};

}  // namespace qm::transform
