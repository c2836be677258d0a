// The statistics of a solution: parameter checks, array selection, then the algorithms of
// statistics.hpp on the selected arrays.
#include <cmath>
#include <format>

#include "core/solution/solution.hpp"
#include "support/number_text.hpp"

namespace qm {

namespace {

// Every source other than Raw maps to obj_values, matching values_of.
std::string_view field_name(ValueSource source) noexcept {
    return source == ValueSource::Raw ? "raw_energies" : "obj_values";
}

}  // namespace

const std::vector<double>* Solution::values_of(ValueSource source) const noexcept {
    const auto& list = source == ValueSource::Raw ? p_.raw_energies : p_.obj_values;
    // Null when the chosen optional list is absent; otherwise a pointer into p_, with no copy
    // made.
    return list ? &*list : nullptr;
}

Result<const std::vector<double>*> Solution::selected(std::optional<ValueSource> source) const {
    const ValueSource s = source.value_or(ValueSource::Obj);
    const std::vector<double>* values = values_of(s);
    // A solution that was never evaluated fails here with "Field 'obj_values' not evaluated." when
    // no source is given.
    if (values == nullptr)
        return fail(
            ModelError::Computation(std::format("Field '{}' not evaluated.", field_name(s))));
    return values;
}

Result<double> Solution::expectation_value(std::optional<ValueSource> source) const {
    QM_TRY_ASSIGN(const std::vector<double>* values, selected(source));
    return stats::expectation(p_.counts, *values);
}

Result<double> Solution::feasibility_ratio() const {
    if (!p_.feasible) return fail(ModelError::Computation("feasible is not set."));
    return stats::feasibility_ratio(p_.counts, *p_.feasible);
}

Result<double> Solution::temperature_weighted(double beta,
                                              std::optional<ValueSource> source) const {
    // The negated test also refuses NaN, since NaN >= 0.0 is false; an infinite beta is refused
    // separately. The text shows beta in its default number form.
    if (!(beta >= 0.0) || std::isinf(beta))
        return fail(ModelError::Computation("beta needs to be >= 0, is " + default_text(beta)));
    QM_TRY_ASSIGN(const std::vector<double>* values, selected(source));
    return stats::temperature_weighted(p_.counts, *values, beta);
}

std::unordered_map<std::string, std::size_t> Solution::violations_by_constraint() const {
    std::unordered_map<std::string, std::size_t> out;
    out.reserve(p_.constraints.size());
    for (const auto& [name, flags] : p_.constraints) out.emplace(name, stats::count_false(flags));
    return out;
}

Result<std::optional<std::string>> Solution::highest_constraint_violation() const {
    // An empty map is an error, while a map whose flags are all true yields an empty optional
    // below.
    if (p_.constraints.empty()) return fail(ModelError::Computation("constraints is not set."));
    const std::string* best = nullptr;
    std::size_t most = 0;
    for (const auto& [name, flags] : p_.constraints) {
        const std::size_t n = stats::count_false(flags);
        // Strict > keeps the first constraint in map order among ties. Because most starts at 0, a
        // constraint with no false flag is never chosen.
        if (n > most) {
            most = n;
            best = &name;
        }
    }
    if (best == nullptr) return std::optional<std::string>();
    return std::optional<std::string>(*best);
}

Result<double> Solution::cvar(double alpha, std::optional<ValueSource> source) const {
    // Written negated so that a NaN alpha fails too; alpha = 1 averages all values.
    if (!(alpha > 0.0 && alpha <= 1.0))
        return fail(ModelError::Computation("alpha not in (0, 1], is " + default_text(alpha)));
    QM_TRY_ASSIGN(const std::vector<double>* values, selected(source));
    return stats::cvar(*values, alpha);
}

std::optional<std::vector<std::size_t>> Solution::best_indices() const {
    // Both lists are needed; a Maximize sense makes the largest feasible objective value the best.
    if (!p_.feasible || !p_.obj_values) return std::nullopt;
    return stats::best_indices(*p_.feasible, *p_.obj_values, p_.sense == Sense::Maximize);
}

std::optional<std::vector<ResultView>> Solution::best() const {
    auto indices = best_indices();
    if (!indices) return std::nullopt;
    std::vector<ResultView> out;
    out.reserve(indices->size());
    // Each view refers back to this solution through its sample index.
    for (std::size_t i : *indices) out.emplace_back(*this, i);
    return out;
}

}  // namespace qm
