#include "transform/passes/equality_to_penalty.hpp"

#include "support/debug_form.hpp"

namespace qm::transform {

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
    for (const auto& [key, row] : rows)
        if (row.comparator() != Comparator::Eq)
            return fail(ModelError::Internal(
                "cannot move inequality constraints to objective. Transform inequality "
                "constraints to equality constraints using the 'GeToLeConstraintsPass' and the "
                "'LeToEqConstraintsPass' first."));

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
