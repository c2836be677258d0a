#pragma once
// The few environment accesses that expression code needs beyond the members of ArcEnv and
// VarRef, in one place: identity tests, batch reads of variable types and links under one read
// lock, names, and matching by name.
//
// Every function takes the environment's read lock for its own call only and never holds two
// locks of the same environment.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "core/environment/types.hpp"
#include "error/model_error.hpp"

namespace qm {

struct VarInfo;

namespace env_access {

// Same environment: one shared block, or equal ids.
inline bool same(const ArcEnv& a, const ArcEnv& b) {
    return a.same_block(b) || a.same_environment(b);
}

// Types and links of `sorted_unique` indices under one read lock; VariableNotExisting carrying
// the first missing index (in decimal) when one names no variable.
Result<std::vector<VarInfo>> read_infos(const ArcEnv& env,
                                        std::span<const std::uint32_t> sorted_unique);
Result<VarInfo> info(const ArcEnv& env, std::uint32_t idx);
// The entries of `a`, then `b`, under one read lock; VariableNotExisting for the first missing.
Result<std::pair<VarInfo, VarInfo>> info_pair(const ArcEnv& env, std::uint32_t a, std::uint32_t b);
// The types of `indices` (any order), nothing for an index that names no variable.
std::vector<std::optional<Vtype>> read_vtypes_lenient(const ArcEnv& env,
                                                      std::span<const std::uint32_t> indices);
// The variable's name, or VariableNotExisting carrying the index.
Result<std::string> name(const ArcEnv& env, std::uint32_t idx);
// For each index of `from` (in order), the index of the variable of the same name in `to`;
// nothing when `from` has no such variable or `to` has no variable of that name.
std::vector<std::optional<std::uint32_t>> map_by_name(const ArcEnv& from,
                                                      std::span<const std::uint32_t> indices,
                                                      const ArcEnv& to);
// Same id and the same variables, names and next index. Handles of one block are identical
// without locking anything.
bool identical(const ArcEnv& a, const ArcEnv& b);

}  // namespace env_access
}  // namespace qm
