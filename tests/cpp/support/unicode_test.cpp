#include "support/unicode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "support/internal_failure.hpp"

namespace qm {
namespace {

struct DecodeCase {
    std::string text;
    std::u32string chars;  // when well-formed
    bool ok;
    Utf8Error error;  // when ill-formed
};

const DecodeCase kDecodeCases[] = {
    {"", U"", true, {}},
    {"abc", U"abc", true, {}},
    {"\xC3\xA9", U"\u00E9", true, {}},
    {"\xE2\x82\xAC!", U"\u20AC!", true, {}},
    {"\xF0\x9F\x98\x80", U"\U0001F600", true, {}},
    {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", U"\uFFFF\U0010FFFF", true, {}},
    {"\x80", U"", false, {0, 1}},  // stray continuation byte
    {"ab\xFF", U"", false, {2, 1}},
    {"a\xC3", U"", false, {1, 0}},  // ends inside a sequence
    {"a\xC3(", U"", false, {1, 1}},
    {"\xC0\x80", U"", false, {0, 1}},  // overlong lead byte
    {"\xC1\xBF", U"", false, {0, 1}},
    {"\xE0\x80\x80", U"", false, {0, 1}},      // overlong three-byte form
    {"\xED\xA0\x80", U"", false, {0, 1}},      // surrogate
    {"\xF4\x90\x80\x80", U"", false, {0, 1}},  // above U+10FFFF
    {"\xF5\x80\x80\x80", U"", false, {0, 1}},
    {"\xE2\x82", U"", false, {0, 0}},
    {"\xE2\x82(", U"", false, {0, 2}},
    {"\xF0\x9F\x98", U"", false, {0, 0}},
    {"x\xF0\x9F\x98"
     "A",
     U"",
     false,
     {1, 3}},
};

TEST(SupportUnicode, DecodeTable) {
    for (const auto& c : kDecodeCases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const auto decoded = decode_utf8(c.text);
        const auto valid = validate_utf8(c.text);
        ASSERT_EQ(decoded.has_value(), c.ok);
        ASSERT_EQ(valid.has_value(), c.ok);
        EXPECT_EQ(is_valid_utf8(c.text), c.ok);
        if (c.ok) {
            EXPECT_EQ(*decoded, c.chars);
        } else {
            EXPECT_EQ(decoded.error(), c.error);
            EXPECT_EQ(valid.error(), c.error);
        }
    }
}

TEST(SupportUnicode, DecodeAtAdvancesOnlyOnSuccess) {
    const std::string text = "\xC3\xA9z\xFF";
    std::size_t at = 0;
    EXPECT_EQ(decode_utf8_at(text, at), U'\u00E9');
    EXPECT_EQ(at, 2u);
    EXPECT_EQ(decode_utf8_at(text, at), U'z');
    EXPECT_EQ(at, 3u);
    EXPECT_EQ(decode_utf8_at(text, at).error(), (Utf8Error{3, 1}));
    EXPECT_EQ(at, 3u);
    at = 4;
    EXPECT_THROW((void)decode_utf8_at(text, at), InternalFailure);
}

TEST(SupportUnicode, ErrorTexts) {
    EXPECT_EQ(utf8_error_text({0, 1}), "invalid utf-8 sequence of 1 bytes from index 0");
    EXPECT_EQ(utf8_error_text({7, 2}), "invalid utf-8 sequence of 2 bytes from index 7");
    EXPECT_EQ(utf8_error_text({3, 0}), "incomplete utf-8 byte sequence from index 3");
}

TEST(SupportUnicode, EncodeRoundTripsEveryScalarValue) {
    std::string text;
    for (char32_t c = 0; c <= 0x10FFFF; ++c)
        if (c < 0xD800 || c > 0xDFFF) append_utf8(text, c);
    const auto decoded = decode_utf8(text);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->size(), 0x110000u - 0x800u);
    char32_t expect = 0;
    for (char32_t c : *decoded) {
        if (expect == 0xD800) expect = 0xE000;
        ASSERT_EQ(c, expect);
        ++expect;
    }
    std::string bad;
    append_utf8(bad, 0xD800);
    append_utf8(bad, 0x110000);
    EXPECT_EQ(bad, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(SupportUnicode, CharacterProperties) {
    struct Case {
        char32_t c;
        bool alphabetic, numeric, white;
    };
    const Case cases[] = {
        {U'a', true, false, false},     {U'Z', true, false, false},
        {U'0', false, true, false},     {U'_', false, false, false},
        {U' ', false, false, true},     {U'\t', false, false, true},
        {U'~', false, false, false},    {0x00A9, false, false, false},  // copyright sign
        {0x00AA, true, false, false},                                  // first non-ASCII alphabetic
        {0x00E9, true, false, false},   {0x4E2D, true, false, false},  // é, a CJK ideograph
        {0x0345, true, false, false},  // a combining mark with the Alphabetic property
        {0x2160, true, true, false},   // Roman numeral one (Nl, also Alphabetic)
        {0x0663, false, true, false},  // Arabic-Indic digit three (Nd)
        {0x00BD, false, true, false},  // vulgar fraction one half (No)
        {0x00A0, false, false, true},   {0x3000, false, false, true},
        {0x200B, false, false, false},  {0xFEFF, false, false, false},
        {0x1F600, false, false, false}, {0x110000, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.c));
        EXPECT_EQ(is_alphabetic(c.c), c.alphabetic);
        EXPECT_EQ(is_numeric(c.c), c.numeric);
        EXPECT_EQ(is_alphanumeric(c.c), c.alphabetic || c.numeric);
        EXPECT_EQ(is_white_space(c.c), c.white);
    }
}

TEST(SupportUnicode, WhiteSpaceIsExactlyTheUnicodeSet) {
    auto expected = [](char32_t c) {
        return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
               (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
               c == 0x205F || c == 0x3000;
    };
    for (char32_t c = 0; c <= 0x10FFFF; ++c)
        ASSERT_EQ(is_white_space(c), expected(c)) << static_cast<unsigned>(c);
}

// Every character, between two letters, and white space behind ill-formed bytes, which are none.
TEST(SupportUnicode, HasWhiteSpace) {
    std::string text;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        text = "a";
        append_utf8(text, c);
        text += 'b';
        ASSERT_EQ(has_white_space(text), is_white_space(c)) << static_cast<unsigned>(c);
    }
    EXPECT_FALSE(has_white_space(""));
    EXPECT_FALSE(has_white_space("\x01\x1F\x7F\xFF\xC2"));     // controls, stray bytes
    EXPECT_TRUE(has_white_space("\xE2\xC2\xA0"));              // no-break space after a bad lead
    EXPECT_TRUE(has_white_space("\xE2\x80\xA0\xE3\x80\x80"));  // a dagger, ideographic space
}

TEST(SupportUnicode, Lowercase) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"Info INFEASIBLE nanNy_09", "info infeasible nanny_09"},
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},                // Été
        {"\xC4\xB0nf", "i\xCC\x87nf"},                             // İ becomes i + combining dot
        {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // ΣΑΣ: final sigma
        {"\xCE\xA3 x", "\xCF\x83 x"},                              // a lone capital sigma
        {"\xE1\xBA\x9E", "\xC3\x9F"},                              // capital sharp s
        {"\xE2\x84\xAA", "k"},                                     // Kelvin sign
        {"\xE2\x85\xAB", "\xE2\x85\xBB"},                          // Roman numeral twelve
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                  // Deseret capital long i
    };
    for (const auto& c : cases) EXPECT_EQ(to_lowercase(c.in), c.out) << c.in;
}

// The prefix test maps only texts with a non-ASCII byte within a prefix's length: it must answer
// as the full mapping does for every text, above all where ASCII meets characters whose lowercase
// begins in ASCII (the Kelvin sign, dotted capital I) and where the text ends inside a prefix.
TEST(SupportUnicode, LowercaseStartsWithAnyAgreesWithTheFullMapping) {
    using Prefixes = std::vector<std::string_view>;
    const Prefixes prefix_sets[] = {
        {"inf", "nan"}, {"nan", "inf"}, {"k", "kn"}, {"i\xCC\x87"}, {"in"}, {""}, {}, {"\xCF\x83"},
    };
    std::vector<std::string> texts = {
        "",
        "i",
        "in",
        "inf",
        "Inf",
        "INFINITY",
        "iNfo",
        "NaN",
        "nAnny",
        "na",
        "xnan",
        " inf",
        "\xE2\x84\xAA",               // Kelvin sign: "k"
        "\xE2\x84\xAAnf",             // Kelvin sign, then "nf"
        "in\xE2\x84\xAA",             // "in", then the Kelvin sign
        "\xC4\xB0nf",                 // \u0130nf: "i" + combining dot + "nf"
        "\xC4\xB0",                   // \u0130 alone
        "I\xCC\x87nf",                // I + combining dot
        "n\xC3\x81n",                 // nÁn
        "\xCE\xA3",                   // capital sigma
        "\xCE\xA3\xCE\x91\xCE\xA3",   // ΣΑΣ: final sigma
        "\xEF\xBC\xA9nf",             // fullwidth I
        std::string("\xFF") + "inf",  // an ill-formed first byte
        "in\xFF",                     // an ill-formed byte inside a prefix
        "inf\xFF",                    // and after one
    };
    // Every ASCII character before "nf", before a character that lowercases to ASCII, and alone.
    for (int b = 1; b < 0x80; ++b) {
        const std::string ch(1, static_cast<char>(b));
        texts.push_back(ch + "nf");
        texts.push_back(ch + "\xE2\x84\xAA");
        texts.push_back(ch);
    }
    for (const Prefixes& prefixes : prefix_sets) {
        for (const std::string& text : texts) {
            const std::string lowered = to_lowercase(text);
            const bool expected = std::ranges::any_of(
                prefixes, [&](std::string_view p) { return lowered.starts_with(p); });
            EXPECT_EQ(lowercase_starts_with_any(text, prefixes), expected)
                << text << " / " << (prefixes.empty() ? "(none)" : prefixes.front());
        }
    }
}

TEST(SupportUnicode, LowercaseKeepsIllFormedBytes) {
    EXPECT_EQ(to_lowercase("A\xFF\xC3\x89"), "a\xFF\xC3\xA9");
}

TEST(SupportUnicode, Uppercase) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"Subject to x_1", "SUBJECT TO X_1"},
        {"stra\xC3\x9F"
         "e",
         "STRASSE"},                               // sharp s becomes SS
        {"\xC5\xBFt", "ST"},                       // long s
        {"\xEF\xAC\x85", "ST"},                    // the ligature st
        {"\xC4\xB1", "I"},                         // dotless i
        {"\xCF\x83\xCF\x82", "\xCE\xA3\xCE\xA3"},  // both sigmas
    };
    for (const auto& c : cases) EXPECT_EQ(to_uppercase(c.in), c.out) << c.in;
    EXPECT_EQ(to_uppercase("a\xFF\xC3\xA9"), "A\xFF\xC3\x89");
    EXPECT_TRUE(is_ascii("End\t"));
    EXPECT_FALSE(is_ascii("\xC3\xA9"));
}

TEST(SupportUnicode, TrimWhiteSpace) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"abc", "abc"},
        {"  a b  ", "a b"},
        {"\xE3\x80\x80x\xC2\xA0", "x"},       // ideographic space, no-break space
        {"\xC2\x85 x y\xE2\x80\xA9", "x y"},  // next line, paragraph separator
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},   // zero width space is no white space
        {" \xFF ", "\xFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(TextWidth, CountsCharactersAndCutsAtBoundaries) {
    EXPECT_EQ(char_count("│ab─"), 4u);
    EXPECT_EQ(right_aligned("─", 3), "  ─");
    EXPECT_EQ(right_aligned("abcd", 2), "abcd");
    EXPECT_EQ(cut_bytes("abc", 5), "abc");
    EXPECT_EQ(cut_bytes("abcdef", 4), "abcd");
    EXPECT_EQ(cut_bytes("a│b", 2), "a");  // "│" is three bytes: no half character
    EXPECT_EQ(cut_bytes("a│b", 4), "a│");
    EXPECT_EQ(cut_bytes("│", 0), "");
}

}  // namespace
}  // namespace qm
