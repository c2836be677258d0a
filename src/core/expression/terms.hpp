#pragma once
// The term parts of an expression: Linear (one variable per term), Quadratic (a pair of
// variables, or a square) and HigherOrder (three or more factors), plus TermProduct, one term of
// a product before it is merged into an expression.
//
// Variables appear here only as 32-bit indices into the expression's environment; nothing in this
// header looks at variable types or takes a lock.
//
// Zero rules (they differ per part, keep them):
//  - Linear and Quadratic never create an entry for an added 0.0 (either sign), but an entry whose
//    additions cancel stays with 0.0.
//  - HigherOrder::add_term has no zero test: adding 0.0 to an absent key creates the entry.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/expression/sorted_terms.hpp"
#include "support/debug_form.hpp"
#include "support/index_table.hpp"

namespace qm {

// One variable with a coefficient (a linear term, or a partner within a quadratic row).
struct OneVarTerm {
    std::uint32_t idx;
    double bias;
    bool operator==(const OneVarTerm&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Linear: coefficients by variable index, ascending, at most one entry per index.
class Linear {
public:
    Linear() = default;

    // Adds `bias` to the coefficient of `idx`. 0.0 changes nothing; a cancelling sum keeps the
    // entry with 0.0. Amortised O(log n) whatever the index order (see SortedTerms).
    void add_term(std::uint32_t idx, double bias) { terms_.add(idx, bias); }

    // add_term for every entry of `other`, in ascending index order (zero entries skipped).
    void merge(const Linear& other);

    // Coefficient of `idx` (binary search); 0.0 when absent.
    double get(std::uint32_t idx) const { return terms_.get(idx); }
    bool contains(std::uint32_t idx) const { return terms_.find(idx) != terms_.size(); }

    std::size_t size() const { return terms_.size(); }
    bool empty() const { return terms_.empty(); }

    // The stored entries, ascending by index: indices()[k] has coefficient biases()[k].
    std::span<const std::uint32_t> indices() const { return terms_.keys(); }
    std::span<const double> biases() const { return terms_.values(); }
    OneVarTerm term(std::size_t k) const { return {indices()[k], biases()[k]}; }

    // Multiplies every coefficient by `factor` (all entries kept); flips every sign.
    void scale(double factor);
    void negate();
    void clear() noexcept { terms_.clear(); }
    void reserve(std::size_t n) { terms_.reserve(n); }
    void shrink_to_fit() { terms_.shrink_to_fit(); }
    // Entries the storage holds room for.
    std::size_t capacity() const noexcept { return terms_.capacity(); }

    // Appends an entry whose index is greater than every stored one (no zero test); falls back
    // to add_term otherwise. For builders that copy terms in index order.
    void push_back_sorted(std::uint32_t idx, double bias) { terms_.push_back_sorted(idx, bias); }

    std::size_t allocated_bytes() const noexcept { return terms_.allocated_bytes(); }

    // "Linear { biases: [OneVarTerm { idx: 0, bias: 1.0 }, ...] }"
    std::string debug_text() const;

private:
    detail::SortedTerms<std::uint32_t> terms_;
};

// ---------------------------------------------------------------------------------------------
// Quadratic: the coefficient of the pair {i, j} is stored once, in the row of min(i, j) under the
// partner max(i, j); a square {i, i} is row i, partner i. Rows ascend, partners ascend per row.
// Stored as one sorted array of packed (row, partner) keys, so a term costs 16 bytes.

// One stored quadratic term.
struct QuadraticTerm {
    std::uint32_t row;
    std::uint32_t partner;
    double bias;
    bool operator==(const QuadraticTerm&) const = default;
};

// The partners of one row: a view into a Quadratic, valid until the Quadratic changes.
class Neighborhood {
public:
    Neighborhood(std::uint32_t row, std::span<const std::uint64_t> keys,
                 std::span<const double> biases)
        : row_(row), keys_(keys), biases_(biases) {}
    std::uint32_t row() const noexcept { return row_; }
    std::size_t size() const noexcept { return keys_.size(); }
    bool empty() const noexcept { return keys_.empty(); }
    std::uint32_t partner(std::size_t k) const noexcept {
        return static_cast<std::uint32_t>(keys_[k]);
    }
    double bias(std::size_t k) const noexcept { return biases_[k]; }
    OneVarTerm term(std::size_t k) const noexcept { return {partner(k), biases_[k]}; }
    // The coefficients summed in partner order from -0.0 equal 0.0 (true when empty, false for
    // NaN).
    bool sums_to_zero() const noexcept;

private:
    std::uint32_t row_;
    std::span<const std::uint64_t> keys_;
    std::span<const double> biases_;
};

class Quadratic {
public:
    Quadratic() = default;

    static constexpr std::uint64_t pack(std::uint32_t i, std::uint32_t j) noexcept {
        std::uint32_t lo = i < j ? i : j;
        std::uint32_t hi = i < j ? j : i;
        return (static_cast<std::uint64_t>(lo) << 32) | hi;
    }
    static constexpr std::uint32_t row_of(std::uint64_t key) noexcept {
        return static_cast<std::uint32_t>(key >> 32);
    }
    static constexpr std::uint32_t partner_of(std::uint64_t key) noexcept {
        return static_cast<std::uint32_t>(key);
    }

    // Adds `bias` to the pair {i, j} (either order). 0.0 changes nothing.
    void add_term(std::uint32_t i, std::uint32_t j, double bias) { terms_.add(pack(i, j), bias); }

    // Coefficient of {i, j} (either order); 0.0 when absent. Inserts nothing.
    double get(std::uint32_t i, std::uint32_t j) const { return terms_.get(pack(i, j)); }

    // Number of stored terms (pairs), and whether there is none. An expression's quadratic part
    // "counts" exactly when it is non-empty: rows exist only while they hold a partner.
    std::size_t size() const { return terms_.size(); }
    bool empty() const { return terms_.empty(); }

    // Terms in storage order: rows ascending, partners ascending within a row.
    QuadraticTerm term(std::size_t k) const {
        auto keys = terms_.keys();
        return {row_of(keys[k]), partner_of(keys[k]), terms_.values()[k]};
    }
    std::span<const std::uint64_t> keys() const { return terms_.keys(); }
    std::span<const double> biases() const { return terms_.values(); }

    // Calls fn(Neighborhood) for every row, ascending.
    template <class Fn>
    void for_each_row(Fn&& fn) const {
        auto keys = terms_.keys();
        auto biases = terms_.values();
        for (std::size_t k = 0; k < keys.size();) {
            std::size_t end = k + 1;
            while (end < keys.size() && row_of(keys[end]) == row_of(keys[k])) ++end;
            fn(Neighborhood(row_of(keys[k]), keys.subspan(k, end - k), biases.subspan(k, end - k)));
            k = end;
        }
    }
    std::vector<Neighborhood> rows() const;

    void scale(double factor);
    void negate();
    void clear() noexcept { terms_.clear(); }
    void reserve(std::size_t n) { terms_.reserve(n); }
    void shrink_to_fit() { terms_.shrink_to_fit(); }
    std::size_t capacity() const noexcept { return terms_.capacity(); }
    void push_back_sorted(std::uint32_t i, std::uint32_t j, double bias) {
        terms_.push_back_sorted(pack(i, j), bias);
    }

    std::size_t allocated_bytes() const noexcept { return terms_.allocated_bytes(); }

    // "Quadratic { adj: [TwoVarTerm { idx: 0, neighborhood: Neighborhood([OneVarTerm { ... }]) }]
    // }"
    std::string debug_text() const;

private:
    detail::SortedTerms<std::uint64_t> terms_;
};

// ---------------------------------------------------------------------------------------------
// HigherOrder: coefficients keyed by the multiset of a term's variable indices. The key text is
// the indices sorted numerically, in decimal, joined with "-" ("2-3-10", "2-2-7"). Entries are
// kept in insertion order.
//
// Storage: each key is held in a compact canonical form (HigherOrder::Key): its distinct indices
// ascending, each followed by its multiplicity when some index repeats. So x*y*z costs three
// words and y**4000 two; products and sums work on this form in time proportional to the number
// of distinct indices, not to the degree. Lookups go through an open-addressing hash index over
// the entries (amortised O(1) insert and lookup). The expanded index lists that indices(k) hands
// out for keys with repeats are built on first request, all at once, and kept until the map
// changes.
//
// Readers may call the const members concurrently (the first reader that needs the expanded
// lists builds them while the others wait); writers need exclusive access.
class HigherOrder {
public:
    // A key in compact form: ascending distinct indices; when `runs`, each index is followed by
    // its multiplicity (at least one multiplicity above 1). A view, valid while its source is.
    struct Key {
        std::span<const std::uint32_t> words;
        bool runs = false;

        // Number of factors (repeats counted).
        std::size_t degree() const noexcept;
        // Number of distinct indices.
        std::size_t distinct() const noexcept { return runs ? words.size() / 2 : words.size(); }
        std::uint32_t index(std::size_t d) const noexcept { return runs ? words[2 * d] : words[d]; }
        std::uint32_t count(std::size_t d) const noexcept { return runs ? words[2 * d + 1] : 1; }
        bool operator==(const Key& o) const noexcept {
            return runs == o.runs &&
                   std::equal(words.begin(), words.end(), o.words.begin(), o.words.end());
        }
    };

    // The compact form of an index list (any order, repeats kept), in reusable scratch space.
    class KeyBuffer {
    public:
        // An empty list is a broken invariant (InternalFailure).
        Key encode(std::span<const std::uint32_t> indices);
        // The same for a list already sorted ascending.
        Key encode_sorted(std::span<const std::uint32_t> sorted);
        // Builds a key from runs (index, multiplicity >= 1) given in ascending index order: clear,
        // push_run for each run (a run of the index just pushed extends it), then key().
        void clear() noexcept {
            words_.clear();
            runs_ = false;
        }
        void push_run(std::uint32_t index, std::uint32_t count);
        Key key() const;

    private:
        std::vector<std::uint32_t> words_;  // always (index, count) pairs while building
        std::vector<std::uint32_t> sorted_;
        mutable std::vector<std::uint32_t> plain_;
        bool runs_ = false;
    };

    HigherOrder() = default;
    HigherOrder(const HigherOrder& other);
    HigherOrder(HigherOrder&& other) noexcept;
    HigherOrder& operator=(const HigherOrder& other);
    HigherOrder& operator=(HigherOrder&& other) noexcept;
    ~HigherOrder() = default;
    static HigherOrder with_capacity(std::size_t n);

    // The canonical key text of a list of indices (any order, repeats kept). An empty list is a
    // broken invariant (InternalFailure).
    static std::string key_of(std::span<const std::uint32_t> indices);
    // The indices of a key text, ascending with repeats. A text that is no canonical key is a
    // broken invariant (InternalFailure).
    static std::vector<std::uint32_t> key_indices(std::string_view key);

    // Coefficient of the term over `indices` (any order); 0.0 when absent. Inserts nothing.
    double get(std::span<const std::uint32_t> indices) const;
    double get(Key key) const noexcept;
    // The coefficient slot of the term over `indices` (any order), inserted with 0.0 when absent.
    double& entry(std::span<const std::uint32_t> indices);
    // The same for indices that are already sorted ascending (a stored key of another map).
    double& entry_sorted(std::span<const std::uint32_t> sorted_indices);
    // The same for a canonical key text.
    double& entry_key(std::string_view key);
    // The same for a key in compact form (of another map, or of a KeyBuffer).
    double& entry(Key key);
    // Adds `coefficient` to the slot of `indices`, with no zero test; returns the new value.
    double add_term(std::span<const std::uint32_t> indices, double coefficient);

    std::size_t size() const noexcept { return coefficients_.size(); }
    bool empty() const noexcept { return coefficients_.empty(); }

    // Entry k in map order: its key (compact form), its sorted indices with repeats, its key
    // text, its coefficient. The spans stay valid until the map changes.
    Key key_view(std::size_t k) const noexcept {
        const std::size_t begin = k == 0 ? 0 : end_of(ends_[k - 1]);
        return Key{std::span<const std::uint32_t>(pool_).subspan(begin, end_of(ends_[k]) - begin),
                   has_runs(ends_[k])};
    }
    std::span<const std::uint32_t> indices(std::size_t k) const {
        const Key key = key_view(k);
        return key.runs ? expanded(k) : key.words;
    }
    std::string key(std::size_t k) const;
    double coefficient(std::size_t k) const noexcept { return coefficients_[k]; }
    double& coefficient(std::size_t k) noexcept { return coefficients_[k]; }

    // Largest number of indices in any key (repeats counted); 0 when empty.
    std::size_t degree() const noexcept;
    // The coefficients summed in map order, starting from -0.0.
    double coefficient_sum() const noexcept;
    // Whether any coefficient is not 0.0 (a NaN counts as non-zero).
    bool has_nonzero() const noexcept;

    // For every key of a, then of b: get() from both equal as floats (absent = 0.0; NaN never).
    static bool coefficients_equal(const HigherOrder& a, const HigherOrder& b);

    void scale(double factor) noexcept;
    // Every coefficient c becomes 0.0 + c * factor: what adding the scaled entries to empty
    // slots gives (a product of -0.0 lands as 0.0).
    void scale_into_empty(double factor) noexcept;
    void negate() noexcept;
    void clear() noexcept;

    // Bytes held on the heap (capacity, not size).
    std::size_t allocated_bytes() const noexcept;

    // "HigherOrder { entries: {\"0-1-2\": 1.0, ...} }"
    std::string debug_text() const;

private:
    static constexpr std::uint64_t kRunsBit = std::uint64_t{1} << 63;
    static std::size_t end_of(std::uint64_t e) noexcept {
        return static_cast<std::size_t>(e & ~kRunsBit);
    }
    static bool has_runs(std::uint64_t e) noexcept { return (e & kRunsBit) != 0; }
    static std::uint64_t hash_of(Key key) noexcept;
    // The entry of `key` (with the tag of its hash), or nullptr.
    const std::uint32_t* find(Key key, std::uint32_t tag) const;
    std::span<const std::uint32_t> expanded(std::size_t k) const;
    void expand_to_end() const;

    std::vector<std::uint32_t> pool_;  // the compact keys, concatenated
    std::vector<std::uint64_t> ends_;  // key k is pool_[end(k - 1) (or 0), end(k)); top bit: runs
    std::vector<double> coefficients_;
    detail::IndexTable index_;  // entry numbers by key

    // Expanded index lists of the keys with repeats, for entries [0, expanded_count_):
    // key k (with runs) is expanded_[expanded_at_[k], expanded_at_[k + 1]).
    mutable std::vector<std::uint32_t> expanded_;
    mutable std::vector<std::size_t> expanded_at_;
    mutable std::atomic<std::size_t> expanded_count_{0};
    mutable std::atomic<bool> expanding_{false};
};

// ---------------------------------------------------------------------------------------------
// One term of a product of variables.
struct TermProduct {
    enum class Kind : std::uint8_t { Constant, Linear, Quadratic, HigherOrder };

    Kind kind = Kind::Constant;
    double coefficient = 0.0;
    std::uint32_t first = 0;             // Linear, Quadratic
    std::uint32_t second = 0;            // Quadratic
    std::vector<std::uint32_t> indices;  // HigherOrder: any order, repeats allowed

    static TermProduct constant(double c) { return {Kind::Constant, c, 0, 0, {}}; }
    static TermProduct linear(std::uint32_t i, double c) { return {Kind::Linear, c, i, 0, {}}; }
    static TermProduct quadratic(std::uint32_t i, std::uint32_t j, double c) {
        return {Kind::Quadratic, c, i, j, {}};
    }
    static TermProduct higher_order(std::vector<std::uint32_t> idx, double c) {
        return {Kind::HigherOrder, c, 0, 0, std::move(idx)};
    }
    bool operator==(const TermProduct&) const = default;
};

// A product term as product loops produce it: like TermProduct, but a higher-order term's
// factors are a compact key held elsewhere (valid until its holder changes), so that no index
// list is built per product.
struct TermProductRef {
    TermProduct::Kind kind = TermProduct::Kind::Constant;
    double coefficient = 0.0;
    std::uint32_t first = 0;   // Linear, Quadratic
    std::uint32_t second = 0;  // Quadratic
    HigherOrder::Key key;      // HigherOrder

    static TermProductRef constant(double c) { return {TermProduct::Kind::Constant, c, 0, 0, {}}; }
    static TermProductRef linear(std::uint32_t i, double c) {
        return {TermProduct::Kind::Linear, c, i, 0, {}};
    }
    static TermProductRef quadratic(std::uint32_t i, std::uint32_t j, double c) {
        return {TermProduct::Kind::Quadratic, c, i, j, {}};
    }
    static TermProductRef higher_order(HigherOrder::Key key, double c) {
        return {TermProduct::Kind::HigherOrder, c, 0, 0, key};
    }
    // The same term as a TermProduct (the key expanded into its index list).
    TermProduct to_product() const;
};

}  // namespace qm
