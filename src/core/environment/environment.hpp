#pragma once
// Environment: the registry of decision variables, as a plain value whose
// operations run under whatever exclusion the caller provides. All sharing goes through ArcEnv
// (core/environment/arc_env.hpp), which wraps one Environment in a never-waiting reader-writer
// lock; code outside the core reaches environments only through ArcEnv and VarRef.
//
// Variables get 32-bit indices in creation order (0, 1, 2, ...); an index is never given twice,
// so the index of a removed variable stays unused. Creation order is ascending index order.
//
// Storage (O(1) everything, about 80 bytes per variable plus its name's heap text, if any):
//  - entries live in pages addressed by index. The first pages are small so that a small
//    environment stays small: page 0 holds indices [0, 4), page k (1 <= k < kSmallPages) holds
//    [2^(k+1), 2^(k+2)), and from index kPageSize on every page holds kPageSize indices. A page
//    is allocated when a variable first lands in it. A dense page has one slot per index, with
//    one "alive" bit per slot; removal clears the slot and keeps the order of the others, and an
//    entry keeps its address until its variable is removed. A sparse page (only made by bulk
//    construction, for a full-size page that few variables occupy) holds just its occupied
//    slots, ascending, so that memory follows the number of variables and not the spread of
//    their indices; it turns dense once it holds more than kSparseLimit variables. Entries of a
//    sparse page may move when a variable of that page is added or removed;
//  - the name map is an IndexTable (support/index_table.hpp) of indices keyed by the entries'
//    names, so names are stored once.
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/environment/types.hpp"
#include "error/model_error.hpp"
#include "support/index_table.hpp"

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
static_assert(sizeof(VariableEntry) <= 64, "a variable's entry fits in one cache line");

// The variable-name rule: the first character an ASCII letter ("must start with an alphabetic
// character."), every character an ASCII letter or digit, '_', ',', '(' or ')' ("must only
// contain alphanumeric characters, '_' or ','"). A failure is VariableNameInvalid(name, reason).
Status validate_variable_name(std::string_view name);

// "~" followed by the name.
std::string inverse_name(std::string_view name);

class Environment {
public:
    static constexpr std::size_t kPageSize = 1024;
    // Pages below kPageSize: sizes 4, 4, 8, ..., kPageSize / 2.
    static constexpr std::size_t kSmallPages = 9;
    // The most variables a sparse page holds (see the storage notes above).
    static constexpr std::size_t kSparseLimit = kPageSize / 4;

    class Bulk;

    // Empty, with a fresh id from the process-wide counter.
    Environment();
    // A handle owning a new environment (defined in arc_env.cpp).
    static ArcEnv new_shared();

    // For decoders: an environment of the given (index, entry) pairs, with a fresh id. A later
    // pair with the same index replaces the earlier one, and a name goes to the last pair that
    // remains among those bearing it. The next index is `next_index`, but at least one more than
    // the highest index (0 when there is none), so that no later variable can take a decoded one's
    // index. Built in bulk (see Environment::Bulk).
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

    // Lookups by name (vtype_of fails with VariableNotExisting carrying the name).
    std::optional<uint32_t> index_of(std::string_view name) const;
    bool contains(std::string_view name) const { return index_of(name).has_value(); }
    // The number of names that index_of finds: num_variables(), unless bulk construction was
    // given two entries of one name (a decoder refuses such an environment).
    std::size_t num_names() const noexcept { return names_.size(); }
    Result<Vtype> vtype_of(std::string_view name) const;

    // Calls f(uint32_t index, const VariableEntry& entry) for every variable in creation order.
    template <class F>
    void for_each(F&& f) const {
        for (std::size_t p = 0; p < pages_.size(); ++p) {
            if (pages_[p] == nullptr) continue;
            const Page& page = *pages_[p];
            const PageSpan span = page_span(p);
            if (!page.dense()) {
                for (std::size_t k = 0; k < page.slots.size(); ++k)
                    f(static_cast<uint32_t>(span.first + page.slots[k]), page.items[k]);
                continue;
            }
            for (std::size_t w = 0; w * 64 < span.size; ++w)
                for (uint64_t bits = page.alive[w]; bits != 0; bits &= bits - 1) {
                    const std::size_t s = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
                    f(static_cast<uint32_t>(span.first + s), page.entries[s]);
                }
        }
    }
    // The indices of all variables in creation order.
    std::vector<uint32_t> indices() const;
    // (index, entry) pairs in creation order (copies).
    std::vector<std::pair<uint32_t, VariableEntry>> entries() const;

    // Same indices, entries, names and next index (ids not compared).
    bool same_contents_and_indices(const Environment& other) const;

    // Whether some variable has a NaN bound value (then the environment does not equal itself by
    // contents). Kept up to date by every operation that places or removes an entry.
    bool has_nan_bound() const noexcept { return nan_bound_count_ != 0; }

    // Approximate heap bytes held (for benchmarks).
    std::size_t memory_bytes() const noexcept;

private:
    // One page that holds a variable. Dense (`entries` set): an entry and an alive bit per slot.
    // Sparse (`entries` null): the occupied slots ascending, and their entries in that order.
    struct Page {
        // Dense: room for one entry per slot, where exactly the alive slots hold one. The room
        // is the page's own, or a part of `block` (shared by the pages that bulk construction
        // allocates at once).
        VariableEntry* entries = nullptr;
        std::unique_ptr<uint64_t[]> alive;
        std::shared_ptr<std::byte[]> block;
        std::vector<uint16_t> slots;
        std::vector<VariableEntry> items;
        uint32_t live = 0;      // variables in the page
        uint32_t capacity = 0;  // dense: slots

        Page() = default;
        Page(const Page&) = delete;
        Page& operator=(const Page&) = delete;
        ~Page();

        bool dense() const noexcept { return entries != nullptr; }
        // Dense pages only.
        bool test(std::size_t s) const noexcept { return ((alive[s / 64] >> (s % 64)) & 1) != 0; }
        // The entry of a slot, or nullptr.
        VariableEntry* get(std::size_t s) noexcept {
            if (dense()) return test(s) ? &entries[s] : nullptr;
            return get_sparse(s);
        }
        VariableEntry* get_sparse(std::size_t s) noexcept;
        // Makes room so that the next insert cannot fail (sparse pages grow their lists).
        void reserve_one();
        // Puts an entry into a free slot; after reserve_one it does not throw.
        void insert(std::size_t s, VariableEntry&& entry);
        // Empties an occupied slot (releasing the entry's name text).
        void erase(std::size_t s) noexcept;
    };
    struct PageSpan {
        std::size_t first;  // the first index of the page
        std::size_t size;   // indices in the page
    };
    // The indices a page holds.
    static constexpr PageSpan page_span(std::size_t page) noexcept {
        if (page == 0) return {0, 4};
        if (page < kSmallPages) return {std::size_t{2} << page, std::size_t{2} << page};
        return {(page - kSmallPages + 1) * kPageSize, kPageSize};
    }
    // The page of an index, and the slot within it.
    static constexpr std::pair<std::size_t, std::size_t> locate(uint32_t index) noexcept {
        if (index >= kPageSize) return {index / kPageSize + kSmallPages - 1, index % kPageSize};
        if (index < 4) return {0, index};
        const auto page = static_cast<std::size_t>(std::bit_width(index)) - 2;
        return {page, index - (std::size_t{2} << page)};
    }
    // A new dense page (no variable yet) for the page number, in its own room, or at `room`
    // (inside `block`) when that is given.
    static std::unique_ptr<Page> make_page(std::size_t page,
                                           std::shared_ptr<std::byte[]> block = nullptr,
                                           std::byte* room = nullptr);
    // A new sparse page with room for `n` variables.
    static std::unique_ptr<Page> make_sparse_page(std::size_t n);
    // A copy of a page.
    static std::unique_ptr<Page> copy_page(const Page& from, std::size_t page);
    // Turns a sparse page dense.
    void make_dense(std::size_t page);
    struct NoId {};
    explicit Environment(NoId) noexcept {}

    uint32_t name_tag(std::string_view name) const noexcept;
    // The first index at or after `from` that holds no variable (or the highest index).
    uint32_t end_of_run(uint32_t from) const noexcept;
    VariableEntry* slot(uint32_t index) noexcept;
    const VariableEntry* slot(uint32_t index) const noexcept;
    // Puts a new variable's entry under a free index and enters its name.
    void place(uint32_t index, VariableEntry&& entry);
    uint32_t take_next_index();

    std::vector<std::unique_ptr<Page>> pages_;  // null: no variable in the page
    detail::IndexTable names_;
    std::size_t count_ = 0;
    std::size_t nan_bound_count_ = 0;  // variables with a NaN bound value
    uint64_t id_ = 0;
    uint32_t next_index_ = 0;
    // Every index below holds a variable (the lowest index without one, or next_index_); read
    // and written through std::atomic_ref (see in_dense_prefix).
    mutable uint32_t dense_ = 0;
};

// Bulk construction (for decoders): the caller first announces every index it will put, so that
// each page is allocated once with its final kind (a full-size page that few announced indices
// occupy is sparse); then it puts the entries in any order, and finish() builds the name map in
// one pass. A later entry of the same index replaces the earlier one; a name goes to the entry
// put last among those that remain. An index that was not announced still works (its page is
// made dense on demand).
class Environment::Bulk {
public:
    Bulk() = default;

    // Announces an index that put() will receive (repeats allowed); only before the first put().
    void expect(uint32_t index);
    void put(uint32_t index, VariableEntry&& entry);
    // The same for an entry of the type's default range and no inverse link, made in its slot.
    void put(uint32_t index, std::string_view name, Vtype vtype);
    // The entry under an index, or nullptr (for setting links after the puts).
    VariableEntry* find(uint32_t index) noexcept { return env_.slot(index); }
    // The environment; its next index is `next_index`, but at least one more than the highest
    // index put (0 when there is none).
    Environment finish(std::optional<uint32_t> next_index = std::nullopt) &&;

private:
    void allocate();
    // Records a put of a name under an index; the page of the index, made if need be.
    Page& note(uint32_t index, std::string_view name);
    // Puts an entry under an index of its page.
    void place(Page& page, uint32_t index, VariableEntry&& entry);

    struct Named {
        uint32_t index;
        uint32_t tag;  // of the name put under it
    };
    Environment env_;
    std::vector<uint32_t> expected_per_page_;
    std::vector<Named> order_;  // the puts, in order
    std::size_t expected_ = 0;
    uint64_t highest_plus_one_ = 0;
    bool allocated_ = false;
};

// The environment-id counter: takes the next process-unique id (fetch-and-add 1, sequentially
// consistent; the first id of a process is 0).
uint64_t take_environment_id() noexcept;

}  // namespace qm
