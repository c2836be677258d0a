#include "translate/mps/mps_text.hpp"

#include "support/unicode.hpp"

namespace qm::translate {

namespace detail {
std::size_t mps_wide_space_at(std::string_view text, std::size_t at) {
    std::size_t next = at;
    const auto c = decode_utf8_at(text, next);
    return c && is_white_space(*c) ? next - at : 0;
}
}  // namespace detail

bool mps_keyword_equals(std::string_view field, std::string_view keyword) {
    // Full case mapping can change lengths ("ﬅ" becomes "ST"): other texts are mapped whole.
    if (!is_ascii(field)) return to_uppercase(field) == keyword;
    if (field.size() != keyword.size()) return false;
    for (std::size_t k = 0; k < field.size(); ++k) {
        char c = field[k];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != keyword[k]) return false;
    }
    return true;
}

}  // namespace qm::translate
