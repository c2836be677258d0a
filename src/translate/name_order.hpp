#pragma once
// Ordering many names by their bytes (unsigned, as std::string_view compares), for the writers
// and readers that list variables in byte order of their names.
//
// Each name's first 8 bytes are packed into an integer (big-endian, zero-padded), so that most
// comparisons are one integer comparison instead of a call comparing the texts; names whose
// integers are equal are compared whole. Input that is in order already is found in one pass.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace qm::translate {

namespace detail {
inline std::uint64_t name_prefix(std::string_view name) noexcept {
    unsigned char bytes[8] = {};
    std::memcpy(bytes, name.data(), std::min<std::size_t>(name.size(), 8));
    std::uint64_t key = 0;
    for (const unsigned char b : bytes) key = key << 8 | b;
    return key;
}
}  // namespace detail

// Sorts `ids` by name_of(id) (a std::string_view), equal names by id.
template <class NameOf>
void sort_by_name(std::span<std::uint32_t> ids, NameOf&& name_of) {
    struct Entry {
        std::uint64_t prefix;
        std::uint32_t id;
    };
    std::vector<Entry> entries(ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k)
        entries[k] = {detail::name_prefix(name_of(ids[k])), ids[k]};
    auto less = [&](const Entry& a, const Entry& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        const std::string_view x = name_of(a.id), y = name_of(b.id);
        if (x != y) return x < y;
        return a.id < b.id;
    };
    if (std::ranges::is_sorted(entries, less)) return;
    std::ranges::sort(entries, less);
    for (std::size_t k = 0; k < ids.size(); ++k) ids[k] = entries[k].id;
}

}  // namespace qm::translate
