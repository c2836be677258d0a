#pragma once
// The "min-value-for-constraint" analysis: for each constraint key k, the sum from -0.0 of the
// negative coefficients of the left side's terms (offset included as a term, NaN skipped), i.e.
// min lhs_k when every product of variables could independently be 0 or 1. Types and bounds of
// the variables are not looked at (le-to-eq adds its own interval bound).
#include "transform/pass.hpp"

namespace qm::transform {

class MinValueForConstraintAnalysis final : public AnalysisPass {
public:
    static constexpr std::string_view kName = "min-value-for-constraint";

    std::string debug_text() const override { return "MinValueForConstraintAnalysis"; }
    std::string name() const override { return std::string(kName); }
    std::vector<std::string> requirements() const override { return {}; }
    std::unique_ptr<AnalysisPass> clone() const override {
        return std::make_unique<MinValueForConstraintAnalysis>(*this);
    }
    PassResult<std::optional<AnalysisValue>> run(const Model& model,
                                                 const AnalysisCache& cache) const override;
};

}  // namespace qm::transform
