/*
 * Adds each name as a variable of one type through a single write guard and returns their VarRefs;
 * the guard is released when the loop ends or fails.
 */
#include "core/environment/add_variables.hpp"

#include <optional>

namespace qm {

Result<std::vector<VarRef>> add_named_variables(std::span<const std::string> names, Vtype vtype,
                                                const ArcEnv& env) {
    std::vector<VarRef> out;
    out.reserve(names.size());
    auto guard = env.write();  // one write lock for all of them
    for (const std::string& name : names) {
        auto index = guard->add_variable(name, vtype, std::nullopt);
        if (!index) return fail(std::move(index).error());
        out.emplace_back(env, *index);
    }
    return out;
}

}  // namespace qm
