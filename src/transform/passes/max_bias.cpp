/*
 * Walks the objective's terms once, skips the variable-free offset, and keeps the largest absolute
 * coefficient, starting from 0.0, so an objective that has only an offset gives 0.
 */
#include "transform/passes/max_bias.hpp"

#include <cmath>

#include "core/expression/term_walk.hpp"

namespace qm::transform {

PassResult<std::optional<AnalysisValue>> MaxBiasAnalysis::run(const Model& model,
                                                              const AnalysisCache&) const {
    double largest = 0.0;
    model.objective().for_each_term([&](std::span<const uint32_t> indices, double c) {
        if (!indices.empty()) largest = std::fmax(largest, std::fabs(c));
    });
    return AnalysisValue(MaxBias{largest});
}

}  // namespace qm::transform
