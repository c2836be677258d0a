/*
 * Rewrites each <= row as an equality with a new Integer slack. run needs the minima that the
 * min-value-for-constraint analysis cached and checks each <= row with interval_minimum, which
 * bounds every term through product and times. It then creates the slack with bounds [smaller
 * minimum, rhs] and rebuilds the row in place. The slack names become the outcome's value, and
 * backwards reads that list from the cache under this pass's name to drop their columns.
 */
#include "transform/passes/le_to_eq.hpp"

#include <cmath>
#include <format>
#include <limits>
#include <optional>

#include "core/expression/term_walk.hpp"
#include "support/number_text.hpp"

namespace qm::transform {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool whole(double v) noexcept { return std::isfinite(v) && std::trunc(v) == v; }

// a * b where a factor 0 wins over an infinite one: the end of a range that reaches infinity is a
// limit, and 0 times any point of the range is 0.
double times(double a, double b) noexcept { return a == 0.0 || b == 0.0 ? 0.0 : a * b; }

// A closed range [lo, hi]; NaN ends when a bound is NaN.
struct Range {
    double lo;
    double hi;
};

Range product(Range a, Range b) noexcept {
    // The product of two ranges reaches its extremes at the corners, so the four end products
    // bound it: [-2, 3] times [1, 4] gives -2, -8, 3 and 12, hence [-8, 12].
    const double p[] = {times(a.lo, b.lo), times(a.lo, b.hi), times(a.hi, b.lo), times(a.hi, b.hi)};
    Range out{p[0], p[0]};
    for (double v : p) {
        // Only a NaN bound gives NaN here, because times turns 0 times infinity into 0.
        if (std::isnan(v)) return {kNaN, kNaN};
        out.lo = std::fmin(out.lo, v);
        out.hi = std::fmax(out.hi, v);
    }
    return out;
}

// The least value of the row's left side over the ranges of its variables, or the pass's refusal
// of the row (a Real variable, a coefficient or offset that is not whole, no finite minimum).
PassResult<double> interval_minimum(const LeToEqConstraintsPass& pass, const Model& model,
                                    std::string_view key, const Expression& lhs) {
    const std::string refusal = std::format("cannot give constraint '{}' an Integer slack: ", key);
    const auto env = model.environment().read();
    std::optional<PassError> failure;
    double sum = 0.0;
    lhs.for_each_term([&](std::span<const uint32_t> indices, double c) {
        // The walk cannot be stopped, so after the first refusal the remaining terms are skipped.
        if (failure) return;
        // [1, 1] is neutral for product, so the offset, which has no variables, keeps it and adds
        // c itself.
        Range range{1.0, 1.0};
        for (uint32_t index : indices) {
            auto entry = env->entry(index);
            if (!entry) {
                failure = std::move(entry).error();
                return;
            }
            const VariableEntry& var = **entry;
            if (var.vtype == Vtype::Real) {
                failure = pass.error(refusal + std::format("variable '{}' is Real.", var.name));
                return;
            }
            // A missing bound counts as infinite.
            range = product(range, {var.lower.value_or(-kInf), var.upper.value_or(kInf)});
        }
        if (!whole(c)) {
            failure = pass.error(refusal + std::format("{} {} is not a whole number.",
                                                       indices.empty() ? "offset" : "coefficient",
                                                       default_text(c)));
            return;
        }
        // A positive coefficient is smallest at the range's low end and a negative one at its high
        // end: c = -2 with x in [0, 5] adds -10.
        sum += times(c, c > 0.0 ? range.lo : range.hi);
    });
    if (failure) return std::unexpected(std::move(*failure));
    if (std::isnan(sum) || sum == -kInf)
        return std::unexpected(pass.error(refusal + "its left-hand side has no finite minimum."));
    return sum;
}

}  // namespace

PassResult<TransformationOutcome> LeToEqConstraintsPass::run(Model model,
                                                             const AnalysisCache& cache) const {
    const AnalysisValue* cached = cache.get(MinValueForConstraintAnalysis::kName);
    const auto* minimums = cached != nullptr ? std::get_if<MinConstraintValues>(cached) : nullptr;
    if (minimums == nullptr)
        return fail(ModelError::Internal("required cache does not exist or is malformed."));

    NameList slacks;
    ConstraintCollection& rows = model.constraints_mut();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows are visited by position and replaced in place, so keys, names and order stay, and
        // no row is added during the loop.
        const auto& [key, row] = rows.entry_at(i);
        if (row.comparator() != Comparator::Le) continue;
        const double* cached_min = minimums->vals.get(key);
        if (cached_min == nullptr)
            return fail(ModelError::NoConstraintForKey(
                std::format("cache does not contain an entry for constraint '{}'", key)));
        // The left side is checked before the right-hand side, so a row that fails both reports
        // the left-side refusal.
        QM_TRY_ASSIGN(const double interval_min, interval_minimum(*this, model, key, row.lhs()));
        if (!std::isfinite(row.rhs()))
            return fail(error(std::format(
                "cannot give constraint '{}' an Integer slack: its right-hand side {} is not "
                "finite.",
                key, default_text(row.rhs()))));
        // The smaller of the two; on a tie the cached value (keeps its -0.0).
        const double lower = interval_min < *cached_min ? interval_min : *cached_min;
        QM_TRY_ASSIGN(const VarRef slack, model.add_variable_with_fallback(
                                              "slack_" + key, Vtype::Integer,
                                              LazyBounds{Bound::of(lower), Bound::of(row.rhs())}));
        Constraint& changed = rows.constraint_at_mut(i);
        // x + 2y <= 5 becomes x + 2y - s == 0 with s in [lower, 5]. The left side is moved out
        // before the row is overwritten, while name and auto_name are still read from the old row.
        Expression lhs = std::move(changed.lhs_mut());
        QM_TRY(lhs.sub_assign_var(slack));
        changed = Constraint::from_parts(std::move(lhs), Comparator::Eq, 0.0, changed.name(),
                                         changed.auto_name());
        QM_TRY_ASSIGN(std::string slack_name, slack.name());
        slacks.push_back(std::move(slack_name));
    }
    const ActionType action = slacks.empty() ? ActionType::DidNothing : ActionType::DidTransform;
    return TransformationOutcome{std::move(model), action, AnalysisValue(std::move(slacks))};
}

PassResult<Solution> LeToEqConstraintsPass::backwards(Solution solution,
                                                      const AnalysisCache& cache) const {
    const AnalysisValue* cached = cache.get(kName);
    const auto* slacks = cached != nullptr ? std::get_if<NameList>(cached) : nullptr;
    if (slacks == nullptr) return solution;
    solution.remove_vars(*slacks);
    // Samples that differed only in slack values become equal once those columns are gone, hence
    // the merge.
    QM_TRY(solution.aggregate());
    return solution;
}

}  // namespace qm::transform
