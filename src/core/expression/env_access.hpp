#pragma once
// The few environment accesses that expression code needs, in one place: identity tests, batch
// reads of variable types and links under one read lock, names, and matching by name.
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

inline const ArcEnv& env_of(const VarRef& v) noexcept { return v.env; }
inline std::uint32_t index_of(const VarRef& v) noexcept { return v.index; }
inline VarRef make_ref(const ArcEnv& env, std::uint32_t idx) { return VarRef(env, idx); }
inline std::uint64_t id(const ArcEnv& env) { return env.id(); }
// Same environment: one shared block, or equal ids.
inline bool same(const ArcEnv& a, const ArcEnv& b) {
    return a.same_block(b) || a.same_environment(b);
}
inline Status check(const VarRef& v) { return v.check(); }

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
inline bool equal_contents(const ArcEnv& a, const ArcEnv& b) {
    return ArcEnv::equal_contents(a, b);
}
inline ArcEnv deep_copy(const ArcEnv& env) { return env.deep_copy(); }
// Same id and the same variables, names and next index. Handles of one block are identical
// without locking anything.
bool identical(const ArcEnv& a, const ArcEnv& b);

}  // namespace env_access
}  // namespace qm
