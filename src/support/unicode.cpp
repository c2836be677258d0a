/*
 * Decodes, validates and encodes UTF-8, classifies code points and measures text, putting ASCII
 * fast paths in front of ICU lookups. decode_utf8_at is the decoder under decode_utf8,
 * validate_utf8, has_white_space, trim_white_space and display_width. It advances the caller's
 * offset only on success, so each caller chooses how to step past an ill-formed byte. Case mapping
 * goes through map_case, which either moves ASCII letters directly or streams the text through an
 * ICU case map in pieces that fit 32-bit lengths.
 */
#include "support/unicode.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <format>
#include <utility>

#include "support/internal_failure.hpp"

namespace qm {

namespace {

// `text` case-mapped: ASCII text by moving the letters from `first` to `to` ('A' to 'a' or back),
// any other by the ICU case mapping `map` (utf8ToLower or utf8ToUpper).
template <class Map>
std::string map_case(std::string_view text, char first, char to, Map map) {
    std::string out;
    if (is_ascii(text)) {
        out.assign(text);
        for (char& ch : out)
            if (ch >= first && ch <= first + 25) ch = static_cast<char>(ch - first + to);
        return out;
    }
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    // ICU takes 32-bit lengths: map longer texts in pieces cut before a lead byte.
    constexpr std::size_t kPiece = INT32_MAX / 2;
    while (!text.empty()) {
        std::size_t n = text.size();
        if (n > kPiece) {
            n = kPiece;
            while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
        }
        UErrorCode status = U_ZERO_ERROR;
        // Uses the empty locale and no options. The sink appends each piece's result to out, so
        // the results join in text order.
        map("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(n)), sink, nullptr, status);
        if (U_FAILURE(status))
            throw InternalFailure(std::format("case mapping failed: {}", u_errorName(status)));
        text.remove_prefix(n);
    }
    return out;
}

}  // namespace

bool is_ascii(std::string_view text) noexcept {
    // Blocks of 64 bytes OR-ed together (a loop the compiler vectorizes), then the rest.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        unsigned char bits = 0;
        for (std::size_t k = 0; k < 64; ++k) bits |= p[i + k];
        // A high bit anywhere in the block survives the OR, so one test decides the whole block.
        if ((bits & 0x80) != 0) return false;
    }
    for (; i < n; ++i)
        if ((p[i] & 0x80) != 0) return false;
    return true;
}

std::string utf8_error_text(const Utf8Error& error) {
    if (error.error_length == 0)
        return std::format("incomplete utf-8 byte sequence from index {}", error.valid_up_to);
    return std::format("invalid utf-8 sequence of {} bytes from index {}", error.error_length,
                       error.valid_up_to);
}

std::expected<char32_t, Utf8Error> decode_utf8_at(std::string_view text, std::size_t& offset) {
    check_invariant(offset < text.size(), "decode_utf8_at: offset past the end of the text");
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(offset);
    if (b0 < 0x80) {
        ++offset;
        return b0;
    }
    // Length of the sequence and the allowed range of its second byte (Unicode table 3-7).
    std::size_t length = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t c = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        // Example: é is C3 A9. c starts as 0x03 and the loop makes (0x03 << 6) | 0x29 = 0xE9.
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        c = b0 & 0x0F;
        // Raising the lower bound of the second byte after E0, and after F0 below, rejects
        // overlong encodings.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        c = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        // Lead bytes 0x80 to 0xC1 (continuation bytes and overlong two-byte leads) and 0xF5 to
        // 0xFF end here with an error of length 1.
        return std::unexpected(Utf8Error{offset, 1});
    }
    for (std::size_t k = 1; k < length; ++k) {
        // A text that ends inside a sequence gives length 0, the incomplete case: E2 82 at the
        // very end fails here at k = 2.
        if (offset + k >= text.size()) return std::unexpected(Utf8Error{offset, 0});
        const unsigned char b = byte(offset + k);
        const unsigned char min = k == 1 ? lo : 0x80;
        const unsigned char max = k == 1 ? hi : 0xBF;
        // The error covers the k bytes read before the bad one: E2 28 fails at k = 1 and reports
        // length 1.
        if (b < min || b > max) return std::unexpected(Utf8Error{offset, k});
        c = (c << 6) | (b & 0x3F);
    }
    offset += length;
    return c;
}

std::expected<std::u32string, Utf8Error> decode_utf8(std::string_view text) {
    std::u32string out;
    // Each character takes at least one byte, so the byte count bounds the result length.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto c = decode_utf8_at(text, i);
        if (!c) return std::unexpected(c.error());
        out.push_back(*c);
    }
    return out;
}

std::expected<void, Utf8Error> validate_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        auto c = decode_utf8_at(text, i);
        if (!c) return std::unexpected(c.error());
    }
    return {};
}

void append_utf8(std::string& out, char32_t c) {
    // Invalid code points are replaced before encoding, so every branch below emits well-formed
    // UTF-8.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    const auto put = [&](char32_t v) { out.push_back(static_cast<char>(v)); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6));
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Example: U+20AC gives 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C, which is E2 82 AC.
        put(0xE0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    }
}

bool is_alphabetic(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Values above U+10FFFF are refused before the cast to UChar32 hands them to ICU.
    if (c > 0x10FFFF) return false;
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    if (c > 0x10FFFF) return false;
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

bool is_white_space(char32_t c) {
    // ASCII white space is the blank and the controls from tab through carriage return (0x09 to
    // 0x0D).
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    if (c > 0x10FFFF) return false;
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool has_white_space(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // Printable ASCII other than the blank is never white space, so it is skipped without a
        // call.
        if (b > ' ' && b < 0x80) continue;
        if (b < 0x80) {
            if (is_white_space(b)) return true;
            continue;
        }
        std::size_t next = i;
        if (const auto c = decode_utf8_at(text, next)) {
            if (is_white_space(*c)) return true;
            // Sets i to next - 1 so the loop's ++i lands on the byte after the character. An
            // ill-formed byte advances by that ++i alone, one byte at a time.
            i = next - 1;
        }
    }
    return false;
}

std::string to_lowercase(std::string_view text) {
    return map_case(text, 'A', 'a', [](auto&&... args) {
        icu::CaseMap::utf8ToLower(std::forward<decltype(args)>(args)...);
    });
}

bool lowercase_starts_with_any(std::string_view text, std::span<const std::string_view> prefixes) {
    bool unsettled = false;
    for (std::string_view prefix : prefixes) {
        bool matches = true;
        // Compares the ASCII-lowercased bytes of the text with the prefix. A text shorter than the
        // prefix fails it.
        for (std::size_t k = 0; k < prefix.size() && matches; ++k) {
            if (k == text.size()) {
                matches = false;
            } else if ((static_cast<unsigned char>(text[k]) & 0x80) != 0) {
                unsettled = true;  // the lowercase of a non-ASCII character may begin in ASCII
                matches = false;
            } else {
                const char ch = text[k];
                matches =
                    (ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch) == prefix[k];
            }
        }
        if (matches) return true;
    }
    // Reached only when no prefix matched on ASCII bytes and some prefix met a non-ASCII byte. For
    // example, "Über" with "ub" maps the whole text once, then tests every prefix against it.
    if (!unsettled) return false;
    const std::string lowered = to_lowercase(text);
    return std::ranges::any_of(
        prefixes, [&](std::string_view prefix) { return lowered.starts_with(prefix); });
}

std::string to_uppercase(std::string_view text) {
    return map_case(text, 'a', 'A', [](auto&&... args) {
        icu::CaseMap::utf8ToUpper(std::forward<decltype(args)>(args)...);
    });
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        auto c = decode_utf8_at(text, i);
        // decode_utf8_at leaves i in place on failure, so the byte is stepped over here and
        // counted as content.
        if (!c) ++i;  // an ill-formed byte is not white space
        if (!c || !is_white_space(*c)) {
            // begin keeps the first content offset and end the end of the last content character.
            // Example: "  a b\t" gives begin 2, end 5 and "a b".
            begin = std::min(begin, at);
            end = i;
        }
    }
    // All-white or empty text leaves begin = size and end = 0, which gives an empty view.
    return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

std::size_t char_count(std::string_view text) noexcept {
    // Stray continuation bytes in ill-formed text are not counted.
    return static_cast<std::size_t>(std::ranges::count_if(
        text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

namespace {

std::size_t char_width(char32_t c) {
    const auto cp = static_cast<UChar32>(c);
    // Printable ASCII takes one column. ASCII controls and DEL fall through to the control
    // category and get 0.
    if (c < 0x7F && c >= 0x20) return 1;
    switch (u_charType(cp)) {
        case U_NON_SPACING_MARK:
        case U_ENCLOSING_MARK:
        case U_FORMAT_CHAR:
        case U_CONTROL_CHAR:
            return 0;
        default:
            break;
    }
    if (u_hasBinaryProperty(cp, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return 0;
    // Hangul medial vowels and final consonants take no column of their own.
    if (c >= 0x1160 && c <= 0x11FF) return 0;
    const auto east_asian = u_getIntPropertyValue(cp, UCHAR_EAST_ASIAN_WIDTH);
    return east_asian == U_EA_WIDE || east_asian == U_EA_FULLWIDTH ? 2 : 1;
}

}  // namespace

std::size_t display_width(std::string_view text) {
    std::size_t width = 0;
    // Whether the previous character was an emoji shown one column wide (U+FE0F widens it).
    bool narrow_emoji = false;
    for (std::size_t offset = 0; offset < text.size();) {
        const std::size_t before = offset;
        auto c = decode_utf8_at(text, offset);
        if (!c) {
            // A truncated sequence can only end the text, so the walk stops there. An invalid one
            // skips its error_length bytes. Either case counts one column.
            offset = c.error().error_length == 0 ? text.size() : before + c.error().error_length;
            ++width;
            narrow_emoji = false;
            continue;
        }
        // U+FE0F after a one-column emoji adds the missing column. Anywhere else it reaches
        // char_width as default-ignorable and adds 0.
        if (*c == 0xFE0F && narrow_emoji) {
            ++width;
            narrow_emoji = false;
            continue;
        }
        const std::size_t w = char_width(*c);
        narrow_emoji =
            w == 1 && *c >= 0x80 && u_hasBinaryProperty(static_cast<UChar32>(*c), UCHAR_EMOJI);
        width += w;
    }
    return width;
}

std::string_view cut_bytes(std::string_view text, std::size_t max_bytes) noexcept {
    if (text.size() <= max_bytes) return text;
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

void append_right(std::string& out, std::string_view text, std::size_t width) {
    const std::size_t chars = char_count(text);
    // Padding counts characters, not display columns, and a longer text gets none.
    if (chars < width) out.append(width - chars, ' ');
    out.append(text);
}

std::string right_aligned(std::string_view text, std::size_t width) {
    std::string out;
    append_right(out, text, width);
    return out;
}

}  // namespace qm
