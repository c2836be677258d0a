/*
 * Tests `parse_number`, which reads decimal text with an optional sign, an optional point and an
 * optional exponent, plus inf, infinity and nan in any case. It refuses blanks, digit separators,
 * hex and trailing characters. Overflow gives a signed infinity and underflow gives a signed zero,
 * and results are correctly rounded whatever the C locale. `scan_numeral` measures an unsigned
 * numeral at the start of a text. `numeral_value` accepts a view only if the whole of it is such a
 * numeral.
 */
#include "support/number_parse.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace qm {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// An empty `value` means the text must be refused.
struct ParseCase {
    const char* text;
    std::optional<double> value;  // nullopt: refused
};

// Magnitude cases combine the digit position with the exponent. "100000000000e-340" is 1e11·1e-340
// = 1e-329, below the smallest subnormal, so it gives 0. "0.0000000001e-300" is 1e-10·1e-300 =
// 1e-310, a subnormal. "2.4e-324" is below half of 4.94e-324, so it rounds to 0.
const ParseCase kParseCases[] = {
    {"0", 0.0},
    {"7", 7.0},
    {"+7", 7.0},
    {"-7", -7.0},
    {"1.", 1.0},
    {".5", 0.5},
    {"-.5", -0.5},
    {"1.25", 1.25},
    {"1e3", 1000.0},
    {"1E+3", 1000.0},
    {"2.5e-3", 0.0025},
    {"1e-07", 1e-7},
    {".5e1", 5.0},
    {"0.1", 0.1},
    {"123456789012345678901234567890", 123456789012345678901234567890.0},
    {"1e400", kInf},
    {"-1e400", -kInf},
    {"1e99999999999999999999", kInf},
    {"4.9406564584124654e-324", 4.9406564584124654e-324},
    {"2.4e-324", 0.0},
    {"1e-99999999999999999999", 0.0},
    {"0.000000000000000000000000000000000000000000000000000001e400", kInf},
    {"100000000000e-340", 0.0},
    {"0.0000000001e-300", 1e-310},
    {"inf", kInf},
    {"-INF", -kInf},
    {"+Infinity", kInf},
    {"iNfInItY", kInf},
    // refused
    {"", std::nullopt},
    {"+", std::nullopt},
    {".", std::nullopt},
    {"-.", std::nullopt},
    {"e5", std::nullopt},
    {"1e", std::nullopt},
    {"1e+", std::nullopt},
    {"1.5.", std::nullopt},
    {" 1", std::nullopt},
    {"1 ", std::nullopt},
    {"1,000", std::nullopt},
    {"1_000", std::nullopt},
    {"0x10", std::nullopt},
    {"0x1p3", std::nullopt},
    {"--1", std::nullopt},
    {"+-1", std::nullopt},
    {"infinit", std::nullopt},
    {"infinityy", std::nullopt},
    {"nana", std::nullopt},
    {"1d5", std::nullopt},
};

// `signbit` is compared as well because 0.0 == -0.0 would let a lost sign pass. The ASSERT on
// `has_value` stops the case before a refused result is dereferenced.
TEST(NumberParse, Table) {
    for (const auto& c : kParseCases) {
        SCOPED_TRACE(c.text);
        auto got = parse_number(c.text);
        ASSERT_EQ(got.has_value(), c.value.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.value);
            EXPECT_EQ(std::signbit(*got), std::signbit(*c.value));
        }
    }
}

// Underflow keeps the sign: "-1e-400" gives -0 and "1e-400" gives +0. A negative NaN keeps its
// sign bit.
TEST(NumberParse, SignedZerosAndNan) {
    EXPECT_TRUE(std::signbit(*parse_number("-0")));
    EXPECT_TRUE(std::signbit(*parse_number("-1e-400")));
    EXPECT_FALSE(std::signbit(*parse_number("1e-400")));
    EXPECT_TRUE(std::isnan(*parse_number("nan")));
    EXPECT_TRUE(std::isnan(*parse_number("-NaN")));
    EXPECT_TRUE(std::signbit(*parse_number("-NaN")));
}

TEST(NumberParse, CorrectlyRounded) {
    // Halfway cases and long mantissas that naive digit-by-digit accumulation gets wrong.
    EXPECT_EQ(*parse_number("9007199254740993"), 9007199254740992.0);
    EXPECT_EQ(*parse_number("9007199254740995"), 9007199254740996.0);
    EXPECT_EQ(*parse_number("2.2250738585072011e-308"), 2.2250738585072011e-308);
    EXPECT_EQ(*parse_number("1.7976931348623157e308"), 1.7976931348623157e308);
    // Just above DBL_MAX (…157e308) the next step would be 2^1024. This text lies past the halfway
    // point to that value, so it rounds to infinity.
    EXPECT_EQ(*parse_number("1.7976931348623159e308"), kInf);
    EXPECT_EQ(*parse_number("0.30000000000000004"), 0.1 + 0.2);
}

TEST(NumberParse, ShortDecimalsAgreeWithTheGeneralReading) {
    // Plain decimals of up to 15 digits are read by one division; around that limit (digit
    // counts, point positions, leading zeros) the value must be the one from_chars gives.
    const char* const texts[] = {
        "0.1",
        "7.0",
        "5.",
        ".5",
        "0.000000000000001",
        "0.0000000000000001",
        "123456789012345",
        "1234567890123456",
        "12345678901234.5",
        "1234567890123.45",
        "0.123456789012345",
        "0.1234567890123456",
        "999999999999999.",
        "000000000000001.5",
        "8.589973e9",
        "3.141592653589793",
    };
    for (const char* text : texts) {
        double expected = 0;
        const std::string_view s(text);
        // `from_chars` gives the locale-independent, correctly rounded value used as the
        // reference. Negating the text must yield exactly the negated value.
        std::from_chars(s.data(), s.data() + s.size(), expected);
        ASSERT_TRUE(parse_number(s)) << text;
        EXPECT_EQ(*parse_number(s), expected) << text;
        EXPECT_EQ(*parse_number("-" + std::string(s)), -expected) << text;
    }
}

TEST(NumberParse, IndependentOfLocale) {
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because a later `setlocale` call may overwrite the string the returned
    // pointer points to. Restoring it keeps later tests in the starting locale.
    std::string saved = before ? before : "C";
    // A locale with a decimal comma, when the system has one; the grammar does not change.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
        EXPECT_EQ(*parse_number("1.5"), 1.5);
        // Even where the locale's decimal separator is a comma, "1,5" is still refused.
        EXPECT_FALSE(parse_number("1,5"));
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// A numeral has no sign and at most one point. An exponent counts only when digits follow its
// optional sign: "2e+" → 1, "1e-07 z" → 5. A second point or exponent ends it: "1.2.3" → 3,
// "1e5e5" → 3, "7e1.5" → 3. A lone "." gives 0.
TEST(NumberParse, ScanNumeral) {
    struct Case {
        const char* text;
        std::size_t length;
    };
    const Case cases[] = {
        {"", 0},      {"x", 0},    {".", 0},     {"-1", 0},      {"12", 2},
        {"12x", 2},   {"1.5x", 3}, {".5y", 2},   {"3.", 2},      {"2e", 1},
        {"2ex", 1},   {"2e+", 1},  {"2e-x", 1},  {"1e-07 z", 5}, {"2.5E+3", 6},
        {"1e5e5", 3}, {"3x", 1},   {"1.2.3", 3}, {"7e1.5", 3},   {"0009", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(scan_numeral(c.text), c.length);
    }
}

TEST(NumberParse, NumeralValue) {
    EXPECT_EQ(*numeral_value("1e-07"), 1e-7);
    EXPECT_EQ(*numeral_value("1e999"), kInf);
    // The whole text must be an unsigned numeral. A sign, "inf" or a bare exponent marker is
    // refused, while an overflowing numeral such as "1e999" gives infinity.
    EXPECT_FALSE(numeral_value("-1"));
    EXPECT_FALSE(numeral_value("inf"));
    EXPECT_FALSE(numeral_value("2e"));
    // Not NUL-terminated: reads only the view.
    std::string_view view("12345", 2);
    // The view covers only "12" of "12345", so a read past its end would give 12345 instead of 12.
    EXPECT_EQ(*numeral_value(view), 12.0);
}

}  // namespace
}  // namespace qm
