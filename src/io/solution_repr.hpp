#pragma once
// The one-line repr of a Solution: "Solution(samples=[...], obj_values=..., raw_energies=...,
// counts=[...], constraints=[...], variable_bounds=[...], feasible=..., runtime=...,
// n_samples=..., variable_names=[...], sense=...)".
#include <string>

#include "io/text_frame.hpp"

namespace qm {

class Solution;

// Every mode gives the repr. A column without an entry in a non-empty per-variable-bound map
// shows "None" in its place.
void fmt_solution_repr(const Solution& solution, std::string& out, const FormatOptions& options);

}  // namespace qm
