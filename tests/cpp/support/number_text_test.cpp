/*
 * Tests the number-to-text forms. `default_text` writes the shortest digits that read back
 * exactly, in positional form with no exponent, and spells the special values inf, -inf and NaN.
 * `short_text` does the same but writes both zeros as "0". `float_cell`, `integer_cell` and
 * `count_cell` fit a number to a width and switch to exponent form when it will not fit.
 * `fixed_text` and `exponent_text` round to a given precision, and `trim_float_zeros` drops
 * trailing fraction zeros. Each `append_` variant must leave the earlier contents of the string
 * intact.
 */
#include "support/number_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace qm {
namespace {

struct TextCase {
    double value;
    const char* text;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The literal 9007199254740993.0 already rounds to 2^53 at compile time, hence "...992". 1e23 is
// not exactly representable, yet its shortest digits are a single 1. Both NaN signs print as
// "NaN".
const TextCase kDefaultCases[] = {
    {0.0, "0"},
    {-0.0, "-0"},
    {1.0, "1"},
    {-1.0, "-1"},
    {0.5, "0.5"},
    {-2.5, "-2.5"},
    {10.0, "10"},
    {123456.0, "123456"},
    {1e21, "1000000000000000000000"},
    {1e23, "100000000000000000000000"},
    {1e-7, "0.0000001"},
    {0.1, "0.1"},
    {0.1 + 0.2, "0.30000000000000004"},
    {1.5e-5, "0.000015"},
    {123.456, "123.456"},
    {-0.001, "-0.001"},
    {1.0 / 3.0, "0.3333333333333333"},
    {9007199254740993.0, "9007199254740992"},
    {4294967296.0, "4294967296"},
    {kInf, "inf"},
    {-kInf, "-inf"},
    {kNaN, "NaN"},
    {-kNaN, "NaN"},
};

// Each case is checked twice: as a returned string, and as appended after "x=", which must stay in
// front.
TEST(SupportNumberText, DefaultTextTable) {
    for (const auto& c : kDefaultCases) {
        EXPECT_EQ(default_text(c.value), c.text) << "value " << c.value;
        std::string appended = "x=";
        append_default_text(appended, c.value);
        EXPECT_EQ(appended, std::string("x=") + c.text);
    }
}

TEST(SupportNumberText, ShortTextWritesBothZerosAsZero) {
    EXPECT_EQ(short_text(0.0), "0");
    EXPECT_EQ(short_text(-0.0), "0");
    for (const auto& c : kDefaultCases)
        if (c.value != 0.0) {
            // Every nonzero value shares the `default_text` form, so only the zeros differ.
            EXPECT_EQ(short_text(c.value), c.text) << "value " << c.value;
        }
    std::string out = "a";
    append_short_text(out, -0.0);
    append_short_text(out, -2.5);
    EXPECT_EQ(out, "a0-2.5");
}

TEST(SupportNumberText, ExtremeMagnitudes) {
    const double big = std::numeric_limits<double>::max();
    // DBL_MAX has 17 significant digits, and 17 + 292 zeros gives its 309 integer digits. The
    // smallest normal has 307 zeros after the point before its digits.
    EXPECT_EQ(default_text(big), "17976931348623157" + std::string(292, '0'));
    EXPECT_EQ(default_text(-big), "-17976931348623157" + std::string(292, '0'));
    EXPECT_EQ(default_text(std::numeric_limits<double>::min()),
              "0." + std::string(307, '0') + "22250738585072014");
}

TEST(SupportNumberText, SmallestSubnormalFitsTheBuffer) {
    const double tiny = std::numeric_limits<double>::denorm_min();
    const std::string text = default_text(-tiny);
    // The shortest digit for denorm_min is 5 at 10^-324. "-0." plus 323 zeros plus "5" is 3 + 323
    // + 1 = 327 characters, the longest default text, which `kMaxDefaultTextLength` must hold.
    EXPECT_EQ(text.size(), 327u);
    EXPECT_LE(text.size(), kMaxDefaultTextLength);
    EXPECT_EQ(text.substr(0, 5), "-0.00");
    EXPECT_EQ(text.back(), '5');
}

// Every finite value reads back exactly, uses no exponent, and keeps the shortest digits.
TEST(SupportNumberText, RandomValuesRoundTripPositionally) {
    // A fixed seed makes any failure repeatable. Random bit patterns cover every exponent,
    // subnormals included. Non-finite patterns are skipped because they have no positional form.
    std::mt19937_64 rng(12345);
    for (int i = 0; i < 200000; ++i) {
        const double v = std::bit_cast<double>(rng());
        if (!std::isfinite(v)) continue;
        const std::string text = default_text(v);
        ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        double back = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(r.ec, std::errc{}) << text;
        ASSERT_EQ(r.ptr, text.data() + text.size()) << text;
        // Bits are compared, not values, so a -0 read back as +0 would fail. The `ptr` check
        // requires `from_chars` to consume the whole text.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(v)) << text;

        char sci[40];
        // `to_chars` in scientific form without a precision gives the shortest round-trip digits.
        // Counting the digits before 'e' gives the reference significant-digit count.
        const auto s = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
        std::size_t sig_sci = 0, sig_text = 0;
        for (const char* p = sci; p != s.ptr && *p != 'e'; ++p) sig_sci += (*p >= '0' && *p <= '9');
        // Significant digits of the positional text: strip sign, point, leading and trailing zeros.
        std::string d;
        for (char ch : text)
            if (ch >= '0' && ch <= '9') d.push_back(ch);
        const auto first = d.find_first_not_of('0');
        const auto last = d.find_last_not_of('0');
        // An all-zero digit string (the value zero) counts as one digit, matching the single "0"
        // of the scientific form.
        sig_text = first == std::string::npos ? 1 : last - first + 1;
        // Scientific digits may end in zeros only for the value zero.
        ASSERT_EQ(sig_text, sig_sci) << text << " vs " << std::string(sci, s.ptr);
    }
}

struct FloatCase {
    double value;
    std::uint64_t width;
    const char* cell;
};

TEST(FloatCell, FollowsWidthRules) {
    // Worked expectations: 3.14159 at width 5 rounds to "3.142". 1234.5 will not fit positionally
    // and becomes "1.2e3". 1e-7 rounds away to "0.0", while -2.5e-9 at width 7 keeps its sign as
    // "-0.0". -999.0 gives "-1.0e3", one character over width 5.
    const FloatCase cases[] = {
        {3.14159, 5, "3.142"},
        {0.5, 5, "0.5"},
        {100.0, 5, "100.0"},
        {-12.25, 5, "-12.2"},
        {2.5, 5, "2.5"},
        {1234.5, 5, "1.2e3"},
        {1e10, 5, "1.0e10"},
        {1e-7, 5, "0.0"},
        {0.0, 5, "0.0"},
        {-0.0, 5, "-0.0"},
        {-0.75, 5, "-0.75"},
        {2.25, 5, "2.25"},
        {-1.0, 5, "-1.0"},
        {4.0, 5, "4.0"},
        {1.5, 5, "1.5"},
        {kNaN, 5, "  NaN"},
        {kInf, 5, "  inf"},
        {-kInf, 5, " -inf"},
        {99.5, 5, " 99.5"},
        {999.0, 5, "999.0"},
        {-999.0, 5, "-1.0e3"},
        {0.125, 4, "0.12"},
        {-2.5e-9, 7, "-0.0"},
        {123456.0, 8, "123456.0"},
        {1234567.0, 8, "1.2346e6"},
        // Widths below 4 clamp the exponent precision at zero instead of failing.
        {1.0, 3, "1.0"},
        {12.0, 3, "1e1"},
        {5.0, 1, "5e0"},
        {kNaN, 2, "NaN"},
        {0.0, 0, "0e0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(float_cell(c.value, c.width), c.cell) << c.value << " w=" << c.width;
    }
}

TEST(FloatCell, HugeWidthIsClampedNotAllocated) {
    constexpr auto kHuge = std::numeric_limits<std::uint64_t>::max();
    // The fixed form is computed at the clamped width; trimming then removes the zeros.
    EXPECT_EQ(float_cell(1.5, kHuge), "1.5");
    // At the clamped width -inf is padded out to exactly `kMaxCellWidth` characters.
    EXPECT_EQ(float_cell(-kInf, kHuge).size(), kMaxCellWidth);
}

struct IntegerCase {
    std::int64_t value;
    std::uint64_t width;
    const char* cell;
};

TEST(IntegerCell, FitsOrTurnsToExponentForm) {
    // A value that fits is written as is. Otherwise the exponent form keeps the digits with
    // trailing zeros stripped: 1000000 becomes "1e6", padded to "  1e6". `INT64_MIN` is written in
    // full, which shows no overflow when the sign is taken off.
    const IntegerCase cases[] = {
        {12345, 5, "12345"},
        {123456, 5, "1.23456e5"},
        {1000000, 5, "  1e6"},
        {-120000, 5, "-1.2e5"},
        {99999, 5, "99999"},
        {100000, 5, "  1e5"},
        {-1, 5, "-1"},  // a fitting cell is not padded
        {0, 1, "0"},
        {-10, 2, "-1e1"},
        {std::numeric_limits<std::int64_t>::min(), 5, "-9.223372036854775808e18"},
        {0, 0, "0e0"},  // zero has no trailing-zero-free digits to strip: it keeps its "0"
    };
    for (const auto& c : cases) EXPECT_EQ(integer_cell(c.value, c.width), c.cell) << c.value;
    EXPECT_EQ(count_cell(std::numeric_limits<std::uint64_t>::max(), 5), "1.8446744073709551615e19");
    EXPECT_EQ(count_cell(7, 5), "7");
    EXPECT_EQ(count_cell(0, 0), "0e0");
}

TEST(NumberForms, FixedAndExponentTexts) {
    // Exact binary ties round to even: 2.5 → "2", 3.5 → "4", 0.125 → "0.12", 0.375 → "0.38". -0.4
    // keeps its sign as "-0".
    EXPECT_EQ(fixed_text(2.5, 0), "2");
    EXPECT_EQ(fixed_text(3.5, 0), "4");
    EXPECT_EQ(fixed_text(-0.4, 0), "-0");
    EXPECT_EQ(fixed_text(0.125, 2), "0.12");
    EXPECT_EQ(fixed_text(0.375, 2), "0.38");
    EXPECT_EQ(exponent_text(1234.5, 1), "1.2e3");
    EXPECT_EQ(exponent_text(1e-7, 0), "1e-7");
    EXPECT_EQ(exponent_text(-1.5e-300, 2), "-1.50e-300");
    EXPECT_EQ(exponent_text(0.0, 1), "0.0e0");
    EXPECT_EQ(exponent_text(kNaN, 3), "NaN");
    EXPECT_EQ(exponent_text(-kInf, 3), "-inf");
}

TEST(NumberForms, TrimFloatZeros) {
    // At least one digit stays after the point. Text with no point, or in exponent form, is left
    // unchanged, and leading padding is kept.
    EXPECT_EQ(trim_float_zeros("0.500"), "0.5");
    EXPECT_EQ(trim_float_zeros("100.000"), "100.0");
    EXPECT_EQ(trim_float_zeros("  1.00"), "  1.0");
    EXPECT_EQ(trim_float_zeros("1.0e10"), "1.0e10");
    EXPECT_EQ(trim_float_zeros("1000"), "1000");
    EXPECT_EQ(trim_float_zeros(""), "");
}

}  // namespace
}  // namespace qm
