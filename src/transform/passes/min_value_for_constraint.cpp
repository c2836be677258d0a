/*
 * Adds the negative term coefficients of each constraint's left side into a map keyed by
 * constraint key. The sum starts at -0.0, so a row with no negative term stores -0.0; a NaN fails
 * c < 0.0 and is skipped.
 */
#include "transform/passes/min_value_for_constraint.hpp"

#include "core/expression/term_walk.hpp"

namespace qm::transform {

PassResult<std::optional<AnalysisValue>> MinValueForConstraintAnalysis::run(
    const Model& model, const AnalysisCache&) const {
    MinConstraintValues values;
    for (const auto& [key, row] : model.constraints()) {
        double sum = -0.0;
        row.lhs().for_each_term([&](std::span<const uint32_t>, double c) {
            if (c < 0.0) sum += c;
        });
        values.vals.insert_or_assign(key, sum);
    }
    return AnalysisValue(std::move(values));
}

}  // namespace qm::transform
