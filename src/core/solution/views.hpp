#pragma once
// Light views of one sample, or a range of samples, of a solution. A view holds the solution's
// address and indices only; it is valid while the solution is neither dropped nor changed. Every
// read is checked: an index that no longer fits throws InternalFailure instead of reading past a
// list.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "core/solution/col_element.hpp"
#include "error/model_error.hpp"
#include "support/ordered_map.hpp"

namespace qm {

class Solution;
class SampleView;

// One flag per name for one sample (the per-sample slice of a flag map, in the map's order).
using SampleFlags = OrderedMap<std::string, bool>;

// How SampleView::get picks a column: by position, by variable (its name), or by name.
using SampleIndex = std::variant<uint64_t, VarRef, std::string>;

// Sample i of a solution with its count, energies, feasibility and flags.
class ResultView {
public:
    ResultView(const Solution& solution, std::size_t index) noexcept
        : sol_(&solution), index_(index) {}

    std::size_t index() const noexcept { return index_; }
    const Solution& solution() const noexcept { return *sol_; }

    uint64_t count() const;
    std::optional<double> raw_energy() const;
    std::optional<double> obj_value() const;
    std::optional<bool> feasible() const;
    // Nothing when the solution has no constraint flags; else every name with its flag here.
    std::optional<SampleFlags> constraints() const;
    std::optional<SampleFlags> variable_bounds() const;
    SampleView sample() const noexcept;

    friend bool operator==(const ResultView& a, const ResultView& b) noexcept {
        return a.sol_ == b.sol_ && a.index_ == b.index_;
    }

private:
    const Solution* sol_;
    std::size_t index_;
};

// The variable assignment of sample i.
class SampleView {
public:
    SampleView(const Solution& solution, std::size_t index) noexcept
        : sol_(&solution), index_(index) {}

    std::size_t index() const noexcept { return index_; }
    const Solution& solution() const noexcept { return *sol_; }

    // The typed value of one column: by position (Solution::sample_value_at), by name
    // (Solution::sample_value_by_name), or by a variable's name (its lookup error first).
    Result<SampleValue> get(const SampleIndex& index) const;
    // The stored float of the named column, or VariableNotExisting with the name.
    Result<double> value_by_name(std::string_view name) const;
    // Typed values in column order.
    std::vector<SampleValue> values() const;
    // "[v1, v2, ...]" with the typed texts of the values (Real 2.0 as "2.0"); "[]" without columns.
    std::string to_text() const;
    // The stored floats in column order in default number text (2.0 as "2"), joined by `separator`.
    std::string joined_cells(std::string_view separator) const;

private:
    const Solution* sol_;
    std::size_t index_;
};

// The samples start .. end-1 of a solution.
class SamplesIterator {
public:
    SamplesIterator(const Solution& solution, std::size_t start, std::size_t end) noexcept
        : sol_(&solution), start_(start), end_(end) {}

    std::size_t start() const noexcept { return start_; }
    std::size_t end_index() const noexcept { return end_; }
    std::size_t size() const noexcept { return end_ > start_ ? end_ - start_ : 0; }
    // The k-th sample of the range; nothing beyond its end.
    std::optional<SampleView> at(std::size_t k) const noexcept {
        if (k >= size()) return std::nullopt;
        return SampleView(*sol_, start_ + k);
    }

    class iterator {
    public:
        iterator(const Solution* s, std::size_t i) noexcept : s_(s), i_(i) {}
        SampleView operator*() const noexcept { return SampleView(*s_, i_); }
        iterator& operator++() noexcept {
            ++i_;
            return *this;
        }
        bool operator==(const iterator& o) const noexcept { return i_ == o.i_; }

    private:
        const Solution* s_;
        std::size_t i_;
    };
    iterator begin() const noexcept { return {sol_, start_}; }
    iterator end() const noexcept { return {sol_, start_ + size()}; }

private:
    const Solution* sol_;
    std::size_t start_;
    std::size_t end_;
};

}  // namespace qm
