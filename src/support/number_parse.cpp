#include "support/number_parse.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace qm {

namespace {

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

constexpr char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view text, std::string_view word) noexcept {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (lower(text[i]) != word[i]) return false;
    return true;
}

// Whether a numeral that from_chars found out of range is too large (else too small): the
// position of its first significant digit relative to the point, plus the exponent.
bool overflows(std::string_view numeral) noexcept {
    std::int64_t position = 0;  // decimal exponent of the first significant digit, plus one
    bool seen_point = false, significant = false;
    std::size_t i = 0;
    for (; i < numeral.size() && numeral[i] != 'e' && numeral[i] != 'E'; ++i) {
        char c = numeral[i];
        if (c == '.') {
            seen_point = true;
        } else if (!significant) {
            if (c != '0') {
                significant = true;
                if (!seen_point) position = 1;
            } else if (seen_point) {
                --position;
            }
        } else if (!seen_point) {
            ++position;
        }
    }
    std::int64_t exponent = 0;
    if (i < numeral.size()) {
        ++i;
        bool negative = false;
        if (numeral[i] == '+' || numeral[i] == '-') negative = numeral[i++] == '-';
        for (; i < numeral.size(); ++i) {
            if (exponent < std::int64_t{1} << 40) exponent = exponent * 10 + (numeral[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    return position + exponent > 0;
}

// The value of a plain decimal numeral of at most 15 digits, as "3.0" or "12.25" are: digits
// with at most one point and no exponent. The digits as an integer and the power of ten are both
// exact doubles then, so one correctly rounded division gives the correctly rounded value.
// nullopt for any other text (the general path reads it).
std::optional<double> short_decimal_value(std::string_view numeral) noexcept {
    static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (numeral.empty() || numeral.size() > 16) return std::nullopt;
    std::uint64_t digits = 0;
    std::size_t count = 0, point = numeral.size();
    for (std::size_t i = 0; i < numeral.size(); ++i) {
        const char c = numeral[i];
        if (is_digit(c)) {
            digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
            ++count;
        } else if (c == '.' && point == numeral.size()) {
            point = i;
        } else {
            return std::nullopt;
        }
    }
    if (count == 0 || count > 15) return std::nullopt;
    const std::size_t decimals = point == numeral.size() ? 0 : numeral.size() - point - 1;
    return static_cast<double>(digits) / kPowers[decimals];
}

}  // namespace

std::size_t scan_numeral(std::string_view text) noexcept {
    std::size_t i = 0, digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && is_digit(text[j])) {
            while (j < text.size() && is_digit(text[j])) ++j;
            i = j;
        }
    }
    return i;
}

std::optional<double> numeral_value(std::string_view numeral) noexcept {
    if (const std::optional<double> value = short_decimal_value(numeral)) return value;
    if (numeral.empty() || scan_numeral(numeral) != numeral.size()) return std::nullopt;
    double value = 0.0;
    auto [end, ec] = std::from_chars(numeral.data(), numeral.data() + numeral.size(), value,
                                     std::chars_format::general);
    if (ec == std::errc::result_out_of_range)
        return overflows(numeral) ? std::numeric_limits<double>::infinity() : 0.0;
    if (ec != std::errc() || end != numeral.data() + numeral.size()) return std::nullopt;
    return value;
}

std::optional<double> parse_number(std::string_view text) noexcept {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::optional<double> value;
    if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity"))
        value = std::numeric_limits<double>::infinity();
    else if (equals_ignoring_case(text, "nan"))
        value = std::numeric_limits<double>::quiet_NaN();
    else
        value = numeral_value(text);
    if (value && negative) *value = -*value;
    return value;
}

}  // namespace qm
