#include "support/debug_form.hpp"

#include <unicode/uchar.h>

#include <cstdint>

#include "support/number_text.hpp"
#include "support/unicode.hpp"

namespace qm {

namespace {

// The code point at text[i], advancing i; an ill-formed sequence yields U+FFFD and consumes one
// byte.
char32_t next_code_point(std::string_view text, std::size_t& i) {
    if (auto c = decode_utf8_at(text, i)) return *c;
    // Consuming one byte on failure keeps the quoting loop moving forward over ill-formed input.
    ++i;
    return 0xFFFD;
}

// Printable as the debug quoting sees it: not a control, format, surrogate, private-use,
// unassigned, line-separator, paragraph-separator or space-separator character (the blank
// excepted), and not a grapheme extender.
bool debug_printable(char32_t cp) {
    // Printable ASCII (0x20 to 0x7E) is answered directly; other ASCII, such as controls and DEL,
    // is not printable, so ICU is asked only about code points from 0x80 up.
    if (cp >= 0x20 && cp < 0x7F) return true;
    if (cp < 0x80) return false;
    const auto c = static_cast<UChar32>(cp);
    if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return false;
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return false;
        default:
            return true;
    }
}

void append_hex(std::string& out, std::uint32_t v) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // Eight lowercase hex digits hold any 32-bit value and no leading zeros are written; e.g.
    // 0x200B gives "200b", and the do-while makes 0 give "0".
    char buf[8];
    int n = 0;
    do {
        buf[n++] = kDigits[v & 0xF];
        v >>= 4;
    } while (v != 0);
    while (n > 0) out.push_back(buf[--n]);
}

}  // namespace

void append_debug_quoted(std::string& out, std::string_view text) {
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t cp = next_code_point(text, i);
        switch (cp) {
            case U'\0':
                out += "\\0";
                // continue moves on to the next code point, so an escaped character never reaches
                // the printable check.
                continue;
            case U'\t':
                out += "\\t";
                continue;
            case U'\r':
                out += "\\r";
                continue;
            case U'\n':
                out += "\\n";
                continue;
            case U'\\':
                out += "\\\\";
                continue;
            case U'"':
                out += "\\\"";
                continue;
            default:
                break;
        }
        if (debug_printable(cp)) {
            append_utf8(out, cp);
        } else {
            out += "\\u{";
            append_hex(out, static_cast<std::uint32_t>(cp));
            out += '}';
        }
    }
    out += '"';
}

std::string debug_quote(std::string_view text) {
    std::string out;
    append_debug_quoted(out, text);
    return out;
}

void append_debug_float(std::string& out, double value) {
    const std::size_t start = out.size();
    append_default_text(out, value);
    // value - value is 0 for finite values but NaN for infinities and NaN, so "inf" and "NaN" get
    // no ".0".
    const bool finite = value - value == 0.0;
    // The search starts at start so dots already in out don't count; e.g. 1.0 renders "1", which
    // becomes "1.0", while "0.25" is kept.
    if (finite && out.find('.', start) == std::string::npos) out += ".0";
}

std::string debug_float_text(double value) {
    std::string out;
    append_debug_float(out, value);
    return out;
}

std::string debug_tuple(std::string_view name, std::string_view value) {
    std::string out;
    out.reserve(name.size() + value.size() + 2);
    out.append(name).push_back('(');
    out.append(value).push_back(')');
    return out;
}

std::string debug_option(const std::optional<std::string>& value) {
    return value ? debug_tuple("Some", *value) : std::string("None");
}

std::string& DebugRecord::field(std::string_view name) {
    // The first field opens " { " and later ones use ", ", so a record without fields stays the
    // bare type name.
    out_->append(any_ ? ", " : " { ");
    any_ = true;
    out_->append(name).append(": ");
    return *out_;
}

void DebugRecord::finish() {
    if (any_) out_->append(" }");
}

std::string& DebugSequence::item() {
    // The first item writes nothing, because the constructor already wrote the opening bracket.
    if (any_) out_->append(", ");
    any_ = true;
    return *out_;
}

}  // namespace qm
