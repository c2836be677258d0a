#pragma once
// The "max-bias" analysis: MaxBias { val = max(0.0, |c| over every term coefficient c of the
// objective) }, linear, quadratic then higher-order terms; the offset and the constraints do not
// count. The maximum is fmax, which keeps the non-NaN operand, so the value is never NaN.
#include "transform/pass.hpp"

namespace qm::transform {

class MaxBiasAnalysis final : public AnalysisPass {
public:
    static constexpr std::string_view kName = "max-bias";

    std::string debug_text() const override { return "MaxBiasAnalysis"; }
    std::string name() const override { return std::string(kName); }
    std::vector<std::string> requirements() const override { return {}; }
    std::unique_ptr<AnalysisPass> clone() const override {
        return std::make_unique<MaxBiasAnalysis>(*this);
    }
    PassResult<std::optional<AnalysisValue>> run(const Model& model,
                                                 const AnalysisCache& cache) const override;
};

}  // namespace qm::transform
