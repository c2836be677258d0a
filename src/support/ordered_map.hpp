#pragma once
// OrderedMap<K, V>: an insertion-ordered hash map.
//
//  - Iteration follows insertion order. Entries are `std::pair<K, V>` kept in one vector, so
//    `for (auto& [key, value] : map)` works; the key of an entry must never be changed through an
//    iterator (it would corrupt the lookup table); values may be changed freely.
//  - Lookup, insertion and in-place replacement are O(1) amortised; keys can be looked up by any
//    type the hash and equality accept (for std::string keys: std::string_view, const char*).
//  - insert_or_assign() on a present key replaces the value in place: the entry keeps its
//    position.
//  - erase()/take()/erase_at() keep the order of the remaining entries (a shifting
//    removal): O(n). Remove many entries at once with retain(), which is O(n) in
//    total.
//  - Positional access: nth(i), key_at(i), value_at(i), index_of(key); find(key) gives an
//    iterator (end() when absent).
//  - operator== compares as a map: same size and every key maps to an equal value,
//    whatever the order. Use equal_in_order() to compare orders too.
//
// The hash needs no random seed: the lookup table mixes every hash (see index_table.hpp), and
// no behaviour depends on the hash values since iteration follows insertion order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/index_table.hpp"
#include "support/internal_failure.hpp"
#include "support/mapped_memory.hpp"

namespace qm {

// The default hash of OrderedMap: std::hash, made transparent for text keys.
template <class K>
struct OrderedMapHash {
    uint64_t operator()(const K& key) const noexcept(noexcept(std::hash<K>{}(key))) {
        return static_cast<uint64_t>(std::hash<K>{}(key));
    }
};

template <>
struct OrderedMapHash<std::string> {
    using is_transparent = void;
    uint64_t operator()(std::string_view key) const noexcept {
        return static_cast<uint64_t>(std::hash<std::string_view>{}(key));
    }
};

template <class K, class V, class Hash = OrderedMapHash<K>, class KeyEqual = std::equal_to<>>
class OrderedMap {
public:
    using key_type = K;
    using mapped_type = V;
    using value_type = std::pair<K, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<value_type> init) {
        reserve(init.size());
        for (const auto& [k, v] : init) insert_or_assign(k, v);
    }

    // --- size and iteration (insertion order) ---

    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    void reserve(std::size_t n) {
        // The room is about to be filled: a large one is mapped at once.
        if (n > entries_.size()) reserve_mapped(entries_, n - entries_.size());
        table_.reserve(n);
    }
    void clear() noexcept {
        entries_.clear();
        table_.clear();
    }

    iterator begin() noexcept { return entries_.begin(); }
    iterator end() noexcept { return entries_.end(); }
    const_iterator begin() const noexcept { return entries_.begin(); }
    const_iterator end() const noexcept { return entries_.end(); }
    const_iterator cbegin() const noexcept { return entries_.begin(); }
    const_iterator cend() const noexcept { return entries_.end(); }

    // The entries in insertion order, read-only.
    const std::vector<value_type>& entries() const noexcept { return entries_; }

    // --- positional access (0 <= i < size(); otherwise InternalFailure) ---

    value_type& nth(std::size_t i) {
        check_position(i);
        return entries_[i];
    }
    const value_type& nth(std::size_t i) const {
        check_position(i);
        return entries_[i];
    }
    const K& key_at(std::size_t i) const { return nth(i).first; }
    V& value_at(std::size_t i) { return nth(i).second; }
    const V& value_at(std::size_t i) const { return nth(i).second; }
    value_type& front() { return nth(0); }
    value_type& back() { return nth(size() - 1); }
    const value_type& front() const { return nth(0); }
    const value_type& back() const { return nth(size() - 1); }

    // --- lookup ---

    // The position of `key`, or nothing.
    template <class Q>
    std::optional<std::size_t> index_of(const Q& key) const {
        const uint32_t* id = find_id(key);
        if (id == nullptr) return std::nullopt;
        return static_cast<std::size_t>(*id);
    }
    template <class Q>
    bool contains(const Q& key) const {
        return find_id(key) != nullptr;
    }
    // An iterator to the entry of `key`, or end().
    template <class Q>
    iterator find(const Q& key) {
        const uint32_t* id = find_id(key);
        return id == nullptr ? end() : begin() + static_cast<std::ptrdiff_t>(*id);
    }
    template <class Q>
    const_iterator find(const Q& key) const {
        const uint32_t* id = find_id(key);
        return id == nullptr ? end() : begin() + static_cast<std::ptrdiff_t>(*id);
    }
    // A pointer to the value of `key`, or nullptr.
    template <class Q>
    V* get(const Q& key) {
        const uint32_t* id = find_id(key);
        return id == nullptr ? nullptr : &entries_[*id].second;
    }
    template <class Q>
    const V* get(const Q& key) const {
        const uint32_t* id = find_id(key);
        return id == nullptr ? nullptr : &entries_[*id].second;
    }
    // Starts loading the table slot where a lookup of `key` begins, for a caller that inserts
    // many keys it knows ahead (a table larger than the cache misses on nearly every key).
    template <class Q>
    void prefetch(const Q& key) const noexcept {
        table_.prefetch(tag_of(key));
    }
    // The value of a key that must be present (else InternalFailure with `what`).
    template <class Q>
    V& at(const Q& key, const char* what = "OrderedMap::at: key not present") {
        V* v = get(key);
        check_invariant(v != nullptr, what);
        return *v;
    }
    template <class Q>
    const V& at(const Q& key, const char* what = "OrderedMap::at: key not present") const {
        const V* v = get(key);
        check_invariant(v != nullptr, what);
        return *v;
    }

    // --- insertion ---

    // Inserts (key, value) at the end, or replaces the value of a present key in place.
    // Returns the entry's position and whether it is new.
    std::pair<std::size_t, bool> insert_or_assign(K key, V value) {
        const uint32_t tag = tag_of(key);
        if (uint32_t* id = table_.find(tag, eq_for(key))) {
            entries_[*id].second = std::move(value);
            return {*id, false};
        }
        append(tag, std::move(key), std::move(value));
        return {entries_.size() - 1, true};
    }

    // Inserts (key, V(args...)) at the end unless the key is present (then nothing changes).
    // Returns the entry's position and whether it was inserted.
    template <class... Args>
    std::pair<std::size_t, bool> try_emplace(K key, Args&&... args) {
        const uint32_t tag = tag_of(key);
        if (const uint32_t* id = table_.find(tag, eq_for(key))) return {*id, false};
        append(tag, std::move(key), V(std::forward<Args>(args)...));
        return {entries_.size() - 1, true};
    }

    // The value of `key`, inserted as V() at the end when missing.
    V& get_or_insert(K key) { return entries_[try_emplace(std::move(key)).first].second; }

    // --- order-keeping removal (O(n)) ---

    // Removes `key`; the remaining entries keep their order. Returns whether it was present.
    template <class Q>
    bool erase(const Q& key) {
        return take(key).has_value();
    }

    // Removes `key` and returns its value.
    template <class Q>
    std::optional<V> take(const Q& key) {
        const uint32_t* id = find_id(key);
        if (id == nullptr) return std::nullopt;
        const std::size_t pos = *id;
        std::optional<V> value(std::move(entries_[pos].second));
        erase_at(pos);
        return value;
    }

    // Removes the entry at position i; the remaining entries keep their order.
    void erase_at(std::size_t i) {
        check_position(i);
        table_.erase(tag_of(entries_[i].first), static_cast<uint32_t>(i));
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
        if (i != entries_.size()) {
            const auto pos = static_cast<uint32_t>(i);
            table_.for_each_id([pos](uint32_t& id) {
                if (id > pos) --id;
            });
        }
    }

    // Keeps the entries for which keep(key, value) is true, in order; returns how many were
    // removed. O(n).
    template <class Pred>
    std::size_t retain(Pred keep) {
        std::size_t out = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (keep(std::as_const(entries_[i].first), entries_[i].second)) {
                if (out != i) entries_[out] = std::move(entries_[i]);
                ++out;
            }
        }
        const std::size_t removed = entries_.size() - out;
        if (removed != 0) {
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(out), entries_.end());
            rebuild_table();
        }
        return removed;
    }

    // Reorders the entries by less(a, b) on `const value_type&` (stable). O(n log n).
    template <class Less>
    void sort_by(Less less) {
        std::stable_sort(entries_.begin(), entries_.end(), less);
        rebuild_table();
    }

    // --- copying ---

    // A copy whose values are made by copy(value), one entry at a time in order (for a copy that
    // polls for an interruption, say): when copy throws, the partial copy is dropped and *this
    // is as it was. The lookup table is copied whole; no key is hashed again.
    template <class Copy>
    OrderedMap copy_with(Copy copy) const {
        OrderedMap out;
        reserve_mapped(out.entries_, entries_.size());
        for (const auto& [key, value] : entries_) out.entries_.emplace_back(key, copy(value));
        out.table_ = table_;
        return out;
    }

    // --- comparison ---

    // Same size and every key maps to an equal value (order ignored).
    friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
        if (a.size() != b.size()) return false;
        for (const auto& [k, v] : a.entries_) {
            const V* w = b.get(k);
            if (w == nullptr || !(*w == v)) return false;
        }
        return true;
    }
    // Same entries in the same order.
    bool equal_in_order(const OrderedMap& other) const { return entries_ == other.entries_; }

private:
    template <class Q>
    uint32_t tag_of(const Q& key) const {
        return detail::table_tag(hash_(key));
    }
    template <class Q>
    auto eq_for(const Q& key) const {
        return [this, &key](uint32_t id) { return eq_(entries_[id].first, key); };
    }
    template <class Q>
    const uint32_t* find_id(const Q& key) const {
        return table_.find(tag_of(key), eq_for(key));
    }
    void append(uint32_t tag, K&& key, V&& value) {
        check_invariant(entries_.size() < std::numeric_limits<uint32_t>::max(),
                        "OrderedMap: too many entries");
        entries_.emplace_back(std::move(key), std::move(value));
        try {
            table_.insert_new(tag, static_cast<uint32_t>(entries_.size() - 1));
        } catch (...) {
            entries_.pop_back();
            throw;
        }
    }
    void rebuild_table() {
        table_.clear();
        table_.reserve(entries_.size());
        for (std::size_t i = 0; i < entries_.size(); ++i)
            table_.insert_new(tag_of(entries_[i].first), static_cast<uint32_t>(i));
    }
    void check_position(std::size_t i) const {
        check_invariant(i < entries_.size(), "OrderedMap: position out of range");
    }

    std::vector<value_type> entries_;
    detail::IndexTable table_;
    [[no_unique_address]] Hash hash_{};
    [[no_unique_address]] KeyEqual eq_{};
};

}  // namespace qm
