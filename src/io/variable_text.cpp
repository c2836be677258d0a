/*
 * Writes the str and repr texts of variable references, bound records and environments. The
 * variable texts look up the reference's entry and fall back to a deleted text when the lookup
 * fails. The two bound records differ in number text and head word.
 */
#include "io/variable_text.hpp"

#include <format>

#include "support/number_text.hpp"

namespace qm {

namespace {

// Only the two table modes are refused here. Debug and Default both pass, and each caller branches
// on Debug itself.
void check_text_mode(const FormatOptions& options) {
    if (options.is_table()) unsupported_mode("cannot format VarRef as Solution.");
}

// A resolved side: the short number text, or "Unbounded".
void append_resolved_side(std::string& out, const Bound& side) {
    if (side.is_unbounded())
        out.append("Unbounded");
    else
        append_short_text(out, side.value());
}

// A side as given: "None", the default number text, or "Unbounded".
void append_given_side(std::string& out, const std::optional<Bound>& side) {
    // An absent side prints "None", which keeps it apart from a side that is explicitly unbounded.
    if (!side)
        out.append("None");
    else if (side->is_unbounded())
        out.append("Unbounded");
    else
        append_default_text(out, side->value());
}

void append_lazy(std::string& out, std::string_view head, const LazyBounds& bounds) {
    out.append(head);
    out.append("(lower=");
    append_given_side(out, bounds.lower);
    out.append(", upper=");
    append_given_side(out, bounds.upper);
    out.push_back(')');
}

}  // namespace

void fmt_variable(const VarRef& var, std::string& out, const FormatOptions& options) {
    check_text_mode(options);
    if (options.mode == FormatMode::Debug) {
        out.append(var.text());
        return;
    }
    const auto entry = var.entry();
    if (!entry) {
        out.append("<deleted>");
        return;
    }
    out.append(entry->name);
    out.append(": ");
    out.append(to_text(entry->vtype));
    // Only Integer and Real show bounds; for any other type the text ends after the type name.
    if (entry->vtype != Vtype::Integer && entry->vtype != Vtype::Real) return;
    const bool lower = entry->lower.is_value();
    const bool upper = entry->upper.is_value();
    // Sides without a value are left out, and with neither there are no parentheses. Lower 0 with
    // no upper value gives "n: Integer(lower=0)".
    if (!lower && !upper) return;
    out.push_back('(');
    if (lower) {
        out.append("lower=");
        append_short_text(out, entry->lower.value());
    }
    if (upper) {
        out.append(lower ? ", upper=" : "upper=");
        append_short_text(out, entry->upper.value());
    }
    out.push_back(')');
}

void fmt_variable_repr(const VarRef& var, std::string& out, const FormatOptions& options) {
    check_text_mode(options);
    if (options.mode == FormatMode::Debug) {
        out.append(var.debug_text());
        return;
    }
    const auto name = var.name();
    // The vtype is looked up only after the name succeeds; otherwise it carries the name's error,
    // so one check below covers both lookups.
    const auto vtype = name ? var.vtype() : Result<Vtype>(std::unexpected(name.error()));
    if (!name || !vtype) {
        // Written from the reference's own index and environment id, which need no entry lookup.
        std::format_to(std::back_inserter(out), "DeletedVariable(id={}, env={})", var.index,
                       var.env.id());
        return;
    }
    std::format_to(std::back_inserter(out), "Variable(name=\"{}\", vtype={}, id={}, env={})", *name,
                   *vtype, var.index, var.env.id());
}

void fmt_bounds(const Bounds& bounds, std::string& out, const FormatOptions&) {
    out.append("Bounds(lower=");
    append_resolved_side(out, bounds.lower);
    out.append(", upper=");
    append_resolved_side(out, bounds.upper);
    out.push_back(')');
}

void fmt_lazy_bounds(const LazyBounds& bounds, std::string& out, const FormatOptions&) {
    append_lazy(out, "Bounds", bounds);
}

void fmt_lazy_bounds_repr(const LazyBounds& bounds, std::string& out, const FormatOptions&) {
    append_lazy(out, "LazyBounds", bounds);
}

void fmt_environment(const Environment& env, std::string& out, const FormatOptions& options) {
    // Unlike the variable texts, this refuses Debug as well as both table modes.
    if (options.mode != FormatMode::Default)
        unsupported_mode("cannot format Environment in this mode");
    std::format_to(std::back_inserter(out), "Environment {}\n  ", env.id());
    // Names are joined by ", " in for_each order, so an empty environment leaves the text ending
    // in the newline and two spaces.
    bool first = true;
    env.for_each([&](std::uint32_t, const VariableEntry& entry) {
        if (!first) out.append(", ");
        first = false;
        out.append(entry.name);
    });
}

void fmt_environment(const ArcEnv& env, std::string& out, const FormatOptions& options) {
    // The guard lives until the call returns, so the environment stays read-locked while its names
    // are written.
    const auto guard = env.read();
    fmt_environment(*guard, out, options);
}

}  // namespace qm
