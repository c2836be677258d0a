#pragma once
// Creating several variables at once.
#include <span>
#include <string>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "core/environment/types.hpp"
#include "error/model_error.hpp"

namespace qm {

// Environment::add_variable per name, all under one write lock, of type `vtype` with the type's
// default bounds; the first error (a taken name, ...) ends the walk, keeping the variables added
// before it.
Result<std::vector<VarRef>> add_named_variables(std::span<const std::string> names, Vtype vtype,
                                                const ArcEnv& env);

}  // namespace qm
