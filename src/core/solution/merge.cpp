// Merging several solutions over the same variables into one.
#include <algorithm>
#include <format>
#include <utility>

#include "core/solution/solution.hpp"
#include "support/interrupt.hpp"

namespace qm {

namespace {

// Appends the later column's cells, read as typed values of its own kind, to the merged column,
// which accepts only values of its kind. Polls the interrupt hook after each block of cells.
Status append_column(ColElement& merged, const ColElement& later) {
    if (later.empty()) return {};
    if (later.kind() != merged.kind())
        return fail(ModelError::Dtype(std::string(col_kind_name(later.kind()))));
    const std::span<const double> cells = later.values();
    for (std::size_t at = 0; at < cells.size(); at += kInterruptInterval) {
        const std::size_t end = std::min<std::size_t>(cells.size(), at + kInterruptInterval);
        if (later.kind() == ColKind::Real) {
            merged.append_stored(cells.subspan(at, end - at));
        } else {
            // No reserve of the exact new size here: once per merged solution it would copy the
            // column every time (quadratic in the number of solutions); push_value grows it
            // geometrically.
            for (std::size_t i = at; i < end; ++i) QM_TRY(merged.push_value(later.value_at(i)));
        }
        interrupt_point(end - at);
    }
    return {};
}

// Flag lists of a name that only one side holds cannot be completed; they are dropped unless the
// other side contributes no rows.
void merge_flags(FlagMap& merged, std::size_t merged_rows, const FlagMap& later,
                 std::size_t later_rows) {
    if (later_rows > 0)
        merged.retain(
            [&](const std::string& name, const FlagList&) { return later.contains(name); });
    for (const auto& [name, flags] : later) {
        interrupt_point(flags.size());
        if (FlagList* target = merged.get(name)) {
            target->insert(target->end(), flags.begin(), flags.end());
        } else if (merged_rows == 0) {
            merged.insert_or_assign(name, flags);
        }
    }
}

template <class T>
void merge_optional(std::optional<std::vector<T>>& merged,
                    const std::optional<std::vector<T>>& later) {
    if (!later) {
        merged.reset();
    } else if (merged) {
        merged->insert(merged->end(), later->begin(), later->end());
    }
}

std::optional<Timing> merge_timing(const std::optional<Timing>& a, const std::optional<Timing>& b) {
    if (!a || !b) return std::nullopt;
    Timing t;
    t.start = std::min(a->start, b->start);
    t.end = std::max(a->end, b->end);
    if (a->qpu && b->qpu) {
        t.qpu = *a->qpu + *b->qpu;
    } else {
        t.qpu = a->qpu ? a->qpu : b->qpu;
    }
    return t;
}

}  // namespace

Result<Solution> Solution::from_many(std::span<const Solution> solutions,
                                     const SolutionEvaluator* evaluate) {
    if (solutions.empty()) return Solution();
    return from_many(solutions.front().clone(), solutions.subspan(1), evaluate);
}

Result<Solution> Solution::from_many(Solution first, std::span<const Solution> rest,
                                     const SolutionEvaluator* evaluate) {
    Solution merged = std::move(first);
    SolutionParts& m = merged.p_;
    for (std::size_t k = 1; k <= rest.size(); ++k) {
        const SolutionParts& later = rest[k - 1].p_;
        if (later.sense != m.sense)
            return fail(ModelError::UnsupportedOperation(
                "solutions with different sense cannot be merged."));
        const std::size_t merged_rows = rows_of(m);
        const std::size_t later_rows = rows_of(later);
        interrupt_point(later_rows);  // the per-sample lists; columns and flags poll below

        // Columns: a column that one side lacks could only be filled by inventing values.
        for (const auto& [name, col] : later.samples) {
            if (ColElement* target = m.samples.get(name)) {
                QM_TRY(append_column(*target, col));
            } else if (merged_rows > 0) {
                return fail(ModelError::SampleIncorrectLength(std::format(
                    "variable '{}' of solution {} is missing in the solutions before it", name,
                    k)));
            } else {
                m.samples.insert_or_assign(name, col.copy_polled());
            }
        }
        if (later_rows > 0)
            for (const auto& [name, col] : m.samples)
                if (!later.samples.contains(name))
                    return fail(ModelError::SampleIncorrectLength(
                        std::format("variable '{}' is missing in solution {}", name, k)));

        merge_flags(m.constraints, merged_rows, later.constraints, later_rows);
        merge_flags(m.variable_bounds, merged_rows, later.variable_bounds, later_rows);
        m.counts.insert(m.counts.end(), later.counts.begin(), later.counts.end());
        merge_optional(m.raw_energies, later.raw_energies);
        merge_optional(m.obj_values, later.obj_values);
        merge_optional(m.feasible, later.feasible);
        m.timing = merge_timing(m.timing, later.timing);
    }
    QM_TRY(check_shape(m));
    QM_TRY(merged.aggregate());
    if (evaluate != nullptr && *evaluate) return (*evaluate)(std::move(merged));
    return merged;
}

}  // namespace qm
