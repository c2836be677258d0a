#pragma once
// The line writer of the model listing: wraps at 80 bytes with a hanging indent.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

class ListingWriter {
public:
    static constexpr std::size_t kLineWidth = 80;

    // Blanks written after each line break.
    std::size_t indent = 0;
    // The next term written starts an expression.
    bool first = true;

    // A line break and `indent` blanks.
    void newline();
    // Appends `text`; when it would pass the line width, first removes the whitespace at both
    // ends of the listing so far and breaks the line. A text too long for any line is still
    // written whole, on a line of its own.
    void write(std::string_view text);
    // One blank, or a line break when the line is full.
    void blank_or_break();
    // A blank or break, the text, and another blank or break.
    void write_token(std::string_view text);

    // Bytes written since the last line break, the indent included.
    std::size_t column() const noexcept { return column_; }
    std::string_view text() const noexcept { return std::string_view(text_).substr(start_); }
    std::string take_text() &&;

private:
    void trim();
    // Room for `bytes` more bytes of text. The text grows by doubling into fresh memory mapped
    // for writing at once (a long listing would otherwise fault page by page as it is written).
    void make_room(std::size_t bytes);

    std::string text_;
    std::size_t start_ = 0;  // the leading whitespace trimmed so far (erased only at the end)
    std::size_t column_ = 0;
};

}  // namespace qm
