/*
 * Builds the wrapped listing in one string. write, blank_or_break and write_token append bytes and
 * track the column, calling newline when a text would pass 80 bytes. Before each such break, trim
 * removes trailing white space, while leading white space is only skipped through start_ until
 * take_text erases it. make_room grows the buffer ahead of appends.
 */
#include "io/listing_writer.hpp"

#include <algorithm>

#include "support/mapped_memory.hpp"
#include "support/unicode.hpp"

namespace qm {

namespace {

// Decodes the one UTF-8 character at offset and leaves next just past it. Returns whether it
// decoded to white space; a byte that fails to decode counts as not white space.
bool white_space_at(std::string_view text, std::size_t offset, std::size_t& next) {
    next = offset;
    const auto c = decode_utf8_at(text, next);
    return c && is_white_space(*c);
}

}  // namespace

void ListingWriter::make_room(std::size_t bytes) {
    if (text_.capacity() - text_.size() >= bytes) return;
    // Doubles the capacity, or grows to the exact size needed when doubling is not enough. For
    // example, capacity 100, size 90 and 20 more bytes gives 200.
    const std::size_t capacity = std::max(2 * text_.capacity(), text_.size() + bytes);
    std::string grown;
    grown.reserve(capacity);
    // The fresh buffer is mapped before the old text is copied in, then swapped in so text_ keeps
    // the larger storage.
    map_for_write(grown.data(), grown.capacity());
    grown.append(text_);
    text_.swap(grown);
}

void ListingWriter::newline() {
    make_room(indent + 1);
    text_.push_back('\n');
    text_.append(indent, ' ');
    // The column restarts at the indent, because those blanks count toward the line width.
    column_ = indent;
}

void ListingWriter::trim() {
    // The end: drop whole white-space characters from the back.
    while (text_.size() > start_) {
        // Steps back over UTF-8 continuation bytes to the last character's first byte. That
        // character is dropped only if it is white space and decodes exactly to the end.
        std::size_t last = text_.size() - 1;
        while (last > start_ && (static_cast<unsigned char>(text_[last]) & 0xC0) == 0x80) --last;
        std::size_t next = 0;
        if (!white_space_at(text_, last, next) || next != text_.size()) break;
        text_.resize(last);
    }
    // The start: move the start offset past white space; the bytes are dropped once, at the end.
    std::size_t next = 0;
    while (start_ < text_.size() && white_space_at(text_, start_, next)) start_ = next;
}

void ListingWriter::write(std::string_view text) {
    // Trimming before the break removes the trailing blank left by blank_or_break, so lines do not
    // end in white space.
    if (column_ + text.size() > kLineWidth) {
        trim();
        newline();
    }
    make_room(text.size());
    text_.append(text);
    column_ += text.size();
}

void ListingWriter::blank_or_break() {
    // Below the width a blank fits; at or past it, the line breaks instead of ending on a blank.
    if (column_ < kLineWidth) {
        make_room(1);
        text_.push_back(' ');
        ++column_;
    } else {
        newline();
    }
}

void ListingWriter::write_token(std::string_view text) {
    blank_or_break();
    write(text);
    blank_or_break();
}

std::string ListingWriter::take_text() && {
    // The leading white space that trim skipped is erased only here, once.
    text_.erase(0, start_);
    start_ = 0;
    return std::move(text_);
}

}  // namespace qm
