/*
 * Gathers a Solution into a SolutionSource and forwards each solution-table entry point to its
 * source-based version. The source holds views and pointers into the solution, so it is valid only
 * while that solution lives unchanged. Each call builds a fresh one.
 */
#include "io/solution_source.hpp"

#include "core/solution/solution.hpp"
#include "io/solution_table.hpp"

namespace qm {

SolutionSource source_of(const Solution& solution) {
    SolutionSource source;
    source.columns.reserve(solution.samples().size());
    // Columns keep the solution's column order, and each name is a view of the solution's key.
    for (const auto& [name, column] : solution.samples()) source.columns.push_back({name, &column});
    source.counts = solution.counts();
    // Absent optional lists become nullptr, which the table functions test before any per-sample
    // read and print as "?".
    source.raw_energies = solution.raw_energies() ? &*solution.raw_energies() : nullptr;
    source.obj_values = solution.obj_values() ? &*solution.obj_values() : nullptr;
    source.feasible = solution.feasible() ? &*solution.feasible() : nullptr;
    source.timing = solution.timing() ? &*solution.timing() : nullptr;
    source.maximize = solution.sense() == Sense::Maximize;
    source.total_count = solution.total_count();
    return source;
}

std::vector<std::size_t> solution_sample_order(const Solution& solution) {
    return sample_order(source_of(solution));
}

std::string render_solution_metadata(const Solution& solution) {
    return metadata_block(source_of(solution));
}

std::string render_solution_table_column(const Solution& solution,
                                         const SolutionPrintOptions& options) {
    return table_column_layout(source_of(solution), options);
}

std::string render_solution_table_row(const Solution& solution,
                                      const SolutionPrintOptions& options) {
    return table_row_layout(source_of(solution), options);
}

void fmt_solution(const Solution& solution, std::string& out, const FormatOptions& options) {
    // Debug mode is rejected. A Row layout picks the row layout, and every other layout falls to
    // the column layout.
    if (options.mode == FormatMode::Debug) unsupported_mode("not yet implemented");
    const SolutionPrintOptions print = options.print_options();
    out.append(print.layout == TableLayout::Row ? render_solution_table_row(solution, print)
                                                : render_solution_table_column(solution, print));
}

}  // namespace qm
