/*
 * Implements the Solution operations that build, copy, reshape, read and compare a solution, each
 * guarding the shape invariant that every per-sample list has num_rows entries. Column inserts
 * check the new column's length before touching the map. List setters swap the new list in, rerun
 * check_shape over every field, and swap back on failure, so a refused call leaves the solution as
 * it was. clone and eq poll the interrupt hook as they copy or compare. Every length error is
 * built by wrong_length as SampleIncorrectLength.
 */
#include "core/solution/solution.hpp"

#include <format>
#include <unordered_map>
#include <utility>

#include "support/internal_failure.hpp"
#include "support/interrupt.hpp"

namespace qm {

namespace {

// For example, what "counts", have 3 and rows 5 give "counts has 3 entries, the solution has 5
// rows".
ModelError wrong_length(std::string_view what, std::size_t have, std::size_t rows) {
    return ModelError::SampleIncorrectLength(
        std::format("{} has {} entries, the solution has {} rows", what, have, rows));
}

Status check_list(std::string_view what, std::size_t have, std::size_t rows) {
    if (have != rows) return fail(wrong_length(what, have, rows));
    return {};
}

// Returns at the first mismatching list in map order, naming it with its key, e.g. "constraint
// 'c1'".
Status check_flag_map(std::string_view what, const FlagMap& map, std::size_t rows) {
    for (const auto& [name, flags] : map)
        if (flags.size() != rows)
            return fail(wrong_length(std::format("{} '{}'", what, name), flags.size(), rows));
    return {};
}

// Replaces `field` by `value`, keeps it when the solution's shape holds, else puts the old value
// back and returns the error.
template <class T, class Check>
Status swap_checked(T& field, T&& value, Check check) {
    using std::swap;
    // Swapping instead of assigning leaves the old value in `value`, so the second swap restores
    // it without a copy; check sees the solution as it would be after the change.
    swap(field, value);
    Status st = check();
    if (!st) swap(field, value);
    return st;
}

}  // namespace

SampleColumns copy_columns_polled(const SampleColumns& columns) {
    // Each column makes its own polling copy, while copy_with carries over the names and their
    // order.
    return columns.copy_with([](const ColElement& col) { return col.copy_polled(); });
}

FlagMap copy_flags_polled(const FlagMap& flags) {
    return flags.copy_with([](const FlagList& list) {
        // Polls once per list, weighted by its length, before the list is copied.
        interrupt_point(list.size());
        return list;
    });
}

// Copies field by field so that each large list polls as it goes; feasible, timing and sense are
// small enough to be copied plainly.
Solution Solution::clone() const {
    Solution s;
    SolutionParts& q = s.p_;
    q.samples = copy_columns_polled(p_.samples);
    q.counts = copy_polled(p_.counts);
    if (p_.raw_energies) q.raw_energies = copy_polled(*p_.raw_energies);
    if (p_.obj_values) q.obj_values = copy_polled(*p_.obj_values);
    q.feasible = p_.feasible;
    q.constraints = copy_flags_polled(p_.constraints);
    q.variable_bounds = copy_flags_polled(p_.variable_bounds);
    q.timing = p_.timing;
    q.sense = p_.sense;
    return s;
}

// rows_of takes the first column's length, or the length of counts when there are no columns.
// Every other list must match it, optional lists only when present. The first mismatch is
// returned, columns first.
Status Solution::check_shape(const SolutionParts& p) {
    const std::size_t rows = rows_of(p);
    for (const auto& [name, col] : p.samples)
        if (col.size() != rows)
            return fail(wrong_length(std::format("column '{}'", name), col.size(), rows));
    QM_TRY(check_list("counts", p.counts.size(), rows));
    if (p.raw_energies) QM_TRY(check_list("raw_energies", p.raw_energies->size(), rows));
    if (p.obj_values) QM_TRY(check_list("obj_values", p.obj_values->size(), rows));
    if (p.feasible) QM_TRY(check_list("feasible", p.feasible->size(), rows));
    QM_TRY(check_flag_map("constraint", p.constraints, rows));
    QM_TRY(check_flag_map("variable bound", p.variable_bounds, rows));
    return {};
}

// The shape is checked before the parts move in, so a refused call builds no Solution.
Result<Solution> Solution::from_parts(SolutionParts parts) {
    QM_TRY(check_shape(parts));
    Solution s;
    s.p_ = std::move(parts);
    return s;
}

std::vector<std::string> Solution::variable_names() const {
    std::vector<std::string> out;
    out.reserve(p_.samples.size());
    for (const auto& [name, col] : p_.samples) out.push_back(name);
    return out;
}

uint64_t Solution::total_count() const noexcept {
    uint64_t total = 0;
    for (uint64_t c : p_.counts) total += c;  // wraps modulo 2^64
    return total;
}

// --- columns ---

Status Solution::add_var(std::string name, std::span<const double> values, Vtype vtype) {
    // Real values are stored as given, while Binary, Spin and Integer values go through
    // ColElement::checked in insert_checked.
    switch (vtype) {
        case Vtype::Binary:
            return add_binary_column(std::move(name), values);
        case Vtype::Spin:
            return add_spin_column(std::move(name), values);
        case Vtype::Integer:
            return add_integer_column(std::move(name), values);
        case Vtype::Real:
            return insert_column(
                std::move(name),
                ColElement::from_stored(ColKind::Real, CellList(values.begin(), values.end())));
        case Vtype::InvertedBinary:
            return {};
    }
    // Reached only for a Vtype value outside the listed cases, which also changes nothing.
    return {};
}

Status Solution::insert_checked(std::string name, ColKind kind, std::span<const double> values) {
    // A refused value fails here, before the map is touched, so the solution stays unchanged.
    QM_TRY_ASSIGN(ColElement col, ColElement::checked(kind, values));
    return insert_column(std::move(name), std::move(col));
}

Status Solution::add_binary_column(std::string name, std::span<const double> values) {
    return insert_checked(std::move(name), ColKind::Binary, values);
}
Status Solution::add_spin_column(std::string name, std::span<const double> values) {
    return insert_checked(std::move(name), ColKind::Spin, values);
}
Status Solution::add_integer_column(std::string name, std::span<const double> values) {
    return insert_checked(std::move(name), ColKind::Integer, values);
}
Status Solution::add_real_column(std::string name, std::vector<double> values) {
    return insert_column(std::move(name),
                         ColElement::from_stored(ColKind::Real, std::move(values)));
}

// With no columns, num_rows is the length of counts, so a solution whose counts hold 3 entries
// accepts only a 3-cell first column. Replacing the only column must also keep its length.
Status Solution::insert_column(std::string name, ColElement column) {
    // Whether new or replacing (even the first column), the column must match every other list.
    if (column.size() != num_rows())
        return fail(wrong_length(std::format("column '{}'", name), column.size(), num_rows()));
    p_.samples.insert_or_assign(std::move(name), std::move(column));
    return {};
}

// take hands back the removed column, or nothing for an unknown name.
std::optional<ColElement> Solution::remove_var(std::string_view name) {
    return p_.samples.take(name);
}

std::vector<std::optional<ColElement>> Solution::remove_vars(std::span<const std::string> names) {
    // One pass over the columns instead of one shifting removal per name. A name given twice gets
    // its column at its first mention and nothing later, as removals one after another would.
    // The columns are found through the map's own index; retain visits them in order.
    constexpr std::size_t kKept = SIZE_MAX;
    // One slot per requested name; it stays empty for names without a column and for repeated
    // names.
    std::vector<std::optional<ColElement>> out(names.size());
    // Maps each column position to the index in names that claims it; kKept marks columns that no
    // name asked for.
    std::vector<std::size_t> first_mention(p_.samples.size(), kKept);
    for (std::size_t k = 0; k < names.size(); ++k) {
        const std::optional<std::size_t> position = p_.samples.index_of(names[k]);
        // For names {"x", "y", "x"} with x at position 0, first_mention[0] becomes 0 and the third
        // name is ignored, so out[2] stays empty.
        if (position && first_mention[*position] == kKept) first_mention[*position] = k;
    }
    std::size_t position = 0;
    p_.samples.retain([&](const std::string&, ColElement& col) {
        // position counts the visited columns, so it lines up with the positions index_of returned
        // above.
        const std::size_t k = first_mention[position++];
        if (k == kKept) return true;
        // The column is moved into the result before retain drops its slot.
        out[k] = std::move(col);
        return false;
    });
    return out;
}

// --- per-sample lists ---

Status Solution::set_counts(std::vector<uint64_t> counts) {
    // Without columns, counts itself sets num_rows, so a new length is accepted only if every
    // other present list already has that length. For example, 4 counts against 3 raw energies
    // fail.
    return swap_checked(p_.counts, std::move(counts), [this] { return check_shape(p_); });
}
Status Solution::set_raw_energies(std::optional<std::vector<double>> values) {
    // nullopt removes the list, and check_shape then skips it.
    return swap_checked(p_.raw_energies, std::move(values), [this] { return check_shape(p_); });
}
Status Solution::set_obj_values(std::optional<std::vector<double>> values) {
    return swap_checked(p_.obj_values, std::move(values), [this] { return check_shape(p_); });
}
Status Solution::set_feasible(std::optional<FlagList> flags) {
    return swap_checked(p_.feasible, std::move(flags), [this] { return check_shape(p_); });
}
Status Solution::set_constraints(FlagMap flags) {
    // Every list of the new map needs one flag per row; on the first mismatch the old map is put
    // back.
    return swap_checked(p_.constraints, std::move(flags), [this] { return check_shape(p_); });
}
Status Solution::set_variable_bounds(FlagMap flags) {
    return swap_checked(p_.variable_bounds, std::move(flags), [this] { return check_shape(p_); });
}

// --- cells ---

double Solution::cell(std::size_t sample, std::size_t position) const {
    // Only the column position is checked here; the sample index goes straight to ColElement::at.
    check_invariant(position < p_.samples.size(), "solution cell read beyond the last column");
    return p_.samples.value_at(position).at(sample);
}

double Solution::cell_by_name(std::string_view name, std::size_t sample) const {
    const ColElement* col = p_.samples.get(name);
    check_invariant(col != nullptr, "solution cell read of a missing column");
    return col->at(sample);
}

Result<SampleValue> Solution::sample_value_by_name(std::size_t sample,
                                                   std::string_view name) const {
    const std::size_t n = num_samples();
    // The sample index is checked before the name, so an unknown name with a bad index reports
    // IndexOutOfBounds. Without columns, every index fails.
    if (p_.samples.empty() || sample >= n)
        return fail(ModelError::IndexOutOfBounds(std::format("{}, is {}", sample, n)));
    const ColElement* col = p_.samples.get(name);
    if (col == nullptr) return fail(ModelError::VariableNotExisting(std::string(name)));
    return col->value_at(sample);
}

Result<SampleValue> Solution::sample_value_at(std::size_t sample, std::size_t position) const {
    const std::size_t n = num_samples();
    if (sample >= n)
        return fail(
            ModelError::IndexOutOfBounds(std::format("{}, number of samples is {}", sample, n)));
    if (position >= p_.samples.size())
        return fail(ModelError::IndexOutOfBounds(
            std::format("{}, sample length is {}", position, p_.samples.size())));
    // position is the column's place in insertion order.
    return p_.samples.value_at(position).value_at(sample);
}

// --- views ---

std::optional<ResultView> Solution::result_at(std::size_t i) const noexcept {
    // Without columns there are no samples even when counts has entries, so no view is made.
    if (p_.samples.empty() || i >= num_samples()) return std::nullopt;
    return ResultView(*this, i);
}

Solution Solution::single_sample(std::size_t i) const {
    // This checks num_rows, not num_samples, so a solution without columns but with counts gives a
    // one-row copy holding just that count.
    check_invariant(i < num_rows(), "single sample of an index beyond the solution's samples");
    // Only the sense goes to the constructor; every other field is filled below from row i.
    Solution s(p_.sense);
    SolutionParts& q = s.p_;
    q.samples.reserve(p_.samples.size());
    for (const auto& [name, col] : p_.samples) q.samples.insert_or_assign(name, col.single(i));
    q.counts = {p_.counts[i]};
    if (p_.raw_energies) q.raw_energies = std::vector<double>{(*p_.raw_energies)[i]};
    if (p_.obj_values) q.obj_values = std::vector<double>{(*p_.obj_values)[i]};
    if (p_.feasible) q.feasible = FlagList{(*p_.feasible)[i]};
    for (const auto& [name, flags] : p_.constraints)
        q.constraints.insert_or_assign(name, FlagList{flags[i]});
    for (const auto& [name, flags] : p_.variable_bounds)
        q.variable_bounds.insert_or_assign(name, FlagList{flags[i]});
    // timing belongs to the whole solution and is copied whole.
    q.timing = p_.timing;
    return s;
}

// --- equality ---

namespace {

// One-way check: b may hold names that a lacks. So eq(a, b) and eq(b, a) can differ when the
// constraint maps have different names.
bool flags_contained(const FlagMap& a, const FlagMap& b) {
    for (const auto& [name, flags] : a) {
        const FlagList* other = b.get(name);
        if (other == nullptr || *other != flags) return false;
    }
    return true;
}

}  // namespace

bool Solution::eq(const Solution& a, const Solution& b) {
    const SolutionParts& x = a.p_;
    const SolutionParts& y = b.p_;
    // Columns by name, order ignored; ColElement compares floats. One poll per column.
    if (x.samples.size() != y.samples.size()) return false;
    for (const auto& [name, col] : x.samples) {
        const ColElement* other = y.samples.get(name);
        // A missing or unequal column ends the comparison before any other field is looked at.
        if (other == nullptr || !(*other == col)) return false;
        // Polling after each matched column weighs the poll by that column's cell count.
        interrupt_point(col.size());
    }
    if (x.counts != y.counts) return false;
    // Comparing optionals makes an absent list differ from a present empty one, unlike feasible
    // below.
    if (x.raw_energies != y.raw_energies) return false;
    if (x.obj_values != y.obj_values) return false;
    static const FlagList kNoFlags;
    if ((x.feasible ? *x.feasible : kNoFlags) != (y.feasible ? *y.feasible : kNoFlags))
        return false;
    if (!flags_contained(x.constraints, y.constraints)) return false;
    if (!flags_contained(x.variable_bounds, y.variable_bounds)) return false;
    // Both timings absent compare equal; otherwise both must be present and equal.
    if (x.timing != y.timing) return false;
    return x.sense == y.sense;
}

}  // namespace qm
