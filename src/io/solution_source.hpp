#pragma once
// What the solution texts read from a Solution, gathered once per text: the columns in order,
// the per-sample lists and the summary values. Every per-sample read is checked against the
// list's length, so a solution whose lists disagree with its number of samples (a broken
// invariant) stops with InternalFailure instead of reading past a list.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/solution/col_element.hpp"
#include "core/solution/timing.hpp"
#include "io/text_frame.hpp"

namespace qm {

class Solution;

struct SolutionColumnRef {
    std::string_view name;
    const ColElement* column;
};

struct SolutionSource {
    std::vector<SolutionColumnRef> columns;
    std::span<const std::uint64_t> counts;
    const std::vector<double>* raw_energies = nullptr;  // absent: not evaluated
    const std::vector<double>* obj_values = nullptr;
    const std::vector<bool>* feasible = nullptr;
    const Timing* timing = nullptr;
    bool maximize = false;
    std::uint64_t total_count = 0;

    // The length of the first column; 0 without columns.
    std::size_t num_samples() const noexcept {
        return columns.empty() ? 0 : columns.front().column->size();
    }
    std::uint64_t count_at(std::size_t sample) const;
    double raw_energy_at(std::size_t sample) const;  // requires raw_energies
    double obj_value_at(std::size_t sample) const;   // requires obj_values
    bool feasible_at(std::size_t sample) const;      // requires feasible
};

SolutionSource source_of(const Solution& solution);

// The table's pieces on a gathered source (the Solution overloads in solution_table.hpp call
// these).
// The display order (solution_sample_order), cut to its first `limit` entries; only those are
// put in order.
std::vector<std::size_t> sample_order(const SolutionSource& source, std::size_t limit = SIZE_MAX);
std::string metadata_block(const SolutionSource& source);
std::string table_column_layout(const SolutionSource& source, const SolutionPrintOptions& options);
std::string table_row_layout(const SolutionSource& source, const SolutionPrintOptions& options);

}  // namespace qm
