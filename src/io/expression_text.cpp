#include "io/expression_text.hpp"

#include <format>
#include <vector>

#include "core/support/number_text.hpp"
#include "core/support/unicode.hpp"

namespace qm {

namespace {

// Every non-overlapping `from`, left to right, replaced by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
        out.append(text.substr(pos, hit - pos));
        out.append(to);
    }
    out.append(text.substr(pos));
    return out;
}

// Every run of White_Space characters replaced by one blank. Ill-formed bytes are kept.
std::string collapse_white_space(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_run = false;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t next = pos;
        const auto c = decode_utf8_at(text, next);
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

void append_coefficient_prefix(std::string& out, double coefficient) {
    if (coefficient == 1.0) return;
    if (coefficient == -1.0) {
        out.push_back('-');
        return;
    }
    append_default_text(out, coefficient);
    out.push_back(' ');
}

void append_variable_text(std::string& out, std::span<const std::string> names, bool square) {
    if (names.size() == 1) {
        out.append(names[0]);
    } else if (names.size() == 2) {
        out.append(names[0]);
        if (square) {
            out.append("^2");
        } else {
            out.push_back(' ');
            out.append(names[1]);
        }
    } else {
        // Distinct names in order of first occurrence with their counts; terms have few factors.
        std::vector<std::pair<std::string_view, std::size_t>> factors;
        for (const std::string& name : names) {
            auto it = std::ranges::find(factors, std::string_view(name), &decltype(factors)::value_type::first);
            if (it == factors.end())
                factors.emplace_back(name, 1);
            else
                ++it->second;
        }
        for (std::size_t i = 0; i < factors.size(); ++i) {
            if (i) out.push_back(' ');
            out.append(factors[i].first);
            if (factors[i].second > 1) std::format_to(std::back_inserter(out), "^{}", factors[i].second);
        }
    }
}

// A piece with a leading "+" has every "+-" in it replaced by "-".
void append_signed_piece(std::string& out, std::string piece) {
    out.append(replace_all(piece, "+-", "-"));
}

}  // namespace

void ExpressionTextBuilder::add_term(std::span<const std::string> names, bool square, double coefficient) {
    if (names.empty()) {
        add_offset(coefficient);
        return;
    }
    std::string& group = groups_[std::min<std::size_t>(names.size(), 3) - 1];
    std::string piece;
    if (!group.empty()) piece.push_back('+');
    append_coefficient_prefix(piece, coefficient);
    append_variable_text(piece, names, square);
    if (!group.empty()) {
        group.push_back(' ');
        append_signed_piece(group, std::move(piece));
    } else {
        group.append(piece);
    }
}

void ExpressionTextBuilder::add_offset(double offset) {
    if (offset == 0.0) return;
    std::string piece = "+";
    append_default_text(piece, offset);
    offset_piece_ = replace_all(piece, "+-", "-");
}

std::string ExpressionTextBuilder::finish() && {
    if (groups_[0].empty() && groups_[1].empty() && groups_[2].empty()) {
        if (offset_piece_.empty()) return "0";
        return replace_all(offset_piece_, "+", "");
    }
    std::string joined;
    for (int g = 2; g >= 0; --g) {
        if (groups_[g].empty()) continue;
        if (!joined.empty()) joined.append(" + ");
        joined.append(groups_[g]);
    }
    if (!offset_piece_.empty()) {
        joined.push_back(' ');
        joined.append(offset_piece_);
    }
    std::string text = space_signs(joined);
    return text.empty() ? "0" : text;
}

std::string space_signs(std::string_view joined) {
    std::string text = replace_all(joined, " -", " - ");
    text = replace_all(text, " +", " + ");
    text = collapse_white_space(text);
    return replace_all(text, "+ -", "-");
}

}  // namespace qm
