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
    explicit PackedNames(std::size_t count) : spans_(count, kMissing) {}

    // Sets the name at `position` (once). A name beyond the table's limits stays missing.
    void set(std::size_t position, std::string_view name) {
        const std::size_t offset = text_.size();
        if (offset >= kMaxOffset || name.size() >= kMaxLength) return;
        spans_[position] = uint64_t{offset} << kLengthBits | name.size();
        text_ += name;
    }
    // After the last set: adds the padding.
    void finish() { text_.append(kPadding, '\0'); }

    // The name at `position`, or nothing when it is missing (never set, or beyond the limits).
    std::optional<std::string_view> operator[](std::size_t position) const noexcept {
        if (position >= spans_.size() || spans_[position] == kMissing) return std::nullopt;
        const uint64_t span = spans_[position];
        return std::string_view(text_.data() + (span >> kLengthBits), span & (kMaxLength - 1));
    }

    // The mean length of the names set, rounded up.
    std::size_t mean_length() const noexcept {
        return spans_.empty() ? 0 : (text_.size() + spans_.size() - 1) / spans_.size();
    }

    // Copies `name` to `out`, which has room for at least max(name.size(), kPadding) bytes, and
    // returns the end of the copy. A short name that this table gave is copied as one block of
    // kPadding bytes (no call for a few bytes).
    char* copy(char* out, std::string_view name) const noexcept {
        if (name.empty()) return out;
        const char* data = name.data();
        if (name.size() <= kPadding && data >= text_.data() && data < text_.data() + text_.size())
            std::memcpy(out, data, kPadding);
        else
            std::memcpy(out, data, name.size());
        return out + name.size();
    }

private:
    // A span is offset << kLengthBits | length.
    static constexpr unsigned kLengthBits = 24;
    static constexpr std::size_t kMaxLength = std::size_t{1} << kLengthBits;
    static constexpr std::size_t kMaxOffset = std::size_t{1} << (64 - kLengthBits - 1);
    static constexpr uint64_t kMissing = UINT64_MAX;
    std::string text_;
    std::vector<uint64_t> spans_;
};

}  // namespace qm::translate
