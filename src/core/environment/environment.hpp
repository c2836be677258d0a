#pragma once
// Environment: the registry of decision variables, as a plain value whose
// operations run under whatever exclusion the caller provides. All sharing goes through ArcEnv
// (core/environment/arc_env.hpp), which wraps one Environment in a never-waiting reader-writer
// lock; code outside the core reaches environments only through ArcEnv and VarRef.
//
// Variables get 32-bit indices in creation order (0, 1, 2, ...); an index is never given twice,
// so the index of a removed variable stays unused. Creation order is ascending index order.
//
// Storage (O(1) everything, about 90 bytes per variable plus its name's heap text, if any):
//  - entries live in pages of kPageSize slots addressed by index, with one "alive" bit per slot;
//    removal clears the slot and keeps the order of the others;
//  - the name map is an IndexTable (support/index_table.hpp) of indices keyed by the entries'
//    names, so names are stored once.
#include <bitset>
#include <cstddef>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/index_table.hpp"
#include "core/environment/types.hpp"
#include "error/model_error.hpp"

namespace qm {

class ArcEnv;

// One variable.
struct VariableEntry {
    std::string name;
    Vtype vtype = Vtype::Binary;
    Bound lower;
    Bound upper;
    // Binary: the index of its InvertedBinary partner once created; InvertedBinary: the index of
    // the Binary variable it inverts (when made by inversion); empty otherwise.
    std::optional<uint32_t> inverse;

    // An entry with bounds from bounds_for_vtype, the name as given
    // (the name rule is not applied) and no inverse link; or InvalidBounds.
    static Result<VariableEntry> make(std::string name, Vtype vtype,
                                      const std::optional<LazyBounds>& lazy);

    Bounds bounds() const noexcept { return {lower, upper}; }

    // Field by field; bounds compare as floats (NaN never equal).
    friend bool operator==(const VariableEntry&, const VariableEntry&) = default;
};

// The variable-name rule: the first character an ASCII letter ("must start with an alphabetic
// character."), every character an ASCII letter or digit, '_', ',', '(' or ')' ("must only
// contain alphanumeric characters, '_' or ','"). A failure is VariableNameInvalid(name, reason).
Status validate_variable_name(std::string_view name);

// "~" followed by the name.
std::string inverse_name(std::string_view name);

class Environment {
public:
    static constexpr std::size_t kPageSize = 1024;

    // Empty, with a fresh id from the process-wide counter.
    Environment();
    // A handle owning a new environment (defined in arc_env.cpp).
    static ArcEnv new_shared();

    // For decoders: an environment of the given (index, entry) pairs, with a fresh id. A later
    // pair with the same index replaces the earlier one, and a later name takes the name map's
    // entry. The next index is `next_index`, but at least one more than the highest index (0
    // when there is none), so that no later variable can take a decoded one's index.
    static Environment from_entries(std::vector<std::pair<uint32_t, VariableEntry>> entries,
                                    std::optional<uint32_t> next_index = std::nullopt);

    // Environments are moved, not copied (a copy must take a new id: use copy_with_new_id).
    Environment(Environment&&) noexcept = default;
    Environment& operator=(Environment&&) noexcept = default;
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    ~Environment() = default;

    // The same variables (indices, entries, links, order), name map and next index, under a new
    // id (the deep copy of ArcEnv).
    Environment copy_with_new_id() const;

    uint64_t id() const noexcept { return id_; }
    uint32_t next_index() const noexcept { return next_index_; }
    // The number of variables: existing ones only.
    std::size_t num_variables() const noexcept { return count_; }

    // Checks the name rule, taken name (VariableExists), bounds
    // (InvalidBounds), then the new variable at index next_index(). Nothing changes on failure.
    Result<uint32_t> add_variable(std::string_view name, Vtype vtype,
                                  const std::optional<LazyBounds>& lazy = std::nullopt);

    // add_variable; on VariableExists, retry once
    // with the name "{name}_{sqids(numbers)}", where numbers defaults to [index of the holder].
    Result<uint32_t> add_variable_with_fallback(
        std::string_view name, Vtype vtype, const std::optional<LazyBounds>& lazy = std::nullopt,
        std::optional<std::span<const uint64_t>> numbers = std::nullopt);

    // For an existing variable: InvalidInversion
    // "vtype {} cannot be inverted" for a non-Binary variable, VariableExists when "~name" is
    // taken; else the new InvertedBinary partner (index next_index(), bounds [0, 1]) linked both
    // ways. A missing index is an InternalFailure.
    Result<uint32_t> create_inverse(uint32_t index);

    // Removes an existing variable (a missing index is an
    // InternalFailure). The others keep their order; next_index() and links are unchanged.
    void remove_variable(uint32_t index);

    // Whether the index holds a variable.
    bool has_index(uint32_t index) const noexcept;
    // True when the index lies in the leading run of indices that all hold a variable (so it
    // holds one); false says nothing. Safe without the lock: the bound is read atomically, and
    // only writers (under the write lock) change it.
    bool in_dense_prefix(uint32_t index) const noexcept {
        return index < std::atomic_ref<uint32_t>(dense_).load(std::memory_order_acquire);
    }
    // The entry, or nullptr when the index holds no variable.
    const VariableEntry* find(uint32_t index) const noexcept;
    // The entry, or VariableNotExisting carrying the index in decimal.
    Result<const VariableEntry*> entry(uint32_t index) const;
    // The entry of an index known to exist (a missing index
    // is an InternalFailure).
    const VariableEntry& entry_unchecked(uint32_t index) const;
    VariableEntry& entry_unchecked(uint32_t index);

    // Lookups by name (vtype_of fails with VariableNotExisting carrying the name).
    std::optional<uint32_t> index_of(std::string_view name) const;
    bool contains(std::string_view name) const { return index_of(name).has_value(); }
    Result<Vtype> vtype_of(std::string_view name) const;

    // Calls f(uint32_t index, const VariableEntry& entry) for every variable in creation order.
    template <class F>
    void for_each(F&& f) const {
        for (std::size_t p = 0; p < pages_.size(); ++p) {
            const Page* page = pages_[p].get();
            if (page == nullptr || page->alive.none()) continue;
            for (std::size_t s = 0; s < kPageSize; ++s)
                if (page->alive.test(s))
                    f(static_cast<uint32_t>(p * kPageSize + s), page->entries[s]);
        }
    }
    // The indices of all variables in creation order.
    std::vector<uint32_t> indices() const;
    // (index, entry) pairs in creation order (copies).
    std::vector<std::pair<uint32_t, VariableEntry>> entries() const;

    // Same indices, entries, names and next index (ids not compared).
    bool same_contents_and_indices(const Environment& other) const;

    // Approximate heap bytes held (for benchmarks).
    std::size_t memory_bytes() const noexcept;

private:
    struct Page {
        VariableEntry entries[kPageSize];
        std::bitset<kPageSize> alive;
    };
    struct NoId {};
    explicit Environment(NoId) noexcept {}

    uint32_t name_tag(std::string_view name) const noexcept;
    VariableEntry* slot(uint32_t index) noexcept;
    const VariableEntry* slot(uint32_t index) const noexcept;
    // Puts an entry under an index (replacing what is there) and enters its name; when
    // `name_may_be_taken`, another index holding the name loses it first.
    void place(uint32_t index, VariableEntry entry, bool name_may_be_taken);
    void place_entry(uint32_t index, VariableEntry entry, bool name_may_be_taken);
    uint32_t take_next_index();

    std::vector<std::unique_ptr<Page>> pages_;
    detail::IndexTable names_;
    std::size_t count_ = 0;
    uint64_t id_ = 0;
    uint32_t next_index_ = 0;
    // Every index below holds a variable (the lowest index without one, or next_index_); read
    // and written through std::atomic_ref (see in_dense_prefix).
    mutable uint32_t dense_ = 0;
};

// The environment-id counter: takes the next process-unique id (fetch-and-add 1, sequentially
// consistent; the first id of a process is 0).
uint64_t take_environment_id() noexcept;

}  // namespace qm
