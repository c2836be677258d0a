#pragma once
// SortedTerms: the storage behind the linear and quadratic parts of an expression.
//
// A map from an unsigned integer key to a float coefficient, kept as two parallel arrays sorted
// by key (keys and coefficients apart, so a stored term costs sizeof(Key) + 8 bytes). Additions
// that land at the end of the sorted arrays, or on a key that is already stored, are applied at
// once; any other addition is appended after the sorted entries as a pending tail, in arrival
// order. The tail is folded in by one stable sort and one merge the next time the terms are read,
// so n additions in any key order cost O(n log n) in all, and the sums per key follow the exact
// order of the additions: stored value first (when the key was stored), then each pending
// addition in arrival order.
//
// Coefficients of 0.0 (either sign) are never added, so a new entry is never made for 0.0, while
// an entry whose additions cancel keeps its 0.0.
//
// Layout: one term is held inline (no allocation: most expressions that Python code builds item
// by item hold one term); more live in one heap block holding the coefficients, then the keys.
// Spans returned by keys() and values() stay valid until the terms change or move.
//
// Readers may call the const members concurrently: the first one to see a pending tail folds it
// in while the others wait; writers (non-const members) need exclusive access, as for any value.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/mapped_memory.hpp"

namespace qm::detail {

template <class Key>
class SortedTerms {
    static_assert(std::is_unsigned_v<Key>);

public:
    SortedTerms() noexcept = default;
    SortedTerms(const SortedTerms& other) {
        other.normalize();
        if (other.size_ > 1) {
            heap_ = allocate(other.size_);
            cap_ = other.size_;
        }
        size_ = sorted_ = other.size_;
        std::memcpy(values_ptr(), other.values_ptr(), size_ * sizeof(double));
        std::memcpy(keys_ptr(), other.keys_ptr(), size_ * sizeof(Key));
    }
    SortedTerms(SortedTerms&& other) noexcept { take(other); }
    SortedTerms& operator=(const SortedTerms& other) {
        if (this != &other) {
            SortedTerms copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    SortedTerms& operator=(SortedTerms&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~SortedTerms() { release(); }

    // Adds `value` to the coefficient of `key`; 0.0 of either sign changes nothing.
    void add(Key key, double value) {
        if (value == 0.0) return;
        // The common case inline: a key past the last one, with room left.
        if (sorted_ == size_ && size_ < cap_) {
            Key* keys = keys_ptr();
            if (size_ == 0 || key > keys[size_ - 1]) {
                values_ptr()[size_] = value;
                keys[size_] = key;
                sorted_ = ++size_;
                return;
            }
        }
        add_slow(key, value);
    }

    // Appends the term (key, value) that sorts after every stored and pending key, with no zero
    // test. For builders that produce terms in key order (copies, splits, decoders).
    void push_back_sorted(Key key, double value) {
        if (sorted_ != size_ || (size_ != 0 && key <= keys_ptr()[size_ - 1])) {
            add(key, value);
            return;
        }
        append(key, value);
        ++sorted_;
    }

    // Room for n terms in all; a large block is mapped at once (map_for_write), as the caller
    // means to fill it.
    void reserve(std::size_t n) {
        if (n <= cap_) return;
        reallocate(n);
        if (heap_) {
            // From the first free coefficient to the last key, in one range (the block holds the
            // coefficients, then the keys); small ranges are left alone.
            auto* from = reinterpret_cast<std::byte*>(values_ptr() + size_);
            map_for_write(from, static_cast<std::size_t>(
                                    reinterpret_cast<std::byte*>(keys_ptr() + cap_) - from));
        }
    }

    // Removes every term; the capacity stays.
    void clear() noexcept {
        size_ = sorted_ = 0;
        state_.store(kClean, std::memory_order_relaxed);
    }

    // Releases unused capacity (after a build, to keep the stored size per term minimal).
    void shrink_to_fit() {
        normalize();
        if (size_ < cap_) reallocate(size_);
    }

    std::size_t size() const {
        normalize();
        return size_;
    }
    bool empty() const { return size() == 0; }

    std::span<const Key> keys() const {
        normalize();
        return {keys_ptr(), size_};
    }
    std::span<const double> values() const {
        normalize();
        return {values_ptr(), size_};
    }
    // Coefficients for in-place changes of every entry (scaling, negation).
    std::span<double> values_mut() {
        normalize();
        return {values_ptr(), size_};
    }

    // Position of `key`, or size() when absent.
    std::size_t find(Key key) const {
        normalize();
        const Key* keys = keys_ptr();
        const Key* it = std::lower_bound(keys, keys + size_, key);
        if (it == keys + size_ || *it != key) return size_;
        return static_cast<std::size_t>(it - keys);
    }

    // Coefficient of `key`; 0.0 when absent.
    double get(Key key) const {
        std::size_t pos = find(key);
        return pos == size_ ? 0.0 : values_ptr()[pos];
    }

    // Terms there is room for (1: the inline slot).
    std::size_t capacity() const noexcept { return cap_; }
    // Bytes held on the heap for the terms (capacity, not size); the inline term costs nothing.
    std::size_t allocated_bytes() const noexcept { return heap_ ? cap_ * kTermBytes : 0; }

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
    static constexpr std::size_t kTermBytes = sizeof(double) + sizeof(Key);
    static_assert(alignof(Key) <= alignof(double));

    struct Pending {
        Key key;
        double value;
    };

    // A block for `cap` terms: `cap` coefficients, then `cap` keys. Blocks come from malloc so
    // that growing one can use realloc, which extends large blocks in place (or remaps their
    // pages) instead of copying them into fresh memory.
    static std::size_t block_bytes(std::size_t cap) {
        if (cap > std::numeric_limits<std::size_t>::max() / kTermBytes) throw std::bad_alloc();
        return cap * kTermBytes;
    }
    static std::byte* allocate(std::size_t cap) {
        void* block = std::malloc(block_bytes(cap));
        if (block == nullptr) throw std::bad_alloc();
        return static_cast<std::byte*>(block);
    }
    double* values_ptr() const noexcept {
        return heap_ ? reinterpret_cast<double*>(heap_) : const_cast<double*>(&inline_value_);
    }
    Key* keys_ptr() const noexcept {
        return heap_ ? reinterpret_cast<Key*>(heap_ + cap_ * sizeof(double))
                     : const_cast<Key*>(&inline_key_);
    }

    // Moves the terms into a block for `cap` >= size_ terms (inline when cap <= 1).
    void reallocate(std::size_t cap) {
        if (heap_ && cap > cap_) {
            // Growing a heap block: the coefficients stay where they are; the keys move up to
            // their new place behind the larger coefficient array.
            void* grown = std::realloc(heap_, block_bytes(cap));
            if (grown == nullptr) throw std::bad_alloc();
            heap_ = static_cast<std::byte*>(grown);
            std::memmove(heap_ + cap * sizeof(double), heap_ + cap_ * sizeof(double),
                         size_ * sizeof(Key));
            cap_ = cap;
            return;
        }
        std::byte* block = cap > 1 ? allocate(cap) : nullptr;
        double* values = block ? reinterpret_cast<double*>(block) : &inline_value_;
        Key* keys = block ? reinterpret_cast<Key*>(block + cap * sizeof(double)) : &inline_key_;
        // The inline slot may be the source (growing) or the target (shrinking to one term).
        std::memmove(values, values_ptr(), size_ * sizeof(double));
        std::memmove(keys, keys_ptr(), size_ * sizeof(Key));
        if (heap_) std::free(heap_);
        heap_ = block;
        cap_ = block ? cap : 1;
    }

    // add() past the inline case: growth, a key inside the sorted range, or an unsorted tail.
    [[gnu::noinline]] void add_slow(Key key, double value) {
        if (sorted_ == size_) {
            Key* keys = keys_ptr();
            if (size_ == 0 || key > keys[size_ - 1]) {
                append(key, value);
                ++sorted_;
                return;
            }
            if (key == keys[size_ - 1]) {
                values_ptr()[size_ - 1] += value;
                return;
            }
            Key* it = std::lower_bound(keys, keys + size_, key);
            if (*it == key) {  // it != end: key < the last key
                values_ptr()[it - keys] += value;
                return;
            }
        }
        append(key, value);
        state_.store(kDirty, std::memory_order_relaxed);
    }

    void append(Key key, double value) {
        if (size_ == cap_) reallocate(cap_ < 4 ? 4 : 2 * cap_);
        values_ptr()[size_] = value;
        keys_ptr()[size_] = key;
        ++size_;
    }

    void take(SortedTerms& other) noexcept {
        heap_ = std::exchange(other.heap_, nullptr);
        cap_ = std::exchange(other.cap_, 1);
        size_ = std::exchange(other.size_, 0);
        sorted_ = std::exchange(other.sorted_, 0);
        inline_value_ = other.inline_value_;
        inline_key_ = other.inline_key_;
        state_.store(other.state_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        other.state_.store(kClean, std::memory_order_relaxed);
    }

    void release() noexcept {
        if (heap_) std::free(heap_);
        heap_ = nullptr;
        cap_ = 1;
        size_ = sorted_ = 0;
    }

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
            for (std::size_t b = 0; b < kBytes; ++b)
                ++counts[b * 256 + ((p.key >> (8 * b)) & 0xFF)];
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

    // Sorts the tail [sorted_, size_) out of place, then merges it into the sorted entries in
    // place, from the back: the result holds at most size_ terms, so it fits the block, and every
    // write lands at or after the sorted entry still to be read. Nothing after the sort throws.
    void fold_pending() const {
        Key* keys = keys_ptr();
        double* values = values_ptr();
        std::vector<Pending> pending;
        pending.reserve(size_ - sorted_);
        for (std::size_t k = sorted_; k < size_; ++k)
            pending.push_back(Pending{keys[k], values[k]});
        sort_pending(pending);
        const std::size_t m = pending.size();
        // How many distinct pending keys are not stored yet.
        std::size_t fresh = 0;
        for (std::size_t p = 0, s = 0; p < m;) {
            Key key = pending[p].key;
            while (p < m && pending[p].key == key) ++p;
            while (s < sorted_ && keys[s] < key) ++s;
            if (s == sorted_ || keys[s] != key) ++fresh;
        }
        const std::size_t total = sorted_ + fresh;
        std::size_t s = sorted_;  // sorted entries [0, s) not yet placed
        std::size_t w = total;    // output [w, total) written
        std::size_t p = m;        // pending groups [0, p) not yet placed
        while (p > 0) {
            const Key key = pending[p - 1].key;
            std::size_t first = p - 1;
            while (first > 0 && pending[first - 1].key == key) --first;
            while (s > 0 && keys[s - 1] > key) {
                --s;
                --w;
                keys[w] = keys[s];
                values[w] = values[s];
            }
            double v;
            std::size_t q = first;
            if (s > 0 && keys[s - 1] == key) {
                v = values[--s];
            } else {
                v = pending[q++].value;
            }
            for (; q < p; ++q) v += pending[q].value;
            --w;
            keys[w] = key;
            values[w] = v;
            p = first;
        }
        // The sorted entries [0, s) are already in place (w == s here).
        size_ = sorted_ = total;
    }

    // The inline slot holds the one term while heap_ is null (capacity 1).
    mutable std::byte* heap_ = nullptr;
    mutable std::size_t cap_ = 1;
    mutable std::size_t size_ = 0;    // sorted entries, then the pending tail
    mutable std::size_t sorted_ = 0;  // length of the sorted prefix
    mutable double inline_value_ = 0.0;
    mutable Key inline_key_ = 0;
    mutable std::atomic<std::uint8_t> state_{kClean};
};

}  // namespace qm::detail
