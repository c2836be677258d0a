/*
 * Checks the text that ExpressionTextBuilder produces from terms added in walk order plus an
 * offset, and the sign spacing done by space_signs. In the expected output, terms of higher degree
 * come first, and terms of one degree keep the order they were added. Repeated factors fold into
 * powers, a coefficient of 1 or -1 is left out with only its sign kept, and the offset comes last
 * or alone.
 */
#include "io/expression_text.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace qm {
namespace {

// One term as builder input: the factor names, with repeats for powers, the coefficient, and the
// square flag passed to add_term (set for the x x row).
struct Term {
    std::vector<std::string> names;
    double coefficient;
    bool square = false;
};

// Terms in walk order (linear, quadratic, higher-order), then the offset.
std::string text_of(const std::vector<Term>& terms, double offset = 0.0) {
    ExpressionTextBuilder builder;
    for (const auto& t : terms) builder.add_term(t.names, t.square, t.coefficient);
    builder.add_offset(offset);
    // finish is called on an rvalue, so the builder is consumed and not used afterwards.
    return std::move(builder).finish();
}

TEST(ExpressionTextBuilder, WorkedExamples) {
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<Term> terms;
        double offset;
        const char* text;
    } const cases[] = {
        {{{{"x"}, 2}, {{"y"}, -1}, {{"x", "y"}, 3}}, 5, "3 x y + 2 x - y + 5"},
        {{{{"x"}, -2}, {{"x", "y"}, 1}}, 0, "x y - 2 x"},
        {{{{"x"}, -2.5}, {{"y"}, 1}}, 0, "-2.5 x + y"},
        {{{{"x"}, -1}}, 0, "-x"},
        {{{{"x"}, 1}}, -1, "x - 1"},
        {{{{"x", "x"}, 3, true}}, 0, "3 x^2"},
        {{{{"x"}, 1}, {{"x", "x", "y"}, 1}}, 0, "x^2 y + x"},
        {{}, 4, "4"},
        {{}, -0.25, "-0.25"},
        {{}, 0, "0"},
        {{}, kNaN, "NaN"},
        {{}, -3, "-3"},
        {{{{"x"}, kNaN}}, 0, "NaN x"},
        {{{{"x"}, 1e21}}, 0, "1000000000000000000000 x"},
        {{{{"x"}, 2}, {{"y"}, 2}}, 0, "2 x + 2 y"},
        {{{{"x"}, -1}, {{"y"}, -3}}, -2, "-x - 3 y - 2"},
        {{{{"x", "y"}, -1}, {{"x", "z"}, 0.5}}, 0, "-x y + 0.5 x z"},
        {{{{"x", "x", "x", "z"}, 2}, {{"a", "b", "c"}, -1}}, 0, "2 x^3 z - a b c"},
        {{{{"a"}, 1}, {{"a", "b"}, 1}, {{"a", "b", "c"}, 1}}, 1, "a b c + a b + a + 1"},
        {{{{"a", "b", "c"}, -2}, {{"a", "b"}, -1}}, 0, "-2 a b c - a b"},
    };
    // No terms with offset 0 gives "0", NaN prints as NaN, and 1e21 prints in full digits, not in
    // exponent form.
    for (const auto& c : cases) EXPECT_EQ(text_of(c.terms, c.offset), c.text) << c.text;
}

TEST(ExpressionTextBuilder, LongProductsFoldRepeatsInFirstOccurrenceOrder) {
    // More factors than a short scan handles: the counts still follow the first occurrences.
    std::vector<std::string> names;
    std::string expected = "3";
    for (int i = 0; i < 20; ++i) names.push_back("v" + std::to_string(i));
    // Over 23 names v0 occurs twice and v7 three times, so the text is 3 v0^2 v1 through v7^3
    // through v19. Each power sits where its name first occurs.
    names.push_back("v0");
    names.push_back("v7");
    names.push_back("v7");
    for (int i = 0; i < 20; ++i) {
        expected += " v" + std::to_string(i);
        if (i == 0) expected += "^2";
        if (i == 7) expected += "^3";
    }
    ExpressionTextBuilder builder;
    builder.add_term(names, false, 3);
    EXPECT_EQ(std::move(builder).finish(), expected);
}

TEST(ExpressionTextBuilder, SignSpacing) {
    // A plus followed by a minus becomes one minus, signs get a space on each side, and a run of
    // whitespace, including a no-break space and an em space, becomes one space.
    EXPECT_EQ(space_signs("x y + -2 x"), "x y - 2 x");
    EXPECT_EQ(space_signs("3 x y + 2 x -y +5"), "3 x y + 2 x - y + 5");
    EXPECT_EQ(space_signs("a\u00a0\u2003 b"), "a b");
    EXPECT_EQ(space_signs(""), "");
}

}  // namespace
}  // namespace qm
