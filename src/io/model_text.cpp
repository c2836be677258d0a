/*
 * Turns a Model into a one-line repr or a wrapped LP-like listing, and a ModelSpecs into a
 * one-line text. render_model_listing drives a ListingWriter through the sections: the name, the
 * sense with the objective, the constraints, the bounds, and the variables grouped by type. It
 * calls model_listing_terms for each expression. That function reads the writer's shared `first`
 * flag to choose each term's prefix, and sets the flag back to true when it finishes. The render_*
 * forms return a VariableNotExisting error as a Result. The fmt_* forms first reject non-default
 * modes in check_default_mode, then turn any error into an InternalFailure through value_or_fail.
 */
#include "io/model_text.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <format>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/model.hpp"
#include "core/model/model_specs.hpp"
#include "io/expression_text.hpp"
#include "support/internal_failure.hpp"
#include "support/interrupt.hpp"
#include "support/number_text.hpp"

namespace qm {

namespace {

// Both checks end in unsupported_mode. The table check runs first, so a table request reports the
// first message even when its mode is also not Default.
void check_default_mode(const FormatOptions& options) {
    if (options.is_table()) unsupported_mode("cannot format Model for PySol opts");
    if (options.mode != FormatMode::Default) unsupported_mode("cannot format Model in debug mode");
}

// Unwraps a rendered text. An error becomes an InternalFailure carrying the error's message, which
// is how the fmt_* forms report a term whose variable the environment no longer holds.
std::string value_or_fail(Result<std::string> text) {
    if (!text) throw InternalFailure(text.error().message());
    return std::move(*text);
}

// The members of a set joined by " | ", or "None" for an absent set.
template <class Member>
void append_set(std::string& out, const std::optional<std::uint8_t>& set,
                std::vector<Member> (*members)(std::uint8_t)) {
    // members() expands the stored byte into its members, printed in the order it returns them. An
    // absent set prints "None", and a present set with no members prints nothing. Two members A
    // and B print as "A | B".
    if (!set) {
        out.append("None");
        return;
    }
    bool first = true;
    for (const Member member : members(*set)) {
        if (!first) out.append(" | ");
        first = false;
        out.append(to_text(member));
    }
}

void append_optional_number(std::string& out, const std::optional<std::uint64_t>& number) {
    if (number)
        out.append(std::to_string(*number));
    else
        out.append("None");
}

}  // namespace

// The objective is rendered before the constraints, and the first failure is returned unchanged.
// Name and sense are passed straight to std::format, so their types need std::formatter
// specializations.
Result<std::string> render_model_repr(const Model& model) {
    auto objective = render_expression(model.objective());
    if (!objective) return objective;
    auto constraints = render_constraint_collection(model.constraints());
    if (!constraints) return constraints;
    return std::format("Model(name={}, sense={}, objective={}, constraints={})", model.name(),
                       model.sense(), *objective, *constraints);
}

void fmt_model_repr(const Model& model, std::string& out, const FormatOptions& options) {
    check_default_mode(options);
    out.append(value_or_fail(render_model_repr(model)));
}

// -1 and 1 omit the number. Other negatives take the sign out of default_text's output: -2.5 gives
// "-2.5 * " as the first term and "- 2.5 * " later, because substr(1) drops the leading '-'. Zero
// is not special here, since callers skip zero terms. NaN fails `< 0.0` and takes the last branch.
std::string model_listing_coefficient(double coefficient, bool first) {
    if (coefficient == 1.0) return first ? "" : "+ ";
    if (coefficient == -1.0) return first ? "-" : "- ";
    const std::string text = default_text(coefficient);
    if (coefficient < 0.0) return first ? text + " * " : "- " + text.substr(1) + " * ";
    return first ? text + " * " : "+ " + text + " * ";
}

// Writes the expression's nonzero terms, then its offset if nonzero. An expression whose
// coefficients and offset are all zero writes nothing and leaves `first` true. On a missing
// variable it returns early, leaving the earlier terms already written and `first` unchanged.
Status model_listing_terms(ListingWriter& writer, const Expression& expression) {
    const ArcEnv& env = expression.env();
    std::string piece;
    // Writes one term: its prefix and the names of its variables joined by " * ".
    const auto term = [&](std::span<const std::uint32_t> indices, double coefficient) -> Status {
        // Checked once per term, including skipped zero terms, so long expressions can be
        // interrupted.
        interrupt_point();
        if (coefficient == 0.0) return {};
        // The break opportunity goes only between terms. A term's coefficient and variable names
        // are always written as one piece.
        if (!writer.first) writer.blank_or_break();
        // `piece` is reused across terms, so its buffer is allocated once, not once per term.
        piece = model_listing_coefficient(coefficient, writer.first);
        {
            const auto guard = env.read();  // one lock per term; names are copied out
            for (std::size_t i = 0; i < indices.size(); ++i) {
                // An index the environment no longer holds aborts the whole listing. The error
                // names the index as a decimal number.
                const VariableEntry* entry = guard->find(indices[i]);
                if (entry == nullptr)
                    return std::unexpected(
                        ModelError::VariableNotExisting(std::to_string(indices[i])));
                if (i) piece.append(" * ");
                piece.append(entry->name);
            }
        }
        writer.write(piece);
        writer.first = false;
        return {};
    };
    // Higher-order terms first (map order), then quadratic rows and partners ascending, then
    // linear terms ascending, the offset last.
    for (const TermPart part : {TermPart::HigherOrder, TermPart::Quadratic, TermPart::Linear}) {
        // Each part gets a fresh cursor. Within a part, terms come in the order the existing
        // comment gives.
        TermCursor entries = TermCursor::entries_of(part);
        while (const auto t = entries.next(expression))
            if (auto ok = term(t->indices, t->coefficient); !ok) return ok;
    }
    // A lone offset keeps its own sign: -5 prints "-5". After terms, -5 prints "- 5" and 5 prints
    // "+ 5", matching the term prefixes.
    const double offset = expression.offset();
    if (offset != 0.0) {
        const std::string text = default_text(offset);
        if (writer.first) {
            writer.write(text);
        } else {
            writer.blank_or_break();
            writer.write(offset < 0.0 ? "- " + text.substr(1) : "+ " + text);
        }
    }
    // Resets the flag so the next expression, such as the next constraint's left side, starts with
    // the first-term prefix form.
    writer.first = true;
    return {};
}

// Sections appear in a fixed order: the name, the sense with the objective, then "Subject To",
// "Bounds" and one section per variable type. Each of the last three appears only when it has
// entries. Indent is raised by 2 before each section's newline so that section's lines start
// indented, and lowered again after.
Status render_model_listing(ListingWriter& writer, const Model& model) {
    writer.write(std::format("Model: {}", model.name()));

    writer.newline();
    writer.write(to_text(model.sense()));
    writer.indent += 2;
    writer.newline();
    if (auto ok = model_listing_terms(writer, model.objective()); !ok) return ok;
    writer.indent -= 2;

    // Constraints are visited in the iteration order of model.constraints(), and each key is
    // written as the label before ": ".
    if (!model.constraints().empty()) {
        writer.newline();
        writer.write("Subject To");
        writer.indent += 2;
        writer.newline();
        // Places a newline before every constraint except the first, so none produces an empty
        // line.
        bool first_entry = true;
        for (const auto& [key, constraint] : model.constraints()) {
            interrupt_point();
            if (!first_entry) writer.newline();
            first_entry = false;
            writer.write(std::format("{}: ", key));
            writer.indent += 2;  // continuation lines of a constraint are indented by 4
            if (auto ok = model_listing_terms(writer, constraint.lhs()); !ok) return ok;
            // The comparator and right side follow the left side's terms directly. The right side
            // uses the same default_text number form as the coefficients.
            writer.write_token(to_text(constraint.comparator()));
            writer.write(default_text(constraint.rhs()));
            writer.indent -= 2;
        }
        writer.indent -= 2;
    }

    // Every variable of the environment, read in creation order under one read lock and copied
    // out compactly (the lock is not held while writing: an interrupt check may run code that
    // changes the environment): the names end to end, the bounds of Integer and Real variables.
    std::string names;
    // name_end[p] is the end offset in `names` of the p-th variable's name. The start is the
    // previous end, or 0 for p = 0.
    std::vector<std::size_t> name_end;  // by position in creation order
    // Only Integer and Real variables are recorded here, so only they appear under "Bounds".
    std::vector<std::pair<std::uint32_t, Bounds>> bounded;
    // Indexed by the Vtype's numeric value, which requires every Vtype value to be below
    // kAllVtypes.size().
    std::array<std::vector<std::uint32_t>, kAllVtypes.size()> by_type;
    {
        const auto env = model.environment().read();
        name_end.reserve(env->num_variables());
        env->for_each([&](std::uint32_t, const VariableEntry& entry) {
            // The position counts variables in for_each order. The environment's own index, the
            // lambda's first argument, is ignored, so name_at works on positions only.
            const auto position = static_cast<std::uint32_t>(name_end.size());
            names.append(entry.name);
            name_end.push_back(names.size());
            if (entry.vtype == Vtype::Integer || entry.vtype == Vtype::Real)
                bounded.emplace_back(position, entry.bounds());
            by_type[static_cast<std::size_t>(entry.vtype)].push_back(position);
        });
    }
    // For the names "x" and "yy", `names` is "xyy" and name_end is {1, 3`}`. name_at(1) takes
    // substr(1, 3 - 1), which is "yy".
    const auto name_at = [&](std::uint32_t position) {
        const std::size_t begin = position == 0 ? 0 : name_end[position - 1];
        return std::string_view(names).substr(begin, name_end[position] - begin);
    };

    if (!bounded.empty()) {
        writer.newline();
        writer.write("Bounds");
        writer.indent += 2;
        writer.newline();
        for (std::size_t i = 0; i < bounded.size(); ++i) {
            interrupt_point();
            if (i) writer.newline();
            const auto& [position, bounds] = bounded[i];
            const std::string_view name = name_at(position);
            // A variable unbounded on both sides is listed as its name followed by "unbounded",
            // with a possible break between them.
            if (bounds.lower.is_unbounded() && bounds.upper.is_unbounded()) {
                writer.write(name);
                writer.blank_or_break();
                writer.write("unbounded");
                continue;
            }
            // Each side is printed only when it holds a value. Lower 0 and upper 10 give "0 <= n
            // <= 10". A value only below gives "0 <= n".
            if (bounds.lower.is_value()) {
                writer.write(default_text(bounds.lower.value()));
                writer.write_token("<=");
            }
            writer.write(name);
            if (bounds.upper.is_value()) {
                writer.write_token("<=");
                writer.write(default_text(bounds.upper.value()));
            }
        }
        writer.indent -= 2;
    }

    // Types follow kAllVtypes order, and names within a type follow creation order. Names are
    // separated by blank_or_break, so long lists wrap across lines.
    for (const Vtype vtype : kAllVtypes) {
        const auto& positions = by_type[static_cast<std::size_t>(vtype)];
        if (positions.empty()) continue;
        writer.newline();
        writer.write(to_text(vtype));
        writer.indent += 2;
        writer.newline();
        writer.write(name_at(positions.front()));
        for (std::size_t i = 1; i < positions.size(); ++i) {
            interrupt_point();
            writer.blank_or_break();
            writer.write(name_at(positions[i]));
        }
        writer.indent -= 2;
    }
    return {};
}

// Each call uses a fresh writer. The listing's error is passed on unchanged, and the text is moved
// out of the writer.
Result<std::string> render_model_text(const Model& model) {
    ListingWriter writer;
    if (auto ok = render_model_listing(writer, model); !ok) return std::unexpected(ok.error());
    return std::move(writer).take_text();
}

void fmt_model(const Model& model, std::string& out, const FormatOptions& options) {
    check_default_mode(options);
    out.append(value_or_fail(render_model_text(model)));
}

// The options are ignored, so every mode gives the same text. An absent sense prints "None".
void fmt_model_specs(const ModelSpecs& specs, std::string& out, const FormatOptions&) {
    std::string text = "ModelSpecs(sense=";
    text.append(specs.sense ? to_text(*specs.sense) : "None");
    text.append(", vtype=");
    append_set<Vtype>(text, specs.vtypes, vtypes_in);
    text.append(", constraints=");
    append_set<Ctype>(text, specs.constraints, ctypes_in);
    text.append(", max_degree=");
    append_optional_number(text, specs.max_degree);
    text.append(", max_constraint_degree=");
    append_optional_number(text, specs.max_constraint_degree);
    text.append(", max_num_variables=");
    append_optional_number(text, specs.max_num_variables);
    text.push_back(')');
    out.append(text);
}

}  // namespace qm
