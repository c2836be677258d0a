/*
 * Implements ArcEnv's operations and VarRef's accessors on top of the locked Environment. Each
 * ArcEnv method takes one guard from read() or write() and calls the matching Environment member.
 * Any index it gets back is wrapped as a VarRef that shares this handle. VarRef accessors look
 * their entry up by index under a read lock and return copies, turning a missing index into
 * VariableNotExisting. Work that needs both a read and a write, such as invert, releases the read
 * guard before asking for the write guard, because the lock fails rather than waits.
 */
#include "core/environment/arc_env.hpp"

#include <algorithm>
#include <numeric>

#include "support/internal_failure.hpp"
#include "support/siphash.hpp"

namespace qm {

// ---------------------------------------------------------------------------------------------
// ArcEnv

ArcEnv::ArcEnv(Environment env) : shared_(Shared<Environment>::make(std::move(env))) {}

ArcEnv ArcEnv::create() { return ArcEnv(Environment()); }

ArcEnv Environment::new_shared() { return ArcEnv(Environment()); }

std::size_t ArcEnv::num_variables() const { return read()->num_variables(); }

std::vector<VarRef> ArcEnv::variables() const {
    std::vector<VarRef> out;
    // One read guard covers both the reserve and the walk, so the reserved size matches the
    // variables visited; each VarRef copies this handle.
    auto r = read();
    out.reserve(r->num_variables());
    r->for_each([&](uint32_t i, const VariableEntry&) { out.emplace_back(*this, i); });
    return out;
}

Result<VarRef> ArcEnv::get_variable(std::string_view name) const {
    // The temporary guard ends with this statement, before the VarRef is built, so the variable
    // may already be removed by the time the caller uses it.
    std::optional<uint32_t> i = read()->index_of(name);
    if (!i.has_value()) return fail(ModelError::VariableNotExisting(std::string(name)));
    return VarRef(*this, *i);
}

bool ArcEnv::contains(std::string_view name) const { return read()->contains(name); }

Result<Vtype> ArcEnv::vtype_of(std::string_view name) const { return read()->vtype_of(name); }

// Example: with a at index 0 and b at index 2, the list [b, a, b] gives keys (2,0), (0,1), (2,2).
// These sort to (0,1), (2,0), (2,2), so the result is [a, b, b].
Result<std::vector<std::string>> ArcEnv::sort_names(std::vector<std::string> names) const {
    std::vector<std::pair<uint32_t, std::size_t>> keyed;  // (index, position in the list)
    keyed.reserve(names.size());
    {
        // The braces release the read guard before sorting. names is taken by value so its strings
        // can be moved into the result or into the error.
        auto r = read();
        for (std::size_t k = 0; k < names.size(); ++k) {
            const auto i = r->index_of(names[k]);
            if (!i.has_value()) return fail(ModelError::VariableNotExisting(std::move(names[k])));
            keyed.emplace_back(*i, k);
        }
    }
    // Sorting (index, position) pairs is a stable sort by index.
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const auto& [index, k] : keyed) out.push_back(std::move(names[k]));
    return out;
}

Result<VarRef> ArcEnv::add_variable(std::string_view name, Vtype vtype,
                                    const std::optional<LazyBounds>& lazy) const {
    QM_TRY_ASSIGN(const uint32_t i, write()->add_variable(name, vtype, lazy));
    return VarRef(*this, i);
}

Result<VarRef> ArcEnv::add_variable_with_fallback(
    std::string_view name, Vtype vtype, const std::optional<LazyBounds>& lazy,
    std::optional<std::span<const uint64_t>> numbers) const {
    QM_TRY_ASSIGN(const uint32_t i,
                  write()->add_variable_with_fallback(name, vtype, lazy, numbers));
    return VarRef(*this, i);
}

Status ArcEnv::remove_variable(const VarRef& var) const {
    // Checked before any lock is taken, through the lock-free id().
    check_invariant(var.env.same_environment(*this),
                    "ArcEnv::remove_variable: the variable belongs to another environment");
    // One write guard covers both the existence check and the removal, so no other thread can
    // remove the index in between.
    auto w = write();
    if (!w->has_index(var.index))
        return fail(ModelError::VariableNotExisting(std::to_string(var.index)));
    w->remove_variable(var.index);
    return {};
}

bool ArcEnv::equal_contents(const ArcEnv& a, const ArcEnv& b) {
    // One environment against itself: every variable finds itself, so only a NaN bound (never
    // equal to itself) can make the answer false.
    if (a.same_block(b)) return !a.read()->has_nan_bound();
    // variables() collects the indices under a's read lock and releases that lock before the loop
    // starts.
    for (const VarRef& va : a.variables()) {
        // Each step reads under its own lock, (not a snapshot).
        const Result<VariableEntry> ea = va.entry();
        if (!ea.has_value()) return false;  // removed meanwhile by another thread
        std::optional<VariableEntry> eb;
        {
            // b's guard is scoped so the entry is copied out and the lock released before the
            // comparisons.
            auto rb = b.read();
            const auto j = rb->index_of(ea->name);
            if (!j.has_value()) return false;
            eb = rb->entry_unchecked(*j);
        }
        if (ea->vtype != eb->vtype) return false;
        // Negated equality makes a NaN bound on either side count as a difference.
        if (!(ea->lower == eb->lower) || !(ea->upper == eb->upper)) return false;
    }
    return true;
}

// The copy is made under the read guard; copy_with_new_id gives it a fresh id, so it is never
// same_environment with this handle.
ArcEnv ArcEnv::deep_copy() const { return ArcEnv(read()->copy_with_new_id()); }

// ---------------------------------------------------------------------------------------------
// VarRef

Status VarRef::check_locked() const {
    if (!env.read()->has_index(index))
        return fail(ModelError::VariableNotExisting(std::to_string(index)));
    return {};
}

Result<std::string> VarRef::name() const {
    // The guard is kept in a local so the entry pointer stays valid until the copy is made; the
    // same holds for the accessors below.
    auto r = env.read();
    QM_TRY_ASSIGN(const VariableEntry* e, r->entry(index));
    return e->name;
}

Result<Vtype> VarRef::vtype() const {
    auto r = env.read();
    QM_TRY_ASSIGN(const VariableEntry* e, r->entry(index));
    return e->vtype;
}

Result<Bounds> VarRef::bounds() const {
    auto r = env.read();
    QM_TRY_ASSIGN(const VariableEntry* e, r->entry(index));
    return e->bounds();
}

Result<VariableEntry> VarRef::entry() const {
    auto r = env.read();
    QM_TRY_ASSIGN(const VariableEntry* e, r->entry(index));
    return *e;
}

Result<std::optional<VarRef>> VarRef::inverse() const {
    std::optional<uint32_t> link;
    {
        // The link is copied out and the guard released before any VarRef is built.
        auto r = env.read();
        QM_TRY_ASSIGN(const VariableEntry* e, r->entry(index));
        link = e->inverse;
    }
    if (!link.has_value()) return std::optional<VarRef>();
    return std::optional<VarRef>(VarRef(env, *link));
}

Result<uint64_t> VarRef::hash() const {
    // The name is copied under a read lock, so the hash fails with VariableNotExisting exactly
    // when name() does.
    QM_TRY_ASSIGN(const std::string n, name());
    SipHasher<1, 3> h(0, 0);
    h.write(n);
    h.write_u8(0xFF);
    return h.finish();
}

bool VarRef::is_equal(const VarRef& x, const VarRef& y) {
    if (x.index != y.index) return false;
    return ArcEnv::equal_contents(x.env, y.env);
}

Result<VarRef> VarRef::invert() const {
    QM_TRY(check());
    QM_TRY_ASSIGN(const Vtype vt, vtype());
    switch (vt) {
        case Vtype::Binary: {
            QM_TRY_ASSIGN(const std::optional<VarRef> partner, inverse());
            if (partner.has_value()) return *partner;
            // The write guard is taken only after inverse() has released its read guard, because
            // the lock throws instead of waiting.
            auto w = env.write();
            // Another thread may have removed x or created its partner since the reads above.
            if (!w->has_index(index))
                return fail(ModelError::VariableNotExisting(std::to_string(index)));
            // create_inverse adds an InvertedBinary partner named with a leading '~' and links the
            // two entries both ways.
            QM_TRY_ASSIGN(const uint32_t j, w->create_inverse(index));
            return VarRef(env, j);
        }
        case Vtype::InvertedBinary: {
            QM_TRY_ASSIGN(const std::optional<VarRef> partner, inverse());
            if (partner.has_value()) return *partner;
            return fail(ModelError::UnsupportedOperation("not"));
        }
        case Vtype::Spin:
        case Vtype::Integer:
        case Vtype::Real:
            break;
    }
    return fail(ModelError::UnsupportedOperation("not"));
}

std::string VarRef::debug_text() const {
    return "Var(id=" + std::to_string(index) + ", env_id=" + std::to_string(env.id()) + ")";
}

std::string VarRef::text() const {
    const Result<std::string> n = name();
    if (!n.has_value()) return "<deleted>";
    return "Var(" + *n + ")";
}

}  // namespace qm
