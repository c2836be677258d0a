/*
 * Maps names to dense ids, numbered in order of first interning, with an open-addressed table that
 * is probed linearly from the tag. Each slot holds a fixed-size key, a tag and the id; a slot
 * whose tag is 0 is empty. Names of at most kInline bytes are matched by key alone, and longer
 * ones also by comparing the stored name. Lookups and interning both fail an invariant check once
 * released_ is set.
 */
#include "translate/name_index.hpp"

#include <cstring>
#include <functional>

#include "support/index_table.hpp"
#include "support/internal_failure.hpp"
#include "support/mapped_memory.hpp"

namespace qm::translate {

NameIndex::Key NameIndex::key_of(std::string_view name) noexcept {
    Key key{};
    char* bytes = reinterpret_cast<char*>(key.words);
    // A short name is copied whole with its length in the byte after it. A longer name keeps only
    // its first kInline bytes and 0xFF there, so two long names with the same prefix share a key
    // and need the full comparison.
    if (name.size() <= kInline) {
        std::memcpy(bytes, name.data(), name.size());
        bytes[kInline] = static_cast<char>(name.size());
    } else {
        std::memcpy(bytes, name.data(), kInline);
        bytes[kInline] = static_cast<char>(0xFF);
    }
    return key;
}

uint32_t NameIndex::tag_of(const Key& key, std::string_view name) noexcept {
    // Short names are hashed from the three key words by multiply and xor-shift rounds. Longer
    // names use std::hash of the whole name.
    if (name.size() > kInline)
        return detail::table_tag(static_cast<uint64_t>(std::hash<std::string_view>{}(name)));
    uint64_t h = key.words[0] * 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 29) ^ key.words[1]) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 31) ^ key.words[2]) * 0x94D049BB133111EBull;
    return detail::table_tag(h ^ (h >> 32));
}

const uint32_t* NameIndex::find(std::string_view name) const {
    check_invariant(!released_, "a name looked up after the lookup was released");
    if (slots_.empty()) return nullptr;
    const Key key = key_of(name);
    const uint32_t tag = tag_of(key, name);
    const std::size_t mask = slots_.size() - 1;
    // Interning and reserve keep the table at most half full, so an empty slot always ends the
    // probe.
    for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.tag == 0) return nullptr;
        if (s.tag == tag && s.key == key && (name.size() <= kInline || names_[s.id] == name))
            return &s.id;
    }
}

std::pair<uint32_t, bool> NameIndex::intern(const Probe& probe) {
    check_invariant(!released_, "a name interned after the lookup was released");
    // Grows before inserting. With 16 slots, the ninth name gives (8 + 1) * 2 = 18 > 16, so the
    // table doubles to 32.
    if ((names_.size() + 1) * 2 > slots_.size()) grow(slots_.empty() ? 16 : slots_.size() * 2);
    const std::string_view name = probe.name_;
    const Key& key = probe.key_;
    const uint32_t tag = probe.tag_;
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = tag & mask;
    for (;; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.tag == 0) break;
        if (s.tag == tag && s.key == key && (name.size() <= kInline || names_[s.id] == name))
            return {s.id, false};
    }
    // The new id is the name's position in names_.
    const auto id = static_cast<uint32_t>(names_.size());
    slots_[i] = Slot{key, tag, id};
    names_.push_back(name);
    return {id, true};
}

void NameIndex::reserve(std::size_t count) {
    std::size_t capacity = slots_.empty() ? 16 : slots_.size();
    while (count * 2 > capacity) capacity *= 2;
    if (capacity != slots_.size()) grow(capacity);
    names_.reserve(count);
}

void NameIndex::grow(std::size_t capacity) {
    // A large table is mapped at once (on huge pages where the kernel gives them): lookups land
    // anywhere in it, so small pages cost a fault each and a TLB miss per lookup.
    std::vector<Slot> fresh;
    // Capacity is always a power of two, so the mask picks the home slot.
    reserve_mapped(fresh, capacity);
    fresh.resize(capacity);
    std::vector<Slot> old = std::exchange(slots_, std::move(fresh));
    const std::size_t mask = capacity - 1;
    for (const Slot& s : old) {
        if (s.tag == 0) continue;
        // Entries move by their stored tag, and their ids are unchanged.
        std::size_t i = s.tag & mask;
        while (slots_[i].tag != 0) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

}  // namespace qm::translate
