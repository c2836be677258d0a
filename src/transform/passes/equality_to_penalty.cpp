#include "transform/passes/equality_to_penalty.hpp"

#include <cmath>
#include <cstdint>
#include <format>
#include <optional>
#include <span>

#include "core/expression/term_walk.hpp"
#include "support/debug_form.hpp"
#include "support/number_text.hpp"

namespace qm::transform {
namespace {

// The pass's refusal of a row whose penalty would not be finite: the first coefficient or offset
// of its left side in the term walk that is not finite, else its right-hand side when that is not
// finite. (An infinite coefficient comes first: multiplied into a row as it is built, it also
// makes the offset and the right-hand side NaN.)
std::optional<ModelError> not_finite(const EqualityConstraintsToQuadraticPenalty& pass,
                                     std::string_view key, const Constraint& row) {
    auto refusal = [&](std::string_view what, double value) {
        return pass.error(
            std::format("cannot turn constraint '{}' into a penalty: its {} {} is not finite.", key,
                        what, default_text(value)));
    };
    std::optional<ModelError> failure;
    row.lhs().for_each_term([&](std::span<const uint32_t> indices, double c) {
        if (!failure && !std::isfinite(c))
            failure = refusal(indices.empty() ? "offset" : "coefficient", c);
    });
    if (!failure && !std::isfinite(row.rhs())) failure = refusal("right-hand side", row.rhs());
    return failure;
}

}  // namespace

std::string EqualityConstraintsToQuadraticPenalty::debug_text() const {
    std::string out;
    DebugRecord record(out, "EqualityConstraintsToQuadraticPenalty");
    append_debug_float(record.field("penalty_scaling"), penalty_scaling_);
    record.finish();
    return out;
}

PassResult<TransformationOutcome> EqualityConstraintsToQuadraticPenalty::run(
    Model model, const AnalysisCache& cache) const {
    const AnalysisValue* cached = cache.get(MaxBiasAnalysis::kName);
    const auto* bias = cached != nullptr ? std::get_if<MaxBias>(cached) : nullptr;
    if (bias == nullptr)
        return fail(ModelError::Internal(
            "expected cache entry 'max-bias' missing, requires 'MaxBiasAnalysis' to be executed "
            "first."));
    const double factor = (bias->val == 0.0 ? 1.0 : bias->val) * penalty_scaling_;

    ConstraintCollection& rows = model.constraints_mut();
    if (rows.empty()) return TransformationOutcome{std::move(model), ActionType::DidNothing, {}};
    for (const auto& [key, row] : rows) {
        if (row.comparator() != Comparator::Eq)
            return fail(ModelError::Internal(
                "cannot move inequality constraints to objective. Transform inequality "
                "constraints to equality constraints using the 'GeToLeConstraintsPass' and the "
                "'LeToEqConstraintsPass' first."));
        if (auto refused = not_finite(*this, key, row)) return fail(std::move(*refused));
    }

    Expression& objective = model.objective_mut();
    for (const auto& [key, row] : rows) {
        Expression d = row.lhs();
        d.sub_constant(row.rhs());
        QM_TRY(d.pow_assign(2));
        d.mul_assign_scalar(factor);
        QM_TRY(objective.add_assign_owned(std::move(d)));
    }
    rows = ConstraintCollection();
    return TransformationOutcome{std::move(model), ActionType::DidTransform, std::nullopt};
}

PassResult<Solution> EqualityConstraintsToQuadraticPenalty::backwards(Solution solution,
                                                                      const AnalysisCache&) const {
    return solution;
}

}  // namespace qm::transform
