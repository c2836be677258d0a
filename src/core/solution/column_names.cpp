/*
 * Turns variables, or keys that are each a text or a variable, into column names, stopping at the
 * first name lookup that fails and returning its error. name_of resolves one key: a text is used
 * as given, a variable is asked for its name. Both the list collector and build_solution_columns
 * go through name_of, so their keys resolve the same way.
 */
#include "core/solution/column_names.hpp"

#include <algorithm>

namespace qm {

Result<std::vector<std::string>> collect_variable_names(std::span<const VarRef> vars) {
    std::vector<std::string> out;
    out.reserve(vars.size());
    for (const VarRef& v : vars) {
        auto name = v.name();
        if (!name) return fail(std::move(name).error());
        out.push_back(std::move(*name));
    }
    return out;
}

Result<std::string> name_of(const NameOrVar& item) {
    if (const auto* text = std::get_if<std::string>(&item)) return *text;
    return std::get<VarRef>(item).name();
}

Result<std::vector<std::string>> collect_names_from_vars_or_strings(
    std::span<const NameOrVar> items) {
    std::vector<std::string> out;
    out.reserve(items.size());
    for (const NameOrVar& item : items) {
        auto name = name_of(item);
        if (!name) return fail(std::move(name).error());
        out.push_back(std::move(*name));
    }
    return out;
}

Result<std::unordered_map<std::string, Vtype>> build_solution_columns(
    std::span<const NameOrVar> keys, std::span<const Vtype> vtypes) {
    std::unordered_map<std::string, Vtype> out;
    // Keys or vtypes beyond the shorter span are ignored; 3 keys and 2 vtypes give at most 2
    // entries.
    std::size_t n = std::min(keys.size(), vtypes.size());
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto name = name_of(keys[i]);
        if (!name) return fail(std::move(name).error());
        out.insert_or_assign(std::move(*name), vtypes[i]);
    }
    return out;
}

}  // namespace qm
