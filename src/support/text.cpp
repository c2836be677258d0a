/*
 * Rewrites strings: it replaces literal substrings and collapses runs of Unicode white space,
 * decoding UTF-8 one character at a time through decode_utf8_at.
 */
#include "support/text.hpp"

#include "support/internal_failure.hpp"
#include "support/unicode.hpp"

namespace qm {

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) throw InternalFailure("replace_all: nothing to replace");
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t pos = 0;
    // The search resumes after the end of each match, so matches never overlap: "aaa" with "aa" to
    // "b" gives "ba".
    for (std::size_t hit; (hit = text.find(from, pos)) != std::string_view::npos;
         pos = hit + from.size()) {
        out.append(text.substr(pos, hit - pos));
        out.append(to);
    }
    out.append(text.substr(pos));
    return out;
}

std::string collapse_white_space(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_run = false;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t next = pos;
        const auto c = decode_utf8_at(text, next);
        // decode_utf8_at leaves next unchanged on failure, so exactly one byte is copied and any
        // run ends: "\t\xFF\t" gives " \xFF ".
        if (!c) {
            out.push_back(text[pos++]);
            in_run = false;
            continue;
        }
        if (is_white_space(*c)) {
            if (!in_run) out.push_back(' ');
            in_run = true;
        } else {
            out.append(text.substr(pos, next - pos));
            in_run = false;
        }
        pos = next;
    }
    return out;
}

}  // namespace qm
