#pragma once
// Names packed into one buffer by position, for the writers that name a variable or a row per
// term. Terms visit names in no particular order; reading them from their owners (variable
// entries, constraint keys) costs a cache miss each, where a compact table mostly hits.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::translate {

class PackedNames {
public:
    // Bytes readable past the start of every name the table holds (see copy).
    static constexpr std::size_t kPadding = 16;

    // Room for `count` names at positions 0 .. count - 1, each missing until set.
    explicit PackedNames(std::size_t count) : records_(count) {}

    // Sets the name at `position` (once). A name of up to 15 bytes is kept in the position's
    // record, a longer one in the text; one beyond the limits stays missing.
    void set(std::size_t position, std::string_view name) {
        Record& r = records_[position];
        if (name.size() < sizeof r.bytes) {
            std::memcpy(r.bytes, name.data(), name.size());
            r.length = static_cast<uint8_t>(name.size());
            return;
        }
        if (name.size() > UINT32_MAX) return;
        const uint64_t offset = text_.size();
        const auto length = static_cast<uint32_t>(name.size());
        std::memcpy(r.bytes, &offset, sizeof offset);
        std::memcpy(r.bytes + sizeof offset, &length, sizeof length);
        r.length = kLong;
        text_ += name;
    }
    // After the last set: adds the padding.
    void finish() { text_.append(kPadding, '\0'); }

    // The name at `position`, or nothing when it is missing (never set, or beyond the limits).
    std::optional<std::string_view> operator[](std::size_t position) const noexcept {
        if (position >= records_.size()) return std::nullopt;
        const Record& r = records_[position];
        if (r.length < sizeof r.bytes) return std::string_view(r.bytes, r.length);
        if (r.length == kMissing) return std::nullopt;
        uint64_t offset;
        uint32_t length;
        std::memcpy(&offset, r.bytes, sizeof offset);
        std::memcpy(&length, r.bytes + sizeof offset, sizeof length);
        return std::string_view(text_.data() + offset, length);
    }

    // Starts loading the record at `position` (for a lookup soon after).
    void prefetch(std::size_t position) const noexcept {
        if (position < records_.size()) __builtin_prefetch(&records_[position]);
    }

    // The mean length of the names set, rounded up.
    std::size_t mean_length() const noexcept {
        if (records_.empty()) return 0;
        std::size_t total = text_.size();
        for (const Record& r : records_)
            if (r.length < sizeof r.bytes) total += r.length;
        return (total + records_.size() - 1) / records_.size();
    }

    // Copies `name` to `out`, which has room for at least max(name.size(), kPadding) bytes, and
    // returns the end of the copy. A short name that this table gave is copied as one block of
    // kPadding bytes (no call for a few bytes).
    char* copy(char* out, std::string_view name) const noexcept {
        if (name.empty()) return out;
        if (name.size() <= kPadding && holds(name.data()))
            std::memcpy(out, name.data(), kPadding);
        else
            std::memcpy(out, name.data(), name.size());
        return out + name.size();
    }

private:
    // A name of fewer than 16 bytes in place (`length` its length), or the offset and length of
    // a longer one in `text_` (length kLong), or none (kMissing).
    struct Record {
        char bytes[15];
        uint8_t length = kMissing;
    };
    static_assert(sizeof(Record) == kPadding);
    static constexpr uint8_t kLong = 0xFE, kMissing = 0xFF;

    bool holds(const char* data) const noexcept {
        const auto* records = reinterpret_cast<const char*>(records_.data());
        return (data >= records && data < records + records_.size() * sizeof(Record)) ||
               (data >= text_.data() && data < text_.data() + text_.size());
    }

    std::vector<Record> records_;
    std::string text_;
};

}  // namespace qm::translate
