#include "io/listing_writer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qm {
namespace {

TEST(ListingWriter, WrapsBeforeTextThatPassesTheWidth) {
    ListingWriter w;
    w.indent = 2;
    w.write(std::string(70, 'a'));
    w.blank_or_break();
    w.write("123456789");  // ends at column 80: fits
    EXPECT_EQ(w.column(), 80u);
    w.blank_or_break();  // full line: a break instead of a blank
    EXPECT_EQ(w.column(), 2u);
    w.write("b");
    EXPECT_EQ(w.text(), std::string(70, 'a') + " 123456789\n  b");
}

TEST(ListingWriter, WrapRemovesTheBlankBeforeIt) {
    ListingWriter w;
    w.indent = 4;
    w.write(std::string(75, 'a'));
    w.write_token("<=");  // " <= " fits
    w.write("xyz");       // 79 + 3 > 80: the blank before it goes, the line breaks
    EXPECT_EQ(w.text(), std::string(75, 'a') + " <=\n    xyz");
}

TEST(ListingWriter, OverlongTextStandsAloneAndLeadingBreakTrimsLater) {
    ListingWriter w;
    const std::string header = "Model: " + std::string(80, 'n');
    w.write(header);  // too long for the empty line: the listing begins with a line break
    EXPECT_EQ(w.text(), "\n" + header);
    w.newline();
    w.write(std::string(60, 'c'));
    w.blank_or_break();
    w.write(std::string(30, 'd'));  // this wrap trims both ends of the listing, the break included
    EXPECT_EQ(std::move(w).take_text(),
              header + "\n" + std::string(60, 'c') + "\n" + std::string(30, 'd'));
}

TEST(ListingWriter, TrimsUnicodeWhiteSpace) {
    ListingWriter w;
    w.write("a\u00a0\u3000");  // no-break space and ideographic space are White_Space
    w.write(std::string(80, 'b'));
    EXPECT_EQ(w.text(), "a\n" + std::string(80, 'b'));
}

}  // namespace
}  // namespace qm
