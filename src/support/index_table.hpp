#pragma once
// IndexTable: an open-addressing hash table of 32-bit ids whose keys live elsewhere.
//
// It is the lookup part of OrderedMap (ids are positions in its entry vector) and of the
// Environment's name map (ids are variable indices). The table never looks at keys itself: it
// keeps, per slot, the id and a 32-bit tag derived from the key's hash, and callers pass an
// equality test `eq(id) -> bool` that compares the stored key of an id with the probed key.
// Because the tag holds the hash bits that pick the slot, growing never re-hashes keys.
//
// Linear probing, power-of-two capacity, maximum load 3/4, backward-shift deletion (no
// tombstones). 8 bytes per slot.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/block_allocator.hpp"
#include "support/internal_failure.hpp"

namespace qm::detail {

// The tag of a 64-bit hash: well mixed (also for the identity hash of integers), never 0.
inline uint32_t table_tag(uint64_t hash) noexcept {
    const uint64_t m = hash * 0x9E3779B97F4A7C15ull;
    const auto t = static_cast<uint32_t>((m >> 32) ^ (m >> 7));
    return t != 0 ? t : 1u;
}

class IndexTable {
public:
    IndexTable() = default;

    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return slots_.size(); }
    // Bytes held by the slot array.
    std::size_t memory_bytes() const noexcept { return slots_.capacity() * sizeof(Slot); }

    void clear() noexcept {
        slots_.clear();
        slots_.shrink_to_fit();
        size_ = 0;
    }

    // Makes room for n ids without growing.
    void reserve(std::size_t n) {
        std::size_t cap = slots_.empty() ? 8 : slots_.size();
        while (n * 4 > cap * 3) cap *= 2;
        if (cap != slots_.size()) rehash(cap);
    }

    // The id stored under `tag` for which eq(id) holds, or nullptr.
    template <class Eq>
    const uint32_t* find(uint32_t tag, Eq&& eq) const {
        if (size_ == 0) return nullptr;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (s.tag == 0) return nullptr;
            if (s.tag == tag && eq(s.id)) return &s.id;
        }
    }

    template <class Eq>
    uint32_t* find(uint32_t tag, Eq&& eq) {
        const auto* self = this;
        return const_cast<uint32_t*>(self->find(tag, eq));
    }

    // Starts loading the slot where a probe for `tag` begins (for bulk inserts).
    void prefetch(uint32_t tag) const noexcept {
        if (!slots_.empty()) __builtin_prefetch(&slots_[tag & (slots_.size() - 1)]);
    }

    // Adds an id whose key is not in the table (the caller has checked).
    void insert_new(uint32_t tag, uint32_t id) {
        insert_unless(tag, id, [](uint32_t) { return false; });
    }

    // Adds an id under `tag` unless an id for which eq(id) holds is stored; returns whether it
    // added it (one probe for both).
    template <class Eq>
    bool insert_unless(uint32_t tag, uint32_t id, Eq&& eq) {
        if ((size_ + 1) * 4 > slots_.size() * 3) rehash(slots_.empty() ? 8 : slots_.size() * 2);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.tag == 0) {
                s = Slot{tag, id};
                ++size_;
                return true;
            }
            if (s.tag == tag && eq(s.id)) return false;
        }
    }

    // Removes the slot holding (tag, id); returns whether it was there.
    bool erase(uint32_t tag, uint32_t id) noexcept {
        if (size_ == 0) return false;
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = tag & mask;
        for (;; i = (i + 1) & mask) {
            if (slots_[i].tag == 0) return false;
            if (slots_[i].tag == tag && slots_[i].id == id) break;
        }
        // Backward-shift deletion: move later members of the probe run into the hole when the
        // hole lies between their home slot and their current slot.
        std::size_t hole = i;
        for (std::size_t k = (i + 1) & mask; slots_[k].tag != 0; k = (k + 1) & mask) {
            const std::size_t home = slots_[k].tag & mask;
            if (((k - home) & mask) >= ((k - hole) & mask)) {
                slots_[hole] = slots_[k];
                hole = k;
            }
        }
        slots_[hole] = Slot{};
        --size_;
        return true;
    }

    // Calls f(id&) for every stored id (to renumber ids after a shifting removal).
    template <class F>
    void for_each_id(F&& f) {
        for (Slot& s : slots_)
            if (s.tag != 0) f(s.id);
    }

private:
    struct Slot {
        uint32_t tag = 0;  // 0: empty
        uint32_t id = 0;
    };

    void rehash(std::size_t cap) {
        check_invariant(cap >= size_ + 1 && (cap & (cap - 1)) == 0, "IndexTable: bad capacity");
        Slots old;
        old.swap(slots_);
        // A large table gets a mapping of its own on huge pages: its slots are probed at random.
        slots_.reserve(cap);
        slots_.resize(cap);
        const std::size_t mask = cap - 1;
        for (const Slot& s : old) {
            if (s.tag == 0) continue;
            std::size_t i = s.tag & mask;
            while (slots_[i].tag != 0) i = (i + 1) & mask;
            slots_[i] = s;
        }
    }

    using Slots = std::vector<Slot, DefaultInitAllocator<Slot>>;
    Slots slots_;
    std::size_t size_ = 0;
};

}  // namespace qm::detail
