/*
 * Rewrites each >= constraint in place as a <= row over the negated left side and leaves the other
 * rows untouched. No analysis value is produced, so backwards returns the solution as it is.
 */
#include "transform/passes/ge_to_le.hpp"

namespace qm::transform {

PassResult<TransformationOutcome> GeToLeConstraintsPass::run(Model model,
                                                             const AnalysisCache&) const {
    bool changed = false;
    ConstraintCollection& rows = model.constraints_mut();
    // Indexed access replaces each row at its own position, so keys and order stay unchanged.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Constraint& row = rows.constraint_at_mut(i);
        if (row.comparator() != Comparator::Ge) continue;
        // Only the left side is moved out. rhs, name and auto_name are still read from row below.
        // For example, x + 2y >= 3 becomes -x - 2y <= -3.
        Expression lhs = std::move(row.lhs_mut());
        lhs.mul_assign_scalar(-1.0);
        row = Constraint::from_parts(std::move(lhs), Comparator::Le, -row.rhs(), row.name(),
                                     row.auto_name());
        changed = true;
    }
    const ActionType action = changed ? ActionType::DidTransform : ActionType::DidNothing;
    return TransformationOutcome{std::move(model), action, std::nullopt};
}

PassResult<Solution> GeToLeConstraintsPass::backwards(Solution solution,
                                                      const AnalysisCache&) const {
    return solution;
}

}  // namespace qm::transform
