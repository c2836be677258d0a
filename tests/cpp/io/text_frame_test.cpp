/*
 * Checks that option words parse only on an exact, case-sensitive match, and that table formatting
 * options carry their print options while plain text carries the defaults.
 */
#include "io/text_frame.hpp"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(TextFrame, OptionWordsAreExactAndCaseSensitive) {
    EXPECT_EQ(parse_layout("row"), TableLayout::Row);
    EXPECT_EQ(parse_layout("column"), TableLayout::Column);
    // A rejected word is quoted back exactly as given, followed by every accepted word.
    EXPECT_EQ(parse_layout("Row").error(), "Invalid spec 'Row'. Expected one of 'row', 'column'.");
    EXPECT_FALSE(parse_layout("COLUMN").has_value());
    EXPECT_EQ(parse_show_metadata("before"), MetadataPosition::Before);
    EXPECT_EQ(parse_show_metadata("after"), MetadataPosition::After);
    EXPECT_EQ(parse_show_metadata("hide"), MetadataPosition::Hide);
    // A single leading space already fails, because no trimming is done.
    EXPECT_EQ(parse_show_metadata(" hide").error(),
              "Invalid spec ' hide'. Expected one of 'before', 'after', 'hide'.");
}

TEST(TextFrame, TableModesCarryThePrintOptions) {
    const SolutionPrintOptions print{33, 6, 2, 4, MetadataPosition::Before, TableLayout::Row};
    const auto options = FormatOptions::table(print);
    EXPECT_EQ(options.mode, FormatMode::RowTable);
    EXPECT_EQ(options.print_options(), print);
    EXPECT_EQ(FormatOptions::text().print_options(), SolutionPrintOptions{});
}

}  // namespace
}  // namespace qm
