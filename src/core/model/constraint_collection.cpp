/*
 * Keeps constraints in an insertion-ordered map keyed by name. add_constraint picks a key (the
 * given name, the constraint's own name, or a free generated "c{n}"), rejects taken or
 * rule-breaking keys, and then renames the constraint to that key. put_named and set store
 * constraints without those checks. The comparisons look up each entry of one collection by key in
 * the other, so insertion order never affects them.
 */
#include "core/model/constraint_collection.hpp"

#include <algorithm>
#include <format>

namespace qm {

// A constraint that is not auto-named always gets its own name, even when that key is taken;
// add_constraint then reports the duplicate.
std::string ConstraintCollection::default_key(const Constraint& constraint) const {
    if (!constraint.auto_name()) return constraint.name();
    // Example: keys c0, c1, c2, then c1 is removed, so the size is 2; "c2" is taken, so the loop
    // tries n = 3 and returns "c3".
    std::string key = std::format("c{}", map_.size());
    // After a removal "c{size}" may be taken; look further up for a free generated key. The
    // collection holds at most size keys, so this ends within size + 1 steps.
    for (std::size_t n = map_.size() + 1; map_.contains(key); ++n) key = std::format("c{}", n);
    return key;
}

Status ConstraintCollection::add_constraint(Constraint constraint,
                                            std::optional<std::string> name) {
    std::string key = name ? std::move(*name) : default_key(constraint);
    // The duplicate test comes before the name rule, so a taken key that also breaks the rule
    // reports DuplicateConstraintName. Both failures return before the map is touched.
    if (map_.contains(key)) return fail(ModelError::DuplicateConstraintName(std::move(key)));
    QM_TRY(validate_constraint_name(std::string_view(key)));
    // The key passed the rule, so renaming cannot fail.
    check_invariant(constraint.set_name(key).has_value(),
                    "ConstraintCollection: a checked key failed the name rule");
    // The key is known to be absent here, so this appends at the end.
    map_.insert_or_assign(std::move(key), std::move(constraint));
    return {};
}

void ConstraintCollection::put_named(Constraint constraint) {
    // Auto-named constraints carry counter names, not names the collection chose, so they are
    // refused. The key is not checked against the name rule here.
    check_invariant(!constraint.auto_name(),
                    "ConstraintCollection: put_named of an unnamed constraint");
    std::string key = constraint.name();
    map_.insert_or_assign(std::move(key), std::move(constraint));
}

Status ConstraintCollection::set(std::string_view key, Constraint constraint) {
    Constraint* slot = map_.get(key);
    // The stored constraint keeps its own name, so name() and the key can differ afterwards.
    if (slot == nullptr) return fail(ModelError::NoConstraintForKey(std::string(key)));
    *slot = std::move(constraint);
    return {};
}

Status ConstraintCollection::remove(std::string_view key) {
    if (!map_.erase(key)) return fail(ModelError::NoConstraintForKey(std::string(key)));
    return {};
}

Result<const Constraint*> ConstraintCollection::get(std::string_view key) const {
    const Constraint* c = map_.get(key);
    if (c == nullptr) return fail(ModelError::NoConstraintForKey(std::string(key)));
    return c;
}

Result<std::vector<VarRef>> ConstraintCollection::variables() const {
    std::vector<const Expression*> sides;
    sides.reserve(map_.size());
    // The pointers refer into map_ and stay valid only while the collection is not modified during
    // the call.
    for (const auto& [key, c] : map_) sides.push_back(&c.lhs());
    return distinct_variables_of(sides);
}

std::vector<Comparator> ConstraintCollection::ctypes() const {
    std::vector<Comparator> out;
    for (const auto& [key, c] : map_) {
        // A linear search over at most three entries. Example: comparators Le, Le, Eq give [Le,
        // Eq].
        if (std::ranges::find(out, c.comparator()) == out.end()) out.push_back(c.comparator());
        if (out.size() == 3) break;  // every comparator seen
    }
    return out;
}

namespace {

template <class Same>
bool same_entries(const ConstraintCollection::Map& a, const ConstraintCollection& b, Same same) {
    // This checks only a's keys against b. Callers compare sizes first, so with unique keys the
    // two key sets must then be equal.
    for (const auto& [key, c] : a) {
        auto other = b.get(key);
        if (!other || !same(c, **other)) return false;
    }
    return true;
}

}  // namespace

bool ConstraintCollection::eq(const ConstraintCollection& a, const ConstraintCollection& b) {
    if (a.size() != b.size()) return false;
    return same_entries(
        a.map_, b, [](const Constraint& x, const Constraint& y) { return Constraint::eq(x, y); });
}

bool ConstraintCollection::equal_contents(const ConstraintCollection& a,
                                          const ConstraintCollection& b) {
    if (a.size() != b.size()) return false;
    return same_entries(a.map_, b, [](const Constraint& x, const Constraint& y) {
        return Constraint::equal_contents(x, y);
    });
}

ConstraintCollection ConstraintCollection::with_env(const ArcEnv& env) const {
    ConstraintCollection out;
    out.map_.reserve(map_.size());
    for (const auto& [key, c] : map_) out.map_.insert_or_assign(key, c.with_env(env));
    return out;
}

}  // namespace qm
