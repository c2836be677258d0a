#pragma once
// The text rules of the MPS reader: what separates fields (White_Space characters, which the
// writer keeps out of names with support's has_white_space), and how keywords (section headers,
// senses, bound types) are recognised.
#include <cstddef>
#include <string_view>

namespace qm::translate {

// The byte length of the White_Space character (Unicode property) that starts at byte `at` of
// `text`, or 0 when none starts there (ill-formed UTF-8 included). `at` < text.size().
inline std::size_t mps_space_at(std::string_view text, std::size_t at);

// Whether `field` upper-cased (full Unicode case mapping) equals `keyword` (upper-case ASCII).
bool mps_keyword_equals(std::string_view field, std::string_view keyword);

namespace detail {
std::size_t mps_wide_space_at(std::string_view text, std::size_t at);
}  // namespace detail

inline std::size_t mps_space_at(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) return c == ' ' || (c >= 9 && c <= 13) ? 1 : 0;
    return detail::mps_wide_space_at(text, at);
}

}  // namespace qm::translate
