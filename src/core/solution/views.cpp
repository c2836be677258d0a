/*
 * Answers ResultView and SampleView reads by looking up the viewed Solution's lists and columns at
 * the view's index. Every list access is bounds-checked and throws instead of reading past the
 * end. Absent optional lists give nothing, and column walks follow the samples map's order.
 */
#include "core/solution/views.hpp"

#include "core/solution/solution.hpp"
#include "support/internal_failure.hpp"
#include "support/number_text.hpp"

namespace qm {

namespace {

template <class T>
const T& entry(const std::vector<T>& list, std::size_t i) {
    // A view can outlive a change that shortened the solution, so the index is checked on every
    // read rather than when the view is made.
    check_invariant(i < list.size(), "solution view beyond the solution's samples");
    return list[i];
}

bool flag(const FlagList& list, std::size_t i) {
    check_invariant(i < list.size(), "solution view beyond the solution's samples");
    return list[i];
}

std::optional<SampleFlags> flags_at(const FlagMap& map, std::size_t i) {
    // An empty map gives nothing rather than an empty set; otherwise each name maps to its flag at
    // i, in the map's order.
    if (map.empty()) return std::nullopt;
    SampleFlags out;
    out.reserve(map.size());
    for (const auto& [name, flags] : map) out.insert_or_assign(name, flag(flags, i));
    return out;
}

}  // namespace

uint64_t ResultView::count() const { return entry(sol_->counts(), index_); }

std::optional<double> ResultView::raw_energy() const {
    if (!sol_->raw_energies()) return std::nullopt;
    return entry(*sol_->raw_energies(), index_);
}

std::optional<double> ResultView::obj_value() const {
    if (!sol_->obj_values()) return std::nullopt;
    return entry(*sol_->obj_values(), index_);
}

std::optional<bool> ResultView::feasible() const {
    if (!sol_->feasible()) return std::nullopt;
    return flag(*sol_->feasible(), index_);
}

std::optional<SampleFlags> ResultView::constraints() const {
    return flags_at(sol_->constraints(), index_);
}
std::optional<SampleFlags> ResultView::variable_bounds() const {
    return flags_at(sol_->variable_bounds(), index_);
}
SampleView ResultView::sample() const noexcept { return SampleView(*sol_, index_); }

Result<SampleValue> SampleView::get(const SampleIndex& index) const {
    // The alternatives are position, VarRef and string, in that order; a VarRef resolves its name
    // first, and a failure there is returned before any column lookup.
    switch (index.index()) {
        case 0:
            return sol_->sample_value_at(index_, static_cast<std::size_t>(std::get<0>(index)));
        case 1: {
            QM_TRY_ASSIGN(std::string name, std::get<1>(index).name());
            return sol_->sample_value_by_name(index_, name);
        }
        default:
            return sol_->sample_value_by_name(index_, std::get<2>(index));
    }
}

Result<double> SampleView::value_by_name(std::string_view name) const {
    const ColElement* col = sol_->samples().get(name);
    // An unknown name here gives an error result, not an exception.
    if (col == nullptr) return fail(ModelError::VariableNotExisting(std::string(name)));
    return col->at(index_);
}

std::vector<SampleValue> SampleView::values() const {
    std::vector<SampleValue> out;
    out.reserve(sol_->num_variables());
    for (const auto& [name, col] : sol_->samples()) out.push_back(col.value_at(index_));
    return out;
}

std::string SampleView::to_text() const {
    std::string out = "[";
    bool first = true;
    for (const auto& [name, col] : sol_->samples()) {
        // The separator goes before every cell but the first, so a solution without columns gives
        // "[]".
        if (!first) out += ", ";
        first = false;
        append_sample_value_text(out, col.value_at(index_));
    }
    out += ']';
    return out;
}

std::string SampleView::joined_cells(std::string_view separator) const {
    std::string out;
    bool first = true;
    for (const auto& [name, col] : sol_->samples()) {
        if (!first) out += separator;
        first = false;
        append_default_text(out, col.at(index_));
    }
    return out;
}

}  // namespace qm
