/*
 * Checks the helpers that turn numbers into table cells and measure text. float_cell, integer_cell
 * and count_cell fit a value into a column width, falling back to exponent form when the fixed
 * digits do not fit. fixed_text and exponent_text produce plain strings at a given precision, and
 * trim_float_zeros strips trailing fractional zeros. The width helpers count characters and cut
 * UTF-8 text only on character boundaries. The last tests cover parsing of the table option words
 * and the print options that table format options carry.
 */
#include "io/number_forms.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "io/text_frame.hpp"

namespace qm {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct FloatCase {
    double value;
    std::uint64_t width;
    const char* cell;
};

// Each case pairs a value and a width with the expected cell. Fixed form, with as many decimals as
// the width leaves, comes first: 3.14159 at width 5 rounds to 3.142. A tiny value such as 1e-7
// rounds to 0.0 rather than switching form. When the integer digits leave no room, as with 1234.5,
// the exponent form 1.2e3 is used.
TEST(FloatCell, FollowsWidthRules) {
    const FloatCase cases[] = {
        {3.14159, 5, "3.142"},  {0.5, 5, "0.5"},      {100.0, 5, "100.0"},
        {-12.25, 5, "-12.2"},   {2.5, 5, "2.5"},      {1234.5, 5, "1.2e3"},
        {1e10, 5, "1.0e10"},    {1e-7, 5, "0.0"},     {0.0, 5, "0.0"},
        {-0.0, 5, "-0.0"},      {-0.75, 5, "-0.75"},  {2.25, 5, "2.25"},
        {-1.0, 5, "-1.0"},      {4.0, 5, "4.0"},      {1.5, 5, "1.5"},
        {kNaN, 5, "  NaN"},     {kInf, 5, "  inf"},   {-kInf, 5, " -inf"},
        {99.5, 5, " 99.5"},     {999.0, 5, "999.0"},  {-999.0, 5, "-1.0e3"},
        {0.125, 4, "0.12"},     {-2.5e-9, 7, "-0.0"},  {123456.0, 8, "123456.0"},
        {1234567.0, 8, "1.2346e6"},
        // Widths below 4 clamp the exponent precision at zero instead of failing.
        {1.0, 3, "1.0"},        {12.0, 3, "1e1"},     {5.0, 1, "5e0"},
        {kNaN, 2, "NaN"},       {0.0, 0, "0e0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(float_cell(c.value, c.width), c.cell) << c.value << " w=" << c.width;
    }
}

// A maximum width must not turn into an allocation size. The infinity cell, which is padded to the
// width, comes out exactly kMaxCellWidth long.
TEST(FloatCell, HugeWidthIsClampedNotAllocated) {
    constexpr auto kHuge = std::numeric_limits<std::uint64_t>::max();
    // The fixed form is computed at the clamped width; trimming then removes the zeros.
    EXPECT_EQ(float_cell(1.5, kHuge), "1.5");
    EXPECT_EQ(float_cell(-kInf, kHuge).size(), kMaxCellWidth);
}

struct IntegerCase {
    std::int64_t value;
    std::uint64_t width;
    const char* cell;
};

// An integer prints in full when its digits fit the width. Otherwise exponent form keeps every
// significant digit and drops only trailing zeros: 123456 becomes 1.23456e5, and 1000000 becomes
// 1e6, right-aligned to 5. The int64 minimum and uint64 maximum still print all their digits.
TEST(IntegerCell, FitsOrTurnsToExponentForm) {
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
    EXPECT_EQ(count_cell(std::numeric_limits<std::uint64_t>::max(), 5),
              "1.8446744073709551615e19");
    EXPECT_EQ(count_cell(7, 5), "7");
    EXPECT_EQ(count_cell(0, 0), "0e0");
}

// The rows show fixed_text rounding half to even: 2.5 gives 2, 3.5 gives 4, 0.125 gives 0.12 and
// 0.375 gives 0.38, all exact binary values. A negative value that rounds to zero keeps its minus
// sign. exponent_text writes the exponent with no plus sign or padding, and writes NaN and
// infinities as words.
TEST(NumberForms, FixedAndExponentTexts) {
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

// Only zeros after a decimal point are removed, and one fractional digit always stays. Text with
// an exponent or with no point is left as it is, and so are leading blanks.
TEST(NumberForms, TrimFloatZeros) {
    EXPECT_EQ(trim_float_zeros("0.500"), "0.5");
    EXPECT_EQ(trim_float_zeros("100.000"), "100.0");
    EXPECT_EQ(trim_float_zeros("  1.00"), "  1.0");
    EXPECT_EQ(trim_float_zeros("1.0e10"), "1.0e10");
    EXPECT_EQ(trim_float_zeros("1000"), "1000");
    EXPECT_EQ(trim_float_zeros(""), "");
}

// char_count counts code points, not bytes, so each box-drawing character counts as one.
// right_aligned pads by that count and never truncates. cut_bytes keeps at most n bytes, backing
// off to the last whole UTF-8 character.
TEST(TextWidth, CountsCharactersAndCutsAtBoundaries) {
    EXPECT_EQ(char_count("│ab─"), 4u);
    EXPECT_EQ(right_aligned("─", 3), "  ─");
    EXPECT_EQ(right_aligned("abcd", 2), "abcd");
    EXPECT_EQ(cut_bytes("abc", 5), "abc");
    EXPECT_EQ(cut_bytes("abcdef", 4), "abcd");
    EXPECT_EQ(cut_bytes("a│b", 2), "a");   // "│" is three bytes: no half character
    EXPECT_EQ(cut_bytes("a│b", 4), "a│");
    EXPECT_EQ(cut_bytes("│", 0), "");
}

// Only the exact lowercase words parse. The error message quotes the input and lists the accepted
// words.
TEST(TextFrame, OptionWordsAreExactAndCaseSensitive) {
    EXPECT_EQ(parse_layout("row"), TableLayout::Row);
    EXPECT_EQ(parse_layout("column"), TableLayout::Column);
    EXPECT_EQ(parse_layout("Row").error(), "Invalid spec 'Row'. Expected one of 'row', 'column'.");
    EXPECT_FALSE(parse_layout("COLUMN").has_value());
    EXPECT_EQ(parse_show_metadata("before"), MetadataPosition::Before);
    EXPECT_EQ(parse_show_metadata("after"), MetadataPosition::After);
    EXPECT_EQ(parse_show_metadata("hide"), MetadataPosition::Hide);
    EXPECT_EQ(parse_show_metadata(" hide").error(),
              "Invalid spec ' hide'. Expected one of 'before', 'after', 'hide'.");
}

// Table options record the layout as their mode (RowTable for TableLayout::Row) and return the
// same print options. Text options report the default print options.
TEST(TextFrame, TableModesCarryThePrintOptions) {
    const SolutionPrintOptions print{33, 6, 2, 4, MetadataPosition::Before, TableLayout::Row};
    const auto options = FormatOptions::table(print);
    EXPECT_EQ(options.mode, FormatMode::RowTable);
    EXPECT_EQ(options.print_options(), print);
    EXPECT_EQ(FormatOptions::text().print_options(), SolutionPrintOptions{});
}

}  // namespace
}  // namespace qm
