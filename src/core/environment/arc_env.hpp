#pragma once
// ArcEnv and VarRef.
//
// ArcEnv is the shared handle through which all code reaches an Environment: a reference-counted
// block {count, RwLock, Environment} (core/support/shared.hpp), one pointer wide. Copying the
// handle shares the environment; the environment dies with its last handle.
//
// Lock discipline: every operation takes the lock for that one call only and returns copies
// (names, bounds, entries), never references into the environment. The lock never waits: a
// conflicting request (e.g. a write while this thread holds a read guard from read()) throws
// InternalFailure. So never call a writing operation while holding a guard on the same
// environment; copy what you need first, release, then write (the system's locking rule).
//
// VarRef is a variable as all code outside the environment sees it: {env, index}. It does not
// keep its variable alive: after ArcEnv::remove_variable every accessor fails with
// VariableNotExisting carrying the index in decimal.
//
// Same environment: two handles belong to the same environment when their ids are equal
// (same_environment). A deep copy has a new id.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment/environment.hpp"
#include "core/environment/types.hpp"
#include "core/support/shared.hpp"
#include "error/model_error.hpp"

namespace qm {

template <>
inline constexpr const char* shared_lock_name<Environment> = "environment";

struct VarRef;

class ArcEnv {
public:
    using ReadRef = Shared<Environment>::ReadRef;
    using WriteRef = Shared<Environment>::WriteRef;

    // A new handle owning `env`.
    explicit ArcEnv(Environment env);
    // A handle owning a new, empty environment (same as Environment::new_shared()).
    static ArcEnv create();

    // The environment's id. Ids never change, so this reads it without taking the lock (it can
    // therefore be called while the environment is locked). A moved-from handle has no
    // environment: InternalFailure.
    uint64_t id() const { return shared_.unlocked_value().id(); }
    // Same environment: equal ids.
    bool same_environment(const ArcEnv& other) const { return id() == other.id(); }
    // Whether both handles share one block (stronger than same_environment).
    bool same_block(const ArcEnv& other) const noexcept {
        return shared_.same_block(other.shared_);
    }
    // The number of handles to this environment.
    std::size_t use_count() const noexcept { return shared_.use_count(); }

    // The environment without a lock, for the members documented as safe to read so.
    const Environment& unlocked() const { return shared_.unlocked_value(); }

    // Guards for multi-step work under one lock (see the lock discipline above).
    ReadRef read() const { return shared_.read(); }
    WriteRef write() const { return shared_.write(); }

    // --- read operations (read lock) ---

    std::size_t num_variables() const;
    // One VarRef per existing variable, in creation order.
    std::vector<VarRef> variables() const;
    // VariableNotExisting carrying the name when no variable has it.
    Result<VarRef> get_variable(std::string_view name) const;
    bool contains(std::string_view name) const;
    Result<Vtype> vtype_of(std::string_view name) const;
    // The names ordered by their variables' indices (stable; duplicates keep their order), or
    // VariableNotExisting carrying the first name (in list order) that names no variable.
    Result<std::vector<std::string>> sort_names(std::vector<std::string> names) const;

    // --- write operations (write lock) ---

    Result<VarRef> add_variable(std::string_view name, Vtype vtype,
                                const std::optional<LazyBounds>& lazy = std::nullopt) const;
    Result<VarRef> add_variable_with_fallback(
        std::string_view name, Vtype vtype, const std::optional<LazyBounds>& lazy = std::nullopt,
        std::optional<std::span<const uint64_t>> numbers = std::nullopt) const;
    // Removes the variable; VariableNotExisting (index in decimal) when it no longer exists.
    // InternalFailure when `var` belongs to another environment.
    Status remove_variable(const VarRef& var) const;

    // --- whole-environment operations ---

    // One-way comparison by contents: every variable of `a` has, in `b`, a variable of the same
    // name with the same Vtype and equal bounds (unbounded alike, or values equal as floats).
    // Variables only `b` has are not looked at. Each lookup takes its own read lock. Handles of
    // one block answer at once: true unless some bound is NaN.
    static bool equal_contents(const ArcEnv& a, const ArcEnv& b);
    bool equal_contents(const ArcEnv& other) const { return equal_contents(*this, other); }

    // A new handle to a copy (same indices, entries, links, order, next index) with a new id.
    ArcEnv deep_copy() const;

private:
    Shared<Environment> shared_;
};

struct VarRef {
    ArcEnv env;
    uint32_t index;

    VarRef(ArcEnv e, uint32_t i) noexcept : env(std::move(e)), index(i) {}

    // Nothing when the variable exists, else VariableNotExisting carrying the index in decimal.
    // Most variables lie in the environment's leading run of live indices: no lock, no call.
    Status check() const {
        if (env.unlocked().in_dense_prefix(index)) [[likely]]
            return {};
        return check_locked();
    }
    // Copies of the variable's data; each fails with VariableNotExisting (index in decimal).
    Result<std::string> name() const;
    Result<Vtype> vtype() const;
    Result<Bounds> bounds() const;
    Result<VariableEntry> entry() const;
    // The linked partner (same handle), or nothing when the entry has no link.
    Result<std::optional<VarRef>> inverse() const;
    // SipHash-1-3 (keys 0, 0) of the name's bytes followed by the byte 0xFF.
    Result<uint64_t> hash() const;

    // Equal indices and ArcEnv::equal_contents(x.env, y.env). Never fails.
    static bool is_equal(const VarRef& x, const VarRef& y);
    bool is_equal(const VarRef& other) const { return is_equal(*this, other); }

    // Binary: the existing partner, or a new InvertedBinary one (created once); InvertedBinary:
    // its linked partner; Spin, Integer, Real: UnsupportedOperation "not". An InvertedBinary
    // variable without a link (added directly) also fails with UnsupportedOperation "not".
    Result<VarRef> invert() const;

    // "Var(id={index}, env_id={id})".
    std::string debug_text() const;
    // "Var({name})", or "<deleted>" when the variable no longer exists.
    std::string text() const;

    // Same environment (equal ids) and same index: the identity of a variable.
    bool same_variable(const VarRef& other) const {
        return index == other.index && env.same_environment(other.env);
    }

private:
    // check() for an index outside the leading run, under the read lock.
    Status check_locked() const;
};

}  // namespace qm
