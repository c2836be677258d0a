#pragma once
// SortedTerms: the storage behind the linear and quadratic parts of an expression.
//
// A map from an unsigned integer key to a float coefficient, kept as two parallel arrays sorted
// by key (keys and coefficients apart, so a stored term costs sizeof(Key) + 8 bytes). Additions
// that land at the end of the sorted arrays, or on a key that is already stored, are applied at
// once; any other addition goes to a pending tail in arrival order. The tail is folded in by one
// stable sort and one merge the next time the terms are read, so n additions in any key order
// cost O(n log n) in all, and the sums per key follow the exact order of the additions:
// stored value first (when the key was stored), then each pending addition in arrival order.
//
// Coefficients of 0.0 (either sign) are never added, so a new entry is never made for 0.0, while
// an entry whose additions cancel keeps its 0.0.
//
// Readers may call the const members concurrently: the first one to see a pending tail folds it
// in while the others wait; writers (non-const members) need exclusive access, as for any value.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace qm::detail {

template <class Key>
class SortedTerms {
    static_assert(std::is_unsigned_v<Key>);

public:
    struct Pending {
        Key key;
        double value;
    };

    SortedTerms() = default;
    SortedTerms(const SortedTerms& other) {
        other.normalize();
        keys_ = other.keys_;
        values_ = other.values_;
    }
    SortedTerms(SortedTerms&& other) noexcept
        : keys_(std::move(other.keys_)),
          values_(std::move(other.values_)),
          pending_(std::move(other.pending_)),
          state_(other.state_.load(std::memory_order_relaxed)) {
        other.clear();
    }
    SortedTerms& operator=(const SortedTerms& other) {
        if (this != &other) {
            SortedTerms copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    SortedTerms& operator=(SortedTerms&& other) noexcept {
        if (this != &other) {
            keys_ = std::move(other.keys_);
            values_ = std::move(other.values_);
            pending_ = std::move(other.pending_);
            state_.store(other.state_.load(std::memory_order_relaxed), std::memory_order_relaxed);
            other.clear();
        }
        return *this;
    }
    ~SortedTerms() = default;

    // Adds `value` to the coefficient of `key`; 0.0 of either sign changes nothing.
    void add(Key key, double value) {
        if (value == 0.0) return;
        if (pending_.empty()) {
            if (keys_.empty() || key > keys_.back()) {
                keys_.push_back(key);
                values_.push_back(value);
                return;
            }
            if (key == keys_.back()) {
                values_.back() += value;
                return;
            }
            auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
            if (*it == key) {  // it != end: key < keys_.back()
                values_[static_cast<std::size_t>(it - keys_.begin())] += value;
                return;
            }
        }
        pending_.push_back(Pending{key, value});
        state_.store(kDirty, std::memory_order_relaxed);
    }

    // Appends the term (key, value) that sorts after every stored and pending key, with no zero
    // test. For builders that produce terms in key order (copies, splits, decoders).
    void push_back_sorted(Key key, double value) {
        if (!pending_.empty() || (!keys_.empty() && key <= keys_.back())) {
            add(key, value);
            return;
        }
        keys_.push_back(key);
        values_.push_back(value);
    }

    void reserve(std::size_t n) {
        keys_.reserve(n);
        values_.reserve(n);
    }

    void clear() noexcept {
        keys_.clear();
        values_.clear();
        pending_.clear();
        state_.store(kClean, std::memory_order_relaxed);
    }

    // Releases unused capacity (after a build, to keep the stored size per term minimal).
    void shrink_to_fit() {
        normalize();
        keys_.shrink_to_fit();
        values_.shrink_to_fit();
        pending_.shrink_to_fit();
    }

    std::size_t size() const {
        normalize();
        return keys_.size();
    }
    bool empty() const { return size() == 0; }

    std::span<const Key> keys() const {
        normalize();
        return keys_;
    }
    std::span<const double> values() const {
        normalize();
        return values_;
    }
    // Coefficients for in-place changes of every entry (scaling, negation).
    std::span<double> values_mut() {
        normalize();
        return values_;
    }

    // Position of `key`, or size() when absent.
    std::size_t find(Key key) const {
        normalize();
        auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
        if (it == keys_.end() || *it != key) return keys_.size();
        return static_cast<std::size_t>(it - keys_.begin());
    }

    // Coefficient of `key`; 0.0 when absent.
    double get(Key key) const {
        std::size_t pos = find(key);
        return pos == keys_.size() ? 0.0 : values_[pos];
    }

    // Bytes held by the arrays (capacity, not size): the memory cost of the stored terms.
    std::size_t allocated_bytes() const noexcept {
        return keys_.capacity() * sizeof(Key) + values_.capacity() * sizeof(double) +
               pending_.capacity() * sizeof(Pending);
    }

    // Folds the pending tail into the sorted arrays. Safe to call from concurrent readers.
    void normalize() const {
        if (state_.load(std::memory_order_acquire) == kClean) return;
        normalize_slow();
    }

    bool operator==(const SortedTerms&) const = delete;

private:
    static constexpr std::uint8_t kClean = 0;
    static constexpr std::uint8_t kDirty = 1;
    static constexpr std::uint8_t kBusy = 2;

    void normalize_slow() const {
        std::uint8_t expected = kDirty;
        if (state_.compare_exchange_strong(expected, kBusy, std::memory_order_acq_rel)) {
            try {
                fold_pending();
            } catch (...) {
                state_.store(kDirty, std::memory_order_release);
                throw;
            }
            state_.store(kClean, std::memory_order_release);
            return;
        }
        while (state_.load(std::memory_order_acquire) != kClean) std::this_thread::yield();
    }

    static void sort_pending(std::vector<Pending>& items) {
        if (items.size() < 512) {
            std::stable_sort(items.begin(), items.end(),
                             [](const Pending& a, const Pending& b) { return a.key < b.key; });
            return;
        }
        // LSD radix sort by bytes (stable), skipping the bytes in which all keys agree.
        constexpr std::size_t kBytes = sizeof(Key);
        std::vector<std::size_t> counts(kBytes * 256, 0);
        for (const Pending& p : items)
            for (std::size_t b = 0; b < kBytes; ++b) ++counts[b * 256 + ((p.key >> (8 * b)) & 0xFF)];
        std::vector<Pending> buffer(items.size());
        for (std::size_t b = 0; b < kBytes; ++b) {
            std::size_t* count = &counts[b * 256];
            if (count[(items.front().key >> (8 * b)) & 0xFF] == items.size()) continue;
            std::size_t sum = 0;
            for (std::size_t d = 0; d < 256; ++d) {
                std::size_t c = count[d];
                count[d] = sum;
                sum += c;
            }
            for (const Pending& p : items) buffer[count[(p.key >> (8 * b)) & 0xFF]++] = p;
            items.swap(buffer);
        }
    }

    void fold_pending() const {
        sort_pending(pending_);
        const std::size_t m = pending_.size();
        // Number of pending keys that are not stored yet.
        std::size_t fresh = 0;
        for (std::size_t p = 0, s = 0; p < m;) {
            Key key = pending_[p].key;
            while (p < m && pending_[p].key == key) ++p;
            while (s < keys_.size() && keys_[s] < key) ++s;
            if (s == keys_.size() || keys_[s] != key) ++fresh;
        }
        if (keys_.empty() || pending_.front().key > keys_.back()) {
            // Every pending key sorts after the stored ones: append the folded groups in place
            // (reserved first, so nothing below throws).
            keys_.reserve(keys_.size() + fresh);
            values_.reserve(values_.size() + fresh);
            for (std::size_t p = 0; p < m;) {
                Key key = pending_[p].key;
                double v = pending_[p++].value;
                while (p < m && pending_[p].key == key) v += pending_[p++].value;
                keys_.push_back(key);
                values_.push_back(v);
            }
        } else {
            std::vector<Key> keys;
            std::vector<double> values;
            keys.reserve(keys_.size() + fresh);
            values.reserve(keys_.size() + fresh);
            std::size_t s = 0;
            for (std::size_t p = 0; p < m;) {
                Key key = pending_[p].key;
                while (s < keys_.size() && keys_[s] < key) {
                    keys.push_back(keys_[s]);
                    values.push_back(values_[s++]);
                }
                double v;
                if (s < keys_.size() && keys_[s] == key) {
                    v = values_[s++];
                } else {
                    v = pending_[p++].value;
                }
                while (p < m && pending_[p].key == key) v += pending_[p++].value;
                keys.push_back(key);
                values.push_back(v);
            }
            keys.insert(keys.end(), keys_.begin() + static_cast<std::ptrdiff_t>(s), keys_.end());
            values.insert(values.end(), values_.begin() + static_cast<std::ptrdiff_t>(s), values_.end());
            keys_.swap(keys);
            values_.swap(values);
        }
        std::vector<Pending>().swap(pending_);
    }

    mutable std::vector<Key> keys_;
    mutable std::vector<double> values_;
    mutable std::vector<Pending> pending_;
    mutable std::atomic<std::uint8_t> state_{kClean};
};

}  // namespace qm::detail
