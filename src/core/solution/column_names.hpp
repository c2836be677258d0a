#pragma once
// Names of solution columns: the names of a list of variables, or of a list of keys that are
// each a text or a variable (a dictionary's keys), and the column types of such keys.
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "core/environment/types.hpp"
#include "error/model_error.hpp"

namespace qm {

// VarRef::name per item; the first variable that no longer exists ends the walk with its error.
Result<std::vector<std::string>> collect_variable_names(std::span<const VarRef> vars);

// A text or a variable (dictionary keys, variable lists).
using NameOrVar = std::variant<std::string, VarRef>;
Result<std::string> name_of(const NameOrVar& item);
Result<std::vector<std::string>> collect_names_from_vars_or_strings(
    std::span<const NameOrVar> items);
// Name to vtype for keys paired in order with `vtypes` (pairs formed while both last); a later
// key with the same name replaces the earlier vtype.
Result<std::unordered_map<std::string, Vtype>> build_solution_columns(
    std::span<const NameOrVar> keys, std::span<const Vtype> vtypes);

}  // namespace qm
