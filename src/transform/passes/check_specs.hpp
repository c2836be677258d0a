#pragma once
// The "check-specs" analysis: yields nothing when the model's specification satisfies the required
// one (ModelSpecs::satisfies, the model's specification as subject), and fails with AnalysisPass
// (kind 28) "model specs do not match the requirements." otherwise.
#include "transform/pass.hpp"

namespace qm::transform {

class CheckModelSpecsAnalysis final : public AnalysisPass {
public:
    static constexpr std::string_view kName = "check-specs";

    explicit CheckModelSpecsAnalysis(ModelSpecs specs) : specs_(std::move(specs)) {}
    const ModelSpecs& specs() const noexcept { return specs_; }

    // "CheckModelSpecsAnalysis { specs: Specs { ... } }".
    std::string debug_text() const override;
    std::string name() const override { return std::string(kName); }
    std::vector<std::string> requirements() const override { return {}; }
    std::unique_ptr<AnalysisPass> clone() const override {
        return std::make_unique<CheckModelSpecsAnalysis>(*this);
    }
    PassResult<std::optional<AnalysisValue>> run(const Model& model,
                                                 const AnalysisCache& cache) const override;

private:
    ModelSpecs specs_;
};

}  // namespace qm::transform
