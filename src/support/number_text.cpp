#include "support/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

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
    if (std::isnan(value)) return static_cast<std::size_t>(put(out, "NaN", 3) - buffer);
    if (std::isinf(value))
        return static_cast<std::size_t>(
            (value < 0 ? put(out, "-inf", 4) : put(out, "inf", 3)) - buffer);

    // The shortest round-trip digits in scientific form: [-]d[.ddd]e(+|-)xx.
    char sci[40];
    const auto result = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    const char* p = sci;
    const char* const end = result.ptr;
    if (*p == '-') {
        *out++ = '-';
        ++p;
    }
    char digits[24];
    int ndigits = 0;
    for (; p != end && *p != 'e'; ++p)
        if (*p != '.') digits[ndigits++] = *p;
    int exponent = 0;
    if (p != end) {
        ++p;  // 'e'
        const bool negative = *p == '-';
        ++p;  // sign
        std::from_chars(p, end, exponent);
        if (negative) exponent = -exponent;
    }

    // `point` = number of digits before the decimal point.
    const int point = exponent + 1;
    if (point <= 0) {
        out = put(out, "0.", 2);
        out = put_zeros(out, -point);
        out = put(out, digits, static_cast<std::size_t>(ndigits));
    } else if (point >= ndigits) {
        out = put(out, digits, static_cast<std::size_t>(ndigits));
        out = put_zeros(out, point - ndigits);
    } else {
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

}  // namespace qm
