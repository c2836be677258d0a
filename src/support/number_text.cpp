/*
 * Turns doubles and integers into text. write_default_text gives the shortest round-trip digits of
 * a double in positional form, never with an exponent, and the append, default and short variants
 * build on it. fixed_text and exponent_text format at a given precision, writing NaN and the
 * infinities alike in both. exponent_text rewrites the exponent through join_exponent. The cell
 * functions fit a number into a width clamped by clamp_width: integer cells switch to d.ddde<n>
 * when the digits and sign exceed it, and float_cell chooses fixed or exponent form from the count
 * of integral digits.
 */
#include "support/number_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "support/internal_failure.hpp"
#include "support/unicode.hpp"

namespace qm {

namespace {

// Copies `text` to `out` and returns the end.
char* put(char* out, const char* text, std::size_t n) noexcept {
    std::memcpy(out, text, n);
    return out + n;
}

char* put_zeros(char* out, std::ptrdiff_t n) noexcept {
    if (n <= 0) return out;
    std::memset(out, '0', static_cast<std::size_t>(n));
    return out + n;
}

}  // namespace

std::size_t write_default_text(char* buffer, double value) noexcept {
    char* out = buffer;
    // NaN is written "NaN" whatever its sign bit; the infinities keep their sign.
    if (std::isnan(value)) return static_cast<std::size_t>(put(out, "NaN", 3) - buffer);
    if (std::isinf(value))
        return static_cast<std::size_t>((value < 0 ? put(out, "-inf", 4) : put(out, "inf", 3)) -
                                        buffer);

    // Whole numbers below 2^53 (the common coefficients) are their integer digits.
    if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0 && value != 0.0) {
        // Below 2^53 the conversion to int64 is exact, and 24 bytes hold any int64. Zero is left
        // out so that -0.0 takes the scientific path: "-0e+00" gives '-', digit "0", point 1,
        // hence "-0".
        const auto result =
            std::to_chars(out, out + 24, static_cast<std::int64_t>(value));
        return static_cast<std::size_t>(result.ptr - buffer);
    }
    // The shortest round-trip digits in scientific form: [-]d[.ddd]e(+|-)xx.
    char sci[40];
    // Without a precision, to_chars writes the shortest digits that read back as the same double,
    // e.g. 0.00125 as "1.25e-03".
    const auto result = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    const char* p = sci;
    const char* const end = result.ptr;
    if (*p == '-') {
        *out++ = '-';
        ++p;
    }
    char digits[24];
    int ndigits = 0;
    // The digits without the point: "1.25e-03" gives "125", ndigits 3. A shortest double has at
    // most 17 significant digits.
    for (; p != end && *p != 'e'; ++p)
        if (*p != '.') digits[ndigits++] = *p;
    int exponent = 0;
    if (p != end) {
        ++p;  // 'e'
        const bool negative = *p == '-';
        // to_chars always writes a sign after 'e', so it is skipped and applied by hand.
        ++p;  // sign
        std::from_chars(p, end, exponent);
        if (negative) exponent = -exponent;
    }

    // `point` = number of digits before the decimal point.
    const int point = exponent + 1;
    // Example: 1.25e-03 has point -2, giving "0." then "00" then "125", which is "0.00125".
    if (point <= 0) {
        out = put(out, "0.", 2);
        out = put_zeros(out, -point);
        out = put(out, digits, static_cast<std::size_t>(ndigits));
    } else if (point >= ndigits) {
        out = put(out, digits, static_cast<std::size_t>(ndigits));
        out = put_zeros(out, point - ndigits);
    } else {
        // Example: 12.25 is "1.225e+01", point 2, giving "12" "." "25".
        out = put(out, digits, static_cast<std::size_t>(point));
        *out++ = '.';
        out = put(out, digits + point, static_cast<std::size_t>(ndigits - point));
    }
    return static_cast<std::size_t>(out - buffer);
}

void append_default_text(std::string& out, double value) {
    char buffer[kMaxDefaultTextLength];
    out.append(buffer, write_default_text(buffer, value));
}

void append_short_text(std::string& out, double value) {
    // The test also holds for -0.0, so the short form writes both zeros as "0".
    if (value == 0.0)
        out.push_back('0');
    else
        append_default_text(out, value);
}

std::string default_text(double value) {
    std::string out;
    append_default_text(out, value);
    return out;
}

std::string short_text(double value) {
    std::string out;
    append_short_text(out, value);
    return out;
}

void append_integer_text(std::string& out, std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

namespace {

// NaN and the infinities are written alike in every form.
bool special_text(std::string& out, double value) {
    if (std::isnan(value)) {
        out = "NaN";
        return true;
    }
    if (std::isinf(value)) {
        out = value < 0 ? "-inf" : "inf";
        return true;
    }
    return false;
}

std::string to_chars_text(double value, std::chars_format format, std::size_t precision) {
    // Fixed form: sign, up to 309 integral digits, the point and the precision.
    std::string text(precision + 330, '\0');
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value, format,
                                      static_cast<int>(precision));
    // Throws InternalFailure if to_chars reports that the text did not fit.
    check_invariant(result.ec == std::errc{}, "number text does not fit its buffer");
    text.resize(static_cast<std::size_t>(result.ptr - text.data()));
    return text;
}

// Mantissa (with sign) and exponent joined by "e", exponent without "+" or leading zeros.
std::string join_exponent(std::string_view mantissa, bool negative_exponent,
                          std::string_view exponent_digits) {
    // Example: digits "05" become "5", giving "1.5e5". Digits "00" become "0" with no minus sign,
    // giving "1e0".
    const auto first = exponent_digits.find_first_not_of('0');
    exponent_digits = first == std::string_view::npos ? "0" : exponent_digits.substr(first);
    std::string text(mantissa);
    text.push_back('e');
    if (negative_exponent && exponent_digits != "0") text.push_back('-');
    text.append(exponent_digits);
    return text;
}

std::size_t clamp_width(std::uint64_t width) {
    return static_cast<std::size_t>(std::min(width, kMaxCellWidth));
}

std::string integer_cell_of(bool negative, std::uint64_t magnitude, std::uint64_t width) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, magnitude);
    const std::string_view text(digits, static_cast<std::size_t>(result.ptr - digits));
    const std::size_t w = clamp_width(width);
    // Example: -1234 fits width 5 as "-1234". At width 4, its significant digits "1234" become
    // "-1.234e3".
    if (text.size() + (negative ? 1 : 0) <= w) {
        return negative ? "-" + std::string(text) : std::string(text);
    }
    // Significant digits without trailing zeros, as d[.ddd]e<exponent>; zero keeps its one digit.
    const std::size_t last_significant = text.find_last_not_of('0');
    const std::string_view significant =
        last_significant == std::string_view::npos ? text : text.substr(0, last_significant + 1);
    std::string mantissa = negative ? "-" : "";
    mantissa.push_back(significant.front());
    if (significant.size() > 1) {
        mantissa.push_back('.');
        mantissa.append(significant.substr(1));
    }
    // The exponent is the digit count minus one.
    const std::string exponent = std::to_string(text.size() - 1);
    return right_aligned(join_exponent(mantissa, false, exponent), w);
}

}  // namespace

std::string fixed_text(double value, std::size_t precision) {
    std::string text;
    if (special_text(text, value)) return text;
    return to_chars_text(value, std::chars_format::fixed, precision);
}

std::string exponent_text(double value, std::size_t precision) {
    std::string text;
    if (special_text(text, value)) return text;
    text = to_chars_text(value, std::chars_format::scientific, precision);
    // to_chars writes d[.ddd]e(+|-)dd.
    const auto e = text.find('e');
    check_invariant(e != std::string::npos && e + 2 < text.size(), "malformed exponent text");
    const std::string_view view(text);
    return join_exponent(view.substr(0, e), view[e + 1] == '-', view.substr(e + 2));
}

std::string trim_float_zeros(std::string text) {
    // Only fixed form with a point is trimmed, and one zero stays after the point: "2.500" gives
    // "2.5", "3.000" gives "3.0".
    if (text.find('.') == std::string::npos || text.find('e') != std::string::npos) return text;
    while (text.ends_with('0') && !text.ends_with(".0")) text.pop_back();
    return text;
}

std::string integer_cell(std::int64_t value, std::uint64_t width) {
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also covers INT64_MIN: 0 - 2^63 wraps to 2^63.
    const std::uint64_t magnitude = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                             : static_cast<std::uint64_t>(value);
    return integer_cell_of(negative, magnitude, width);
}

std::string count_cell(std::uint64_t value, std::uint64_t width) {
    return integer_cell_of(false, value, width);
}

std::string float_cell(double value, std::uint64_t width) {
    // Widths below 4 leave no room for the exponent form's digits: the precisions are clamped
    // at 0 instead, so every width gives a cell.
    const auto w = static_cast<std::int64_t>(clamp_width(width));
    // n counts the integral digits and the sign, since precision 0 writes no point. The fixed form
    // needs n, the point and one decimal. Example: 12345.678 at w 6 has n 5 > 4, giving exponent
    // precision 2, "1.23e4".
    const auto n = static_cast<std::int64_t>(fixed_text(value, 0).size());
    if (n > w - 2) {
        const auto precision = static_cast<std::size_t>(std::max<std::int64_t>(w - 4, 0));
        return right_aligned(exponent_text(value, precision), static_cast<std::size_t>(w));
    }
    // The precision fills the width exactly: n + 1 + precision = w. Example: 12345.678 at w 8
    // gives precision 2, "12345.68".
    const auto precision = static_cast<std::size_t>(w - n - 1);
    return trim_float_zeros(
        right_aligned(fixed_text(value, precision), static_cast<std::size_t>(w)));
}

}  // namespace qm
