#include "support/number_text.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <bit>

namespace qm {
namespace {

struct TextCase {
    double value;
    const char* text;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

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
            EXPECT_EQ(short_text(c.value), c.text) << "value " << c.value;
        }
    std::string out = "a";
    append_short_text(out, -0.0);
    append_short_text(out, -2.5);
    EXPECT_EQ(out, "a0-2.5");
}

TEST(SupportNumberText, ExtremeMagnitudes) {
    const double big = std::numeric_limits<double>::max();
    EXPECT_EQ(default_text(big), "17976931348623157" + std::string(292, '0'));
    EXPECT_EQ(default_text(-big), "-17976931348623157" + std::string(292, '0'));
    EXPECT_EQ(default_text(std::numeric_limits<double>::min()),
              "0." + std::string(307, '0') + "22250738585072014");
}

TEST(SupportNumberText, SmallestSubnormalFitsTheBuffer) {
    const double tiny = std::numeric_limits<double>::denorm_min();
    const std::string text = default_text(-tiny);
    EXPECT_EQ(text.size(), 327u);
    EXPECT_LE(text.size(), kMaxDefaultTextLength);
    EXPECT_EQ(text.substr(0, 5), "-0.00");
    EXPECT_EQ(text.back(), '5');
}

// Every finite value reads back exactly, uses no exponent, and keeps the shortest digits.
TEST(SupportNumberText, RandomValuesRoundTripPositionally) {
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
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(v)) << text;

        char sci[40];
        const auto s = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
        std::size_t sig_sci = 0, sig_text = 0;
        for (const char* p = sci; p != s.ptr && *p != 'e'; ++p) sig_sci += (*p >= '0' && *p <= '9');
        // Significant digits of the positional text: strip sign, point, leading and trailing zeros.
        std::string d;
        for (char ch : text)
            if (ch >= '0' && ch <= '9') d.push_back(ch);
        const auto first = d.find_first_not_of('0');
        const auto last = d.find_last_not_of('0');
        sig_text = first == std::string::npos ? 1 : last - first + 1;
        // Scientific digits may end in zeros only for the value zero.
        ASSERT_EQ(sig_text, sig_sci) << text << " vs " << std::string(sci, s.ptr);
    }
}

}  // namespace
}  // namespace qm
