/*
 * Turns expressions, constraints and constraint collections into one-line text. render_expression
 * walks the expression's terms and looks up each variable index in the environment. It feeds the
 * names and coefficients to ExpressionTextBuilder, which keeps one piece string per term order
 * plus the constant. finish joins these highest order first, and space_signs then normalises the
 * blanks around the signs. The constraint renderers build on render_expression, and the fmt_*
 * forms turn any returned error into an InternalFailure through value_or_fail.
 */
#include "io/expression_text.hpp"

#include <format>
#include <unordered_map>
#include <vector>

#include "core/expression/expression.hpp"
#include "core/model/constraint.hpp"
#include "core/model/constraint_collection.hpp"
#include "support/debug_form.hpp"
#include "support/internal_failure.hpp"
#include "support/number_text.hpp"
#include "support/text.hpp"

namespace qm {

namespace {

// Writes nothing for exactly 1 and only a minus for exactly -1, so the term reads -x rather than
// -1 x. Any other value, 0.999 included, gets its default number text and a blank before the
// variables.
void append_coefficient_prefix(std::string& out, double coefficient) {
    if (coefficient == 1.0) return;
    if (coefficient == -1.0) {
        out.push_back('-');
        return;
    }
    append_default_text(out, coefficient);
    out.push_back(' ');
}

// One or two names are written directly: x y, or x^2 from the first name alone when square is set.
// Three or more names fold repeats into powers, so [x, x, z] gives "x^2 z".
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
        // Distinct names in order of first occurrence with their counts. A short term scans its
        // few factors; a long product looks them up in a map, so no term costs n^2.
        std::vector<std::pair<std::string_view, std::size_t>> factors;
        std::unordered_map<std::string_view, std::size_t> position;
        // Both paths keep first-occurrence order. The map stores each factor's index in factors,
        // and its string_view keys point into names, which outlive this loop.
        const bool scan = names.size() <= 16;
        for (const std::string& name : names) {
            const std::string_view key(name);
            if (scan) {
                auto it = std::ranges::find(factors, key, &decltype(factors)::value_type::first);
                if (it == factors.end())
                    factors.emplace_back(key, 1);
                else
                    ++it->second;
            } else if (const auto [it, added] = position.try_emplace(key, factors.size()); added) {
                factors.emplace_back(key, 1);
            } else {
                ++factors[it->second].second;
            }
        }
        for (std::size_t i = 0; i < factors.size(); ++i) {
            if (i) out.push_back(' ');
            out.append(factors[i].first);
            // A factor seen once writes no exponent.
            if (factors[i].second > 1)
                std::format_to(std::back_inserter(out), "^{}", factors[i].second);
        }
    }
}

// A piece with a leading "+" has every "+-" in it replaced by "-".
void append_signed_piece(std::string& out, std::string piece) {
    // For example, "+-2 x" becomes "-2 x", so a negative coefficient after a group's first piece
    // keeps a single sign.
    out.append(replace_all(piece, "+-", "-"));
}

}  // namespace

// Pieces of the same order share one group. The first piece carries no sign; later ones start with
// "+", which merges with a negative coefficient. For example, 2 x then -1 y gives the group "2 x
// -y", which space_signs later spaces to "2 x - y".
void ExpressionTextBuilder::add_term(std::span<const std::string> names, bool square,
                                     double coefficient) {
    if (names.empty()) {
        add_offset(coefficient);
        return;
    }
    // Index 0, 1 or 2 for one, two, or three-and-more variables. names is non-empty here, so the
    // subtraction cannot wrap.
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
    // Each call replaces the stored constant rather than adding to it. The stored piece always
    // carries its sign, as in "+5" or "-5".
    if (offset == 0.0) return;
    std::string piece = "+";
    append_default_text(piece, offset);
    offset_piece_ = replace_all(piece, "+-", "-");
}

std::string ExpressionTextBuilder::finish() && {
    // With only a constant, every "+" is removed, so "+5" gives "5" while "-5" stays as it is.
    // With no terms and no constant, the text is "0".
    if (groups_[0].empty() && groups_[1].empty() && groups_[2].empty()) {
        if (offset_piece_.empty()) return "0";
        return replace_all(offset_piece_, "+", "");
    }
    std::string joined;
    // Groups go from three-or-more variables down to one, joined by " + ". A group starting with a
    // negative coefficient yields "+ -", which space_signs folds into a single minus.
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

// Worked trace: "x y + -2 x -y +5" gets blanks around the signs, has its doubled blanks collapsed,
// then has "+ -" folded, giving "x y - 2 x - y + 5".
std::string space_signs(std::string_view joined) {
    std::string text = replace_all(joined, " -", " - ");
    text = replace_all(text, " +", " + ");
    text = collapse_white_space(text);
    return replace_all(text, "+ -", "-");
}

namespace {

// Gives the fmt_* forms, which have no error channel, a way to stop with the error's message.
template <class T>
T value_or_fail(Result<T> result) {
    if (!result) throw InternalFailure(result.error().message());
    return std::move(*result);
}

void check_not_table(const FormatOptions& options) {
    if (options.is_table()) unsupported_mode("cannot format Constraint for PySol opts");
}

}  // namespace

Result<std::string> render_expression(const Expression& expression) {
    ExpressionTextBuilder builder;
    std::vector<std::string> names;
    std::optional<ModelError> missing;
    // Once a variable is missing, every later term is skipped, so the first missing index is the
    // one reported.
    expression.for_each_term([&](std::span<const std::uint32_t> indices, double coefficient) {
        if (missing) return;
        // A term without variables is the constant.
        if (indices.empty()) {
            builder.add_offset(coefficient);
            return;
        }
        names.clear();
        {
            // One read lock of the environment per term; names are copied out.
            const auto env = expression.env().read();
            for (const std::uint32_t index : indices) {
                const VariableEntry* entry = env->find(index);
                if (entry == nullptr) {
                    missing = ModelError::VariableNotExisting(std::to_string(index));
                    return;
                }
                names.push_back(entry->name);
            }
        }
        // A square needs both indices to be equal. The lock's scope has already ended here, so the
        // builder runs without holding it.
        builder.add_term(names, indices.size() == 2 && indices[0] == indices[1], coefficient);
    });
    // A missing variable discards all the partial text.
    if (missing) return std::unexpected(std::move(*missing));
    return std::move(builder).finish();
}

void fmt_expression(const Expression& expression, std::string& out, const FormatOptions&) {
    out.append(value_or_fail(render_expression(expression)));
}

// Table modes are rejected before any variable lookup.
Result<std::string> render_constraint(const Constraint& constraint, FormatMode mode) {
    if (mode == FormatMode::RowTable || mode == FormatMode::ColumnTable)
        unsupported_mode("cannot format Constraint for PySol opts");
    auto text = render_expression(constraint.lhs());
    if (!text) return text;
    text->push_back(' ');
    text->append(to_text(constraint.comparator()));
    text->push_back(' ');
    // Debug mode writes the right side in the default number text; other modes use the short text.
    if (mode == FormatMode::Debug)
        append_default_text(*text, constraint.rhs());
    else
        append_short_text(*text, constraint.rhs());
    return text;
}

void fmt_constraint(const Constraint& constraint, std::string& out, const FormatOptions& options) {
    out.append(value_or_fail(render_constraint(constraint, options.mode)));
}

void fmt_constraint_repr(const Constraint& constraint, std::string& out,
                         const FormatOptions& options) {
    check_not_table(options);
    // Outside debug mode, the repr is the plain constraint text.
    if (options.mode != FormatMode::Debug) {
        fmt_constraint(constraint, out, options);
        return;
    }
    std::string text;
    // Fields are written into text in this order. The lhs debug text must succeed, or
    // value_or_fail throws.
    DebugRecord record(text, "Constraint");
    record.field("lhs", value_or_fail(constraint.lhs().debug_text()));
    append_debug_float(record.field("rhs"), constraint.rhs());
    record.field("comparator", debug_text(constraint.comparator()));
    append_debug_quoted(record.field("name"), constraint.name());
    record.field("auto_name", debug_bool(constraint.auto_name()));
    record.finish();
    out.append(text);
}

Result<std::string> render_constraint_collection(const ConstraintCollection& collection) {
    std::string text = "{";
    bool first = true;
    // Entries follow the collection's iteration order, separated by ", ". The first constraint
    // that fails to render ends the whole render with its error.
    for (const auto& [key, constraint] : collection) {
        if (!first) text.append(", ");
        first = false;
        text.append(key);
        text.append(": ");
        auto item = render_constraint(constraint);
        if (!item) return item;
        text.append(*item);
    }
    text.push_back('}');
    return text;
}

void fmt_constraint_collection(const ConstraintCollection& collection, std::string& out,
                               const FormatOptions& options) {
    // Table modes are rejected before anything is written to out.
    if (options.is_table()) unsupported_mode("cannot format ConstraintCollection for PySol opts");
    if (options.mode == FormatMode::Debug) {
        out.append("todo");
        return;
    }
    out.append(value_or_fail(render_constraint_collection(collection)));
}

}  // namespace qm
