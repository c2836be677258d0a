#pragma once
// The small value types that the whole core shares: Vtype, Bound, Bounds,
// LazyBounds, Sense, Comparator, Ctype; their texts; the sense parse; bounds_for_vtype.
//
// All are plain copyable values. The enums' underlying numbers are the fixed variant numbers
// (the Python layer exposes the same numbers).
//
// Texts: to_text(x) gives the fixed text; std::format("{}", x) works for every type here. For
// the enums the format spec (width, fill, alignment, precision) is honoured as for a string; for
// Bound it is accepted and ignored.
#include <array>
#include <cstdint>
#include <format>
#include <optional>
#include <string>
#include <string_view>

#include "error/model_error.hpp"

namespace qm {

// ---------------------------------------------------------------------------------------------
// Vtype

enum class Vtype : uint8_t { Binary = 0, InvertedBinary = 1, Spin = 2, Integer = 3, Real = 4 };

inline constexpr std::array<Vtype, 5> kAllVtypes = {Vtype::Binary, Vtype::InvertedBinary,
                                                    Vtype::Spin, Vtype::Integer, Vtype::Real};

// "Binary", "InvertedBinary", "Spin", "Integer", "Real".
std::string_view to_text(Vtype v) noexcept;
// The Vtype of a variant number 0..4, or nothing.
std::optional<Vtype> vtype_from_number(int number) noexcept;

// ---------------------------------------------------------------------------------------------
// Bound: one side of a variable's range: a value (64-bit float) or unbounded. Packed into nine
// bytes, so that a variable's entry (a name and two sides) fits in one cache line.

class [[gnu::packed]] Bound {
public:
    enum class Tag : uint8_t { Value = 0, Unbounded = 1 };

    // A side holding 0.0.
    constexpr Bound() noexcept : value_(0.0), tag_(Tag::Value) {}
    // A side holding `v` (implicit, so `Bounds{0.0, 1.0}` works).
    constexpr Bound(double v) noexcept : value_(v), tag_(Tag::Value) {}  // NOLINT
    static constexpr Bound of(double v) noexcept { return Bound(v); }
    static constexpr Bound unbounded() noexcept { return Bound(Tag::Unbounded); }

    constexpr Tag tag() const noexcept { return tag_; }
    constexpr bool is_unbounded() const noexcept { return tag_ == Tag::Unbounded; }
    constexpr bool is_value() const noexcept { return tag_ == Tag::Value; }
    // The value; InternalFailure for an unbounded side.
    double value() const;
    constexpr double value_or(double fallback) const noexcept {
        return tag_ == Tag::Value ? value_ : fallback;
    }
    constexpr std::optional<double> as_optional() const noexcept {
        return tag_ == Tag::Value ? std::optional<double>(value_) : std::nullopt;
    }

    // Both unbounded, or both values that compare equal as floats (NaN never equals anything,
    // 0.0 equals -0.0).
    friend constexpr bool operator==(const Bound& a, const Bound& b) noexcept {
        if (a.tag_ != b.tag_) return false;
        return a.tag_ == Tag::Unbounded || a.value_ == b.value_;
    }

private:
    explicit constexpr Bound(Tag t) noexcept : value_(0.0), tag_(t) {}
    double value_;
    Tag tag_;
};
static_assert(sizeof(Bound) == 9);

// The value's default number text (support/number_text.hpp) or "Unbounded".
std::string to_text(Bound b);
void append_text(std::string& out, Bound b);

// ---------------------------------------------------------------------------------------------
// Bounds: the resolved range of a variable. No relation between the sides is enforced.

struct Bounds {
    Bound lower;
    Bound upper;
    friend constexpr bool operator==(const Bounds&, const Bounds&) noexcept = default;
};

// LazyBounds: the range as a caller gives it; each side is a Bound or not given (nullopt).
// An operation that takes bounds takes `std::optional<LazyBounds>`: no LazyBounds at all and a
// LazyBounds with both sides not given are different inputs (see bounds_for_vtype).
struct LazyBounds {
    std::optional<Bound> lower;
    std::optional<Bound> upper;
    friend constexpr bool operator==(const LazyBounds&, const LazyBounds&) noexcept = default;
};

// The range a new variable of type `vtype` gets:
//  - no LazyBounds: the type's default range (Binary, InvertedBinary [0, 1]; Spin [-1, 1];
//    Integer, Real [0, unbounded));
//  - a LazyBounds for Binary or Spin: InvalidBounds "cannot set bounds for vtype {}";
//  - InvertedBinary: missing sides become 0 / 1; Integer, Real: 0 / unbounded;
//  - Integer: a value side that is not integral (NaN, +-inf, 0.5) fails with InvalidBounds
//    "Invalid {} bound for integer variable." ({} = "lower", "upper" or "lower and upper").
Result<Bounds> bounds_for_vtype(Vtype vtype, const std::optional<LazyBounds>& lazy);

// The default range of a type (the first rule above).
constexpr Bounds default_bounds(Vtype vtype) noexcept {
    switch (vtype) {
        case Vtype::Binary:
        case Vtype::InvertedBinary:
            return {0.0, 1.0};
        case Vtype::Spin:
            return {-1.0, 1.0};
        case Vtype::Integer:
        case Vtype::Real:
            return {0.0, Bound::unbounded()};
    }
    return {0.0, Bound::unbounded()};
}

// ---------------------------------------------------------------------------------------------
// Sense

enum class Sense : uint8_t { Minimize = 0, Maximize = 1 };

// "Minimize", "Maximize".
std::string_view to_text(Sense s) noexcept;
// The debug text (the variant name): "Min", "Max".
std::string_view debug_text(Sense s) noexcept;

// The failure text of parse_sense.
inline constexpr std::string_view kSenseParseFailure = "Matching variant not found";
// "Minimize" or "Min" -> Minimize, "Maximize" or "Max" -> Maximize, exactly (case and blanks
// count); anything else -> nothing (report it with kSenseParseFailure).
std::optional<Sense> parse_sense(std::string_view text) noexcept;

// ---------------------------------------------------------------------------------------------
// Comparator

enum class Comparator : uint8_t { Eq = 0, Le = 1, Ge = 2 };

// "==", "<=", ">=".
std::string_view to_text(Comparator c) noexcept;
// The debug text: "Eq", "Le", "Ge".
std::string_view debug_text(Comparator c) noexcept;

// ---------------------------------------------------------------------------------------------
// Ctype

enum class Ctype : uint8_t {
    Unconstrained = 0,
    Equality = 1,
    Inequality = 2,
    LessEqual = 3,
    GreaterEqual = 4,
};

inline constexpr std::array<Ctype, 5> kAllCtypes = {Ctype::Unconstrained, Ctype::Equality,
                                                    Ctype::Inequality, Ctype::LessEqual,
                                                    Ctype::GreaterEqual};

// The variant name: "Unconstrained", "Equality", "Inequality", "LessEqual", "GreaterEqual".
std::string_view to_text(Ctype c) noexcept;

}  // namespace qm

// std::format support. Enums format like their text (width, fill, alignment honoured).
template <>
struct std::formatter<qm::Vtype, char> : std::formatter<std::string_view, char> {
    auto format(qm::Vtype v, std::format_context& ctx) const {
        return std::formatter<std::string_view, char>::format(qm::to_text(v), ctx);
    }
};
template <>
struct std::formatter<qm::Sense, char> : std::formatter<std::string_view, char> {
    auto format(qm::Sense v, std::format_context& ctx) const {
        return std::formatter<std::string_view, char>::format(qm::to_text(v), ctx);
    }
};
template <>
struct std::formatter<qm::Comparator, char> : std::formatter<std::string_view, char> {
    auto format(qm::Comparator v, std::format_context& ctx) const {
        return std::formatter<std::string_view, char>::format(qm::to_text(v), ctx);
    }
};
template <>
struct std::formatter<qm::Ctype, char> : std::formatter<std::string_view, char> {
    auto format(qm::Ctype v, std::format_context& ctx) const {
        return std::formatter<std::string_view, char>::format(qm::to_text(v), ctx);
    }
};
// A Bound ignores the format spec: always the plain text.
template <>
struct std::formatter<qm::Bound, char> {
    constexpr auto parse(std::format_parse_context& ctx) {
        auto it = ctx.begin();
        while (it != ctx.end() && *it != '}') ++it;
        return it;
    }
    auto format(qm::Bound b, std::format_context& ctx) const {
        const std::string text = qm::to_text(b);
        return std::copy(text.begin(), text.end(), ctx.out());
    }
};
