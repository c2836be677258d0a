#include "support/text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/internal_failure.hpp"

namespace qm {
namespace {

struct ReplaceCase {
    std::string text, from, to, expected;
};

TEST(ReplaceAll, Table) {
    const ReplaceCase cases[] = {
        {"", "+-", "-", ""},         {"a +-b +-c", "+-", "-", "a -b -c"},
        {"aaaa", "aa", "a", "aa"},    // non-overlapping, left to right
        {"aaa", "aa", "b", "ba"},     // the leftover stays
        {"x + y", "+", "", "x  y"},   // replaced by nothing
        {"abc", "abcd", "z", "abc"},  // longer than the text
        {"ab", "b", "bb", "abb"},     // the replacement is not searched again
    };
    for (const auto& c : cases) EXPECT_EQ(replace_all(c.text, c.from, c.to), c.expected) << c.text;
    EXPECT_THROW((void)replace_all("abc", "", "x"), InternalFailure);
}

TEST(CollapseWhiteSpace, Table) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a  b", "a b"},
        {"  a\t\n b  ", " a b "},   // runs at the ends kept as one blank
        {"a\u00A0\u2003b", "a b"},  // no-break and em spaces are White_Space
        {"a\u200Bb", "a\u200Bb"},   // zero-width space is not
        {"a \xFF b", "a \xFF b"},   // an ill-formed byte is kept and ends a run
        {"\xC3 \xA9", "\xC3 \xA9"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(collapse_white_space(text), expected);
}

}  // namespace
}  // namespace qm
