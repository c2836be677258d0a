/*
 * Gives the fixed texts of the shared enums and Bound, maps variant numbers to Vtype, parses a
 * Sense, and resolves a new variable's range. bounds_for_vtype starts from default_bounds, fills
 * in caller-given sides, then checks Integer sides for integrality.
 */
#include "core/environment/types.hpp"

#include <cmath>

#include "support/internal_failure.hpp"
#include "support/number_text.hpp"

namespace qm {

std::string_view to_text(Vtype v) noexcept {
    switch (v) {
        case Vtype::Binary:
            return "Binary";
        case Vtype::InvertedBinary:
            return "InvertedBinary";
        case Vtype::Spin:
            return "Spin";
        case Vtype::Integer:
            return "Integer";
        case Vtype::Real:
            return "Real";
    }
    // Reached only for a value outside the enumerators, such as one made by a cast from a number.
    return "?";
}

std::optional<Vtype> vtype_from_number(int number) noexcept {
    // The enumerators are numbered 0 to 4, so -1 or 5 gives nothing and every number in range
    // casts to a valid Vtype.
    if (number < 0 || number > 4) return std::nullopt;
    return static_cast<Vtype>(number);
}

double Bound::value() const {
    // Fails with InternalFailure on an unbounded side, so callers test is_value first or use
    // value_or.
    check_invariant(tag_ == Tag::Value, "Bound::value of an unbounded side");
    return value_;
}

void append_text(std::string& out, Bound b) {
    if (b.is_unbounded()) {
        out += "Unbounded";
    } else {
        // The fallback is never used here, because this branch only sees value sides.
        append_default_text(out, b.value_or(0.0));
    }
}

std::string to_text(Bound b) {
    std::string out;
    append_text(out, b);
    return out;
}

namespace {

// v - trunc(v) == 0.0: false for NaN and infinities, true for -0.0 and huge values.
bool integral_side(const Bound& b) {
    // An unbounded side counts as integral, so the Integer default [0, unbounded) passes the
    // check.
    if (b.is_unbounded()) return true;
    const double v = b.value_or(0.0);
    // For 2.5, 2.5 - 2.0 = 0.5 fails. For +inf, inf - inf is NaN, and NaN compared to 0.0 is
    // false, so it fails too.
    return v - std::trunc(v) == 0.0;
}

}  // namespace

Result<Bounds> bounds_for_vtype(Vtype vtype, const std::optional<LazyBounds>& lazy) {
    Bounds out = default_bounds(vtype);
    // A LazyBounds with both sides empty still enters the switch. For Binary or Spin it fails; for
    // Integer or Real it yields [0, unbounded).
    if (lazy.has_value()) {
        switch (vtype) {
            case Vtype::Binary:
            case Vtype::Spin:
                return fail(ModelError::InvalidBounds("cannot set bounds for vtype " +
                                                      std::string(to_text(vtype))));
            case Vtype::InvertedBinary:
                out = {lazy->lower.value_or(Bound(0.0)), lazy->upper.value_or(Bound(1.0))};
                break;
            case Vtype::Integer:
            case Vtype::Real:
                out = {lazy->lower.value_or(Bound(0.0)), lazy->upper.value_or(Bound::unbounded())};
                break;
        }
    }
    // This check runs on the resolved range, so sides taken from the defaults are checked as well,
    // and they always pass.
    if (vtype == Vtype::Integer) {
        const bool lower_ok = integral_side(out.lower);
        const bool upper_ok = integral_side(out.upper);
        if (!lower_ok || !upper_ok) {
            // For example, lower 0.5 and upper 3 give "Invalid lower bound for integer variable."
            const char* which = !lower_ok && !upper_ok ? "lower and upper"
                                : !lower_ok            ? "lower"
                                                       : "upper";
            return fail(ModelError::InvalidBounds(std::string("Invalid ") + which +
                                                  " bound for integer variable."));
        }
    }
    return out;
}

std::string_view to_text(Sense s) noexcept {
    switch (s) {
        case Sense::Minimize:
            return "Minimize";
        case Sense::Maximize:
            return "Maximize";
    }
    return "?";
}

std::string_view debug_text(Sense s) noexcept {
    switch (s) {
        case Sense::Minimize:
            return "Min";
        case Sense::Maximize:
            return "Max";
    }
    return "?";
}

std::optional<Sense> parse_sense(std::string_view text) noexcept {
    // Only exact matches count: "min" or " Min" gives nothing.
    if (text == "Minimize" || text == "Min") return Sense::Minimize;
    if (text == "Maximize" || text == "Max") return Sense::Maximize;
    return std::nullopt;
}

std::string_view to_text(Comparator c) noexcept {
    switch (c) {
        case Comparator::Eq:
            return "==";
        case Comparator::Le:
            return "<=";
        case Comparator::Ge:
            return ">=";
    }
    return "?";
}

std::string_view debug_text(Comparator c) noexcept {
    switch (c) {
        case Comparator::Eq:
            return "Eq";
        case Comparator::Le:
            return "Le";
        case Comparator::Ge:
            return "Ge";
    }
    return "?";
}

std::string_view to_text(Ctype c) noexcept {
    switch (c) {
        case Ctype::Unconstrained:
            return "Unconstrained";
        case Ctype::Equality:
            return "Equality";
        case Ctype::Inequality:
            return "Inequality";
        case Ctype::LessEqual:
            return "LessEqual";
        case Ctype::GreaterEqual:
            return "GreaterEqual";
    }
    return "?";
}

}  // namespace qm
