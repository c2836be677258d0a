#pragma once
// The solution table: a fixed-width text of the samples in one of two layouts.
//
// Column layout (the str form): one line per shown sample, one column per variable, the
// metadata columns "feas", "raw", "obj" and "count" before or after a bar "│" (or hidden).
// Row layout: one line per shown variable, one column per sample, the metadata rows
// "feasible", "raw energy", "objective value" and "count" before or after a rule of "─".
// Both show the samples in display order (sample_order), cut what does not fit the line
// budget and end with the summary block (total and unique samples, variables, timing).
//
// Widths count Unicode characters; names and labels are cut by bytes, at the nearest character
// boundary at or below the cut. Cell widths above 65535 are clamped to it; widths below 4 still
// give a cell (see float_cell). A label column wider than the line budget stays shown alone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/text_frame.hpp"

namespace qm {

class Solution;

// Sample indices in display order: feasible before infeasible, then the better objective value
// (smaller under Minimize, larger under Maximize), then the better raw energy, then the larger
// count; a stable sort, so ties keep their stored order.
std::vector<std::size_t> solution_sample_order(const Solution& solution);

// "\n\nTotal samples: {}\nUnique samples: {}\nTotal variables: {}" and, with a timing,
// "\n\nTiming:\nTotal: {}s" (0 when the end lies before the start) and "\nQPU: {}s".
std::string render_solution_metadata(const Solution& solution);

// One row of a samples listing: "  {text}: {count}".
std::string sample_row(std::string_view sample_text, std::uint64_t count);

std::string render_solution_table_column(const Solution& solution,
                                         const SolutionPrintOptions& options);
std::string render_solution_table_row(const Solution& solution,
                                      const SolutionPrintOptions& options);

// The table in the layout of a table mode; in the default mode the column layout with the
// default print options. The debug mode has no table text (InternalFailure).
void fmt_solution(const Solution& solution, std::string& out, const FormatOptions& options);

}  // namespace qm
