// Model::evaluate: objective values, constraint flags, bound flags and feasibility of every sample.
//
// The result equals evaluating every expression sample by sample, computed column-wise by a
// ColumnEvaluator (column_evaluator.hpp). All resolution is done before any value is computed,
// in the order of a sample's evaluation (objective, constraints in order, then the columns'
// variables), so the error is the one sample 0 would report. Without samples nothing is
// resolved, so only the containment check can fail.
#include <algorithm>
#include <cstddef>
#include <format>

#include "core/model/column_evaluator.hpp"
#include "core/model/model.hpp"
#include "support/interrupt.hpp"

namespace qm {

namespace {

bool within(const Bounds& b, double v) noexcept {
    return (b.lower.is_unbounded() || v >= b.lower.value_or(0.0)) &&
           (b.upper.is_unbounded() || v <= b.upper.value_or(0.0));
}

// flags[s] = holds(s) for every sample s, clearing feasible[s] where it is false; polls the
// interrupt hook after every block of samples.
template <class Holds>
void set_flags(FlagList& flags, FlagList& feasible, Holds holds) {
    const std::size_t n = flags.size();
    for (std::size_t at = 0; at < n; at += kInterruptInterval) {
        const std::size_t end = std::min<std::size_t>(n, at + kInterruptInterval);
        for (std::size_t s = at; s < end; ++s) {
            flags[s] = holds(s);
            if (!flags[s]) feasible[s] = false;
        }
        interrupt_point(end - at);
    }
}

}  // namespace

Result<Solution> Model::evaluate(const Solution& solution) const {
    return evaluate_from(solution, nullptr);
}

Result<Solution> Model::evaluate(Solution&& solution) const {
    return evaluate_from(solution, &solution);
}

Result<Solution> Model::evaluate_from(const Solution& solution, Solution* owned) const {
    const SampleColumns& columns = solution.samples();

    // Every variable of the model must have a column (checked whatever the number of samples).
    QM_TRY_ASSIGN(std::vector<VarRef> vars, variables());
    for (const VarRef& v : vars) {
        interrupt_point();
        QM_TRY_ASSIGN(std::string name, v.name());
        if (!columns.contains(name))
            return fail(ModelError::Evaluation(
                std::format("variable '{}' is not contained in sample", name)));
    }

    const std::size_t n = solution.num_samples();
    SolutionParts parts;
    if (owned == nullptr) parts.samples = copy_columns_polled(columns);
    parts.counts = copy_polled(solution.counts());
    if (solution.raw_energies()) parts.raw_energies = copy_polled(*solution.raw_energies());
    parts.timing = solution.timing();
    parts.sense = solution.sense();
    std::vector<double> objective(n, 0.0);
    FlagList feasible(n, true);

    // Resolve everything in the order of one sample's evaluation before computing anything.
    ColumnEvaluator eval(solution);
    std::vector<Bounds> column_bounds;
    if (n > 0) {
        QM_TRY(eval.resolve(objective_));
        for (const auto& [key, c] : constraints_) QM_TRY(eval.resolve(c.lhs()));
        column_bounds.reserve(columns.size());
        for (const auto& [name, col] : columns) {
            interrupt_point();
            QM_TRY_ASSIGN(VarRef var, env_.get_variable(name));
            QM_TRY_ASSIGN(Bounds b, var.bounds());
            column_bounds.push_back(b);
        }
        eval.values(objective_, objective);
    }

    parts.constraints.reserve(constraints_.size());
    std::vector<double> lhs;
    for (const auto& [key, c] : constraints_) {
        FlagList flags(n);
        if (n > 0) {
            eval.values(c.lhs(), lhs);  // its terms poll on their own
            set_flags(flags, feasible, [&](std::size_t s) { return c.holds(lhs[s]); });
        }
        parts.constraints.insert_or_assign(key, std::move(flags));
    }

    parts.variable_bounds.reserve(columns.size());
    std::size_t position = 0;
    for (const auto& [name, col] : columns) {
        FlagList flags(n);
        if (n > 0) {
            const Bounds& b = column_bounds[position];
            const std::span<const double> values = col.values();
            check_invariant(values.size() == n,
                            "Model::evaluate: sample columns of different lengths");
            set_flags(flags, feasible, [&](std::size_t s) { return within(b, values[s]); });
        }
        parts.variable_bounds.insert_or_assign(name, std::move(flags));
        ++position;
    }

    // Every column has been read: an owned solution's columns move over now.
    if (owned != nullptr) parts.samples = std::move(*owned).into_parts().samples;
    parts.obj_values = std::move(objective);
    parts.feasible = std::move(feasible);
    return Solution::from_parts(std::move(parts));
}

}  // namespace qm
