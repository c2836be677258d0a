#pragma once
// ConstraintCollection: constraints by name, in insertion order. Removing an entry keeps the
// order of the others. After add_constraint the stored constraint's name equals its key; `set`
// stores a constraint as it is, so its own name may differ from its key.
//
// Nothing here looks at environments: the constraints of one collection may belong to different
// environments.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "core/environment/types.hpp"
#include "core/model/constraint.hpp"
#include "error/model_error.hpp"
#include "support/ordered_map.hpp"

namespace qm {

class ConstraintCollection {
public:
    using Map = OrderedMap<std::string, Constraint>;
    using Entry = Map::value_type;

    ConstraintCollection() = default;
    // The copy constructor copies every constraint (left sides share their environments), the
    // same keys in the same order.
    ConstraintCollection clone() const { return *this; }

    std::size_t size() const noexcept { return map_.size(); }
    bool empty() const noexcept { return map_.empty(); }
    // (key, constraint) pairs in insertion order, read-only.
    Map::const_iterator begin() const noexcept { return map_.begin(); }
    Map::const_iterator end() const noexcept { return map_.end(); }
    const Entry& entry_at(std::size_t position) const { return map_.nth(position); }
    // The constraint at a position, for owners that replace left sides (the key stays).
    Constraint& constraint_at_mut(std::size_t position) { return map_.value_at(position); }
    bool contains(std::string_view key) const { return map_.contains(key); }
    // Room for n constraints in all, so that filling it does not regrow the list or the key table.
    void reserve(std::size_t n) { map_.reserve(n); }

    // Inserts under the given name, else under the constraint's own name, else (auto-named) under
    // "c{size}". A generated key that is taken moves on to the next free "c{n}", n > size, so an
    // insertion without a name never fails on a key it chose itself. A taken key fails with
    // DuplicateConstraintName (checked before the name rule), a key that breaks the rule with
    // ConstraintNameInvalid; the collection is then unchanged. The stored constraint is renamed to
    // its key and loses its auto_name flag.
    Status add_constraint(Constraint constraint, std::optional<std::string> name = std::nullopt);
    // Stores a constraint made with a name (which passed the name rule then) under that name: at
    // the end, or in place of the constraint a present key holds, as `set` replaces it. One
    // lookup; for decoders, where a name met again replaces the earlier entry.
    void put_named(Constraint constraint);
    // Starts loading what storing a constraint under `key` reads first, for a caller that stores
    // many constraints whose names it knows ahead.
    void prefetch(std::string_view key) const noexcept { map_.prefetch(key); }
    // Replaces the constraint under a present key, in place and as given (no rename, no check);
    // NoConstraintForKey for an absent key.
    Status set(std::string_view key, Constraint constraint);
    // Removes an entry, keeping the order of the others; NoConstraintForKey for an absent key.
    Status remove(std::string_view key);
    // The constraint under `key`, or NoConstraintForKey.
    Result<const Constraint*> get(std::string_view key) const;
    Constraint* get_mut(std::string_view key) { return map_.get(key); }

    // The distinct variables of the left sides, constraint by constraint in order, each left side
    // in its variable order; InvertedBinary variables left out; each index once (first
    // occurrence). VariableNotExisting when a left side names a removed variable.
    Result<std::vector<VarRef>> variables() const;
    // The distinct comparators in the order of their first occurrence.
    std::vector<Comparator> ctypes() const;

    // Same size, and every constraint of `a` has a constraint under the same key in `b` that is
    // Constraint::eq; insertion order is not compared.
    static bool eq(const ConstraintCollection& a, const ConstraintCollection& b);
    // The same with Constraint::equal_contents.
    static bool equal_contents(const ConstraintCollection& a, const ConstraintCollection& b);

    // A copy whose left sides all refer to `env`.
    ConstraintCollection with_env(const ArcEnv& env) const;

private:
    // The key an insertion without a name gives: the constraint's own name, or for an auto-named
    // constraint "c{size}" (the next free "c{n}" above when that is taken).
    std::string default_key(const Constraint& constraint) const;

    Map map_;
};

// The name of a shared constraint collection in lock failure texts.
template <>
inline constexpr const char* shared_lock_name<ConstraintCollection> = "constraint collection";

}  // namespace qm
