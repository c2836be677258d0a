#include "core/environment/add_variables.hpp"

#include <optional>

namespace qm {

Result<std::vector<VarRef>> add_named_variables(std::span<const std::string> names, Vtype vtype,
                                                const ArcEnv& env) {
    std::vector<VarRef> out;
    out.reserve(names.size());
    for (const std::string& name : names) {
        auto var = env.add_variable(name, vtype, std::nullopt);
        if (!var) return fail(std::move(var).error());
        out.push_back(std::move(*var));
    }
    return out;
}

}  // namespace qm
