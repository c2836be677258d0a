#pragma once
// Unicode helpers over UTF-8 text: strict decoding with the position of the first ill-formed
// sequence, character properties (backed by ICU) and full lowercasing.
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace qm {

// An ill-formed UTF-8 sequence: the bytes before it are valid. `error_length` is the length of the
// ill-formed sequence (1 to 3 bytes, the longest prefix of a well-formed sequence, at least its
// first byte), or 0 when the text ends in the middle of an otherwise well-formed sequence.
struct Utf8Error {
    std::size_t valid_up_to = 0;
    std::size_t error_length = 0;

    friend bool operator==(const Utf8Error&, const Utf8Error&) = default;
};

// "invalid utf-8 sequence of {n} bytes from index {i}" or
// "incomplete utf-8 byte sequence from index {i}".
std::string utf8_error_text(const Utf8Error& error);

// Decodes the character that starts at byte `offset` of `text` and advances `offset` past it.
// On an ill-formed sequence `offset` is unchanged. Throws InternalFailure when
// `offset >= text.size()` (the caller loops while offset < size).
std::expected<char32_t, Utf8Error> decode_utf8_at(std::string_view text, std::size_t& offset);

// All characters of `text`, or the first ill-formed sequence.
std::expected<std::u32string, Utf8Error> decode_utf8(std::string_view text);

// Nothing when `text` is well-formed UTF-8, else its first ill-formed sequence.
std::expected<void, Utf8Error> validate_utf8(std::string_view text);
inline bool is_valid_utf8(std::string_view text) { return validate_utf8(text).has_value(); }

// Appends the UTF-8 encoding of `c`; a surrogate or a value above U+10FFFF appends U+FFFD.
void append_utf8(std::string& out, char32_t c);

// Unicode properties of one code point (any value; non-characters are simply false).
bool is_alphabetic(char32_t c);    // the Alphabetic property
bool is_numeric(char32_t c);       // general category Nd, Nl or No
bool is_alphanumeric(char32_t c);  // alphabetic or numeric
bool is_white_space(char32_t c);   // the White_Space property

// Whether `text` holds a White_Space character (an ill-formed byte sequence is none). Bytes
// above ' ' and below 0x80 are passed over without decoding.
bool has_white_space(std::string_view text);

// Full Unicode lowercase mapping, independent of locale (context rules such as the final sigma
// included). Ill-formed bytes are kept as they are.
std::string to_lowercase(std::string_view text);
// Whether to_lowercase(text) begins with one of `prefixes`, mapping the text only when it must:
// an ASCII character lowercases to one ASCII byte whatever surrounds it, so the leading ASCII
// bytes of the text settle every prefix they cover, and only a non-ASCII character within the
// length of an unsettled prefix maps the whole text (once).
bool lowercase_starts_with_any(std::string_view text, std::span<const std::string_view> prefixes);
// Full Unicode uppercase mapping, independent of locale ("ß" becomes "SS", "ﬅ" "ST"). Ill-formed
// bytes are kept as they are. ASCII text takes a fast path; callers that compare many short
// texts with ASCII keywords test is_ascii first and map in place.
std::string to_uppercase(std::string_view text);
// Whether every byte is below 0x80.
bool is_ascii(std::string_view text) noexcept;

// `text` without White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

// Number of Unicode characters of UTF-8 text (bytes that do not continue a character).
std::size_t char_count(std::string_view text) noexcept;

// Columns that `text` takes on a terminal: 2 for East Asian Wide and Fullwidth characters and for
// an emoji made to show as a picture by a following U+FE0F, 0 for combining marks, format and
// control characters, default-ignorable characters (variation selectors among them) and Hangul
// medial vowels and final consonants, 1 for every other character and for each ill-formed byte
// sequence.
std::size_t display_width(std::string_view text);

// `text` cut to at most `max_bytes` bytes, at the nearest character boundary at or below it.
std::string_view cut_bytes(std::string_view text, std::size_t max_bytes) noexcept;

// Appends `text` right-aligned in `width` characters (a longer text stays whole).
void append_right(std::string& out, std::string_view text, std::size_t width);
std::string right_aligned(std::string_view text, std::size_t width);

}  // namespace qm
