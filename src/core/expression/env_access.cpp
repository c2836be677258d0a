/*
 * Reads variable entries of an environment under its read lock. Each function holds a guard only
 * for its own call, looks entries up by index with find, and copies the type and inverse into
 * VarInfo. A missing index is reported as VariableNotExisting carrying the index in decimal. The
 * lenient and name-mapping forms report missing entries as empty optionals instead of failing.
 * map_by_name copies names under one environment's lock and releases it before taking the other's.
 */
#include "core/expression/env_access.hpp"

#include <string>

#include "core/expression/product_rules.hpp"

namespace qm::env_access {

Result<std::vector<VarInfo>> read_infos(const ArcEnv& env,
                                        std::span<const std::uint32_t> sorted_unique) {
    std::vector<VarInfo> out;
    out.reserve(sorted_unique.size());
    // One guard covers the whole loop, so all entries are read from the same state.
    auto guard = env.read();
    for (std::uint32_t i : sorted_unique) {
        const VariableEntry* e = guard->find(i);
        // Stops at the first missing index and discards the entries read so far.
        if (e == nullptr) return fail(ModelError::VariableNotExisting(std::to_string(i)));
        out.push_back(VarInfo{e->vtype, e->inverse});
    }
    return out;
}

Result<VarInfo> info(const ArcEnv& env, std::uint32_t idx) {
    auto guard = env.read();
    const VariableEntry* e = guard->find(idx);
    if (e == nullptr) return fail(ModelError::VariableNotExisting(std::to_string(idx)));
    return VarInfo{e->vtype, e->inverse};
}

Result<std::pair<VarInfo, VarInfo>> info_pair(const ArcEnv& env, std::uint32_t a, std::uint32_t b) {
    auto guard = env.read();
    const VariableEntry* ea = guard->find(a);
    if (ea == nullptr) return fail(ModelError::VariableNotExisting(std::to_string(a)));
    const VariableEntry* eb = guard->find(b);
    if (eb == nullptr) return fail(ModelError::VariableNotExisting(std::to_string(b)));
    return std::pair<VarInfo, VarInfo>(VarInfo{ea->vtype, ea->inverse},
                                       VarInfo{eb->vtype, eb->inverse});
}

// Never fails: each missing index gives an empty optional at its position, so the output lines up
// with `indices`.
std::vector<std::optional<Vtype>> read_vtypes_lenient(const ArcEnv& env,
                                                      std::span<const std::uint32_t> indices) {
    std::vector<std::optional<Vtype>> out;
    out.reserve(indices.size());
    auto guard = env.read();
    for (std::uint32_t i : indices) {
        const VariableEntry* e = guard->find(i);
        out.push_back(e ? std::optional<Vtype>(e->vtype) : std::nullopt);
    }
    return out;
}

Result<std::string> name(const ArcEnv& env, std::uint32_t idx) {
    auto guard = env.read();
    const VariableEntry* e = guard->find(idx);
    if (e == nullptr) return fail(ModelError::VariableNotExisting(std::to_string(idx)));
    return e->name;
}

std::vector<std::optional<std::uint32_t>> map_by_name(const ArcEnv& from,
                                                      std::span<const std::uint32_t> indices,
                                                      const ArcEnv& to) {
    std::vector<std::optional<std::string>> names;
    names.reserve(indices.size());
    {
        auto guard = from.read();
        for (std::uint32_t i : indices) {
            const VariableEntry* e = guard->find(i);
            names.push_back(e ? std::optional<std::string>(e->name) : std::nullopt);
        }
    }
    std::vector<std::optional<std::uint32_t>> out;
    out.reserve(indices.size());
    auto guard = to.read();
    // An index with no name in `from` stays empty without a lookup in `to`.
    for (const auto& n : names) out.push_back(n ? guard->index_of(*n) : std::nullopt);
    return out;
}

bool identical(const ArcEnv& a, const ArcEnv& b) {
    // Handles of one block match without locking. Different ids return false, also without
    // locking.
    if (a.same_block(b)) return true;
    if (!a.same_environment(b)) return false;
    auto ga = a.read();
    auto gb = b.read();
    // Only here are both read guards held at once, while the contents and indices are compared.
    return ga->same_contents_and_indices(*gb);
}

}  // namespace qm::env_access
