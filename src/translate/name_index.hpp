#pragma once
// Names to ids 0, 1, 2, ... in the order first seen: the name lookup of the file readers.
//
// A reader looks a name up per term, in no particular order, among up to millions of names. Each
// slot of the table keeps the name's first 23 bytes and its length beside the id, so that a name
// of at most 23 bytes is found by reading one slot (one cache line), never the text it came
// from; longer names compare their first bytes in the slot and then the whole name. Linear
// probing, power-of-two capacity, load at most 1/2.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::translate {

class NameIndex {
    static constexpr std::size_t kInline = 23;
    // The first kInline bytes of a name (zeros after a shorter one), then its length, or 0xFF
    // for a longer name.
    struct Key {
        uint64_t words[3];
        friend bool operator==(const Key&, const Key&) = default;
    };
    static Key key_of(std::string_view name) noexcept;
    static uint32_t tag_of(const Key& key, std::string_view name) noexcept;

public:
    // A name with its slot key and hash worked out once, for a reader that prefetches a lookup's
    // slot well ahead and then looks the name up without hashing it again.
    class Probe {
    public:
        explicit Probe(std::string_view name) noexcept
            : name_(name), key_(key_of(name)), tag_(tag_of(key_, name)) {}
        std::string_view name() const noexcept { return name_; }

    private:
        friend class NameIndex;
        std::string_view name_;
        Key key_;
        uint32_t tag_;
    };

    // The id of `name` and whether it was added now. The name's bytes must outlive the index.
    std::pair<uint32_t, bool> intern(std::string_view name) { return intern(Probe(name)); }
    std::pair<uint32_t, bool> intern(const Probe& probe);
    // The id of `name`, or nullptr.
    const uint32_t* find(std::string_view name) const;
    std::string_view name(uint32_t id) const { return names_[id]; }
    std::size_t size() const noexcept { return names_.size(); }
    // Starts loading the slot where a lookup of the name begins (for a lookup soon after).
    void prefetch(std::string_view name) const noexcept { prefetch(Probe(name)); }
    void prefetch(const Probe& probe) const noexcept {
        if (!slots_.empty()) __builtin_prefetch(&slots_[probe.tag_ & (slots_.size() - 1)]);
    }
    // Room for `count` names without growing.
    void reserve(std::size_t count);
    // Frees the lookup table once no name is looked up any more: name() and size() stay; find
    // and intern must not be called after.
    void release_lookup() noexcept {
        slots_ = {};
        released_ = true;
    }

private:
    struct Slot {
        Key key;
        uint32_t tag;  // 0: empty
        uint32_t id;
    };
    void grow(std::size_t capacity);

    std::vector<Slot> slots_;
    std::vector<std::string_view> names_;
    bool released_ = false;
};

}  // namespace qm::translate
