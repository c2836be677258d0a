#pragma once
// One sample column of a solution and its typed cells. Every kind stores its cells as 64-bit
// floats; typed values are produced on access.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "error/model_error.hpp"
#include "support/block_allocator.hpp"
#include "support/interrupt.hpp"
#include "support/mapped_memory.hpp"

namespace qm {

// Column kinds. The numbers are the kinds' tags (they differ from the Vtype numbers).
enum class ColKind : uint8_t { Binary = 0, Spin = 1, Integer = 2, Real = 3 };

// The stored cells of a column. resize() and construction with a size leave the new cells
// uninitialised: the caller writes every one of them.
using CellList = std::vector<double, DefaultInitAllocator<double>>;

// The lower-case name of a kind: "binary", "spin", "integer", "real".
std::string_view col_kind_name(ColKind kind) noexcept;

// One typed cell. The alternative's index is its tag: Binary (u8), Spin (i8), Integer (i64), Real.
using SampleValue = std::variant<uint8_t, int8_t, int64_t, double>;

inline ColKind kind_of(const SampleValue& v) noexcept { return static_cast<ColKind>(v.index()); }

// The text of a typed cell: integers in decimal; a Real as its default number text with ".0"
// appended when that text has no "." (2.0 -> "2.0", NaN -> "NaN.0", -0.0 -> "-0.0").
void append_sample_value_text(std::string& out, const SampleValue& v);
std::string sample_value_text(const SampleValue& v);

// The positions whose mask flag is set, over the first `n` flags at most.
std::vector<std::size_t> kept_positions(const std::vector<bool>& mask, std::size_t n);

// The entries of `list` at the ascending positions `kept` (all below list.size()).
// A large result is mapped at once (reserve_mapped) before it is written front to back.
template <class List>
List gather(const List& list, const std::vector<std::size_t>& kept) {
    List out;
    if constexpr (std::is_same_v<typename List::value_type, bool>)
        out.reserve(kept.size());
    else
        reserve_mapped(out, kept.size());
    for (std::size_t i : kept) out.push_back(list[i]);
    return out;
}

// In-place form of gather: keeps the entries at the ascending positions `kept`.
template <class List>
void compact(List& list, const std::vector<std::size_t>& kept) {
    for (std::size_t k = 0; k < kept.size(); ++k) list[k] = list[kept[k]];
    list.resize(kept.size());
}

// Keeps the entries of `list` whose mask flag is set, over the shorter of both; the rule shared by
// every per-sample list when a solution is filtered.
template <class List>
List select_by_mask(const List& list, const std::vector<bool>& mask) {
    return gather(list, kept_positions(mask, list.size()));
}

// The stored form of x in a column of the kind, or nothing when the kind does not take x:
//   Binary:  -1 < x < 2, truncated toward zero (0 or 1);
//   Spin:    -2 < x <= -1 or 1 <= x < 2, truncated toward zero (-1 or 1);
//   Integer: -2^63 <= x < 2^63, truncated toward zero;
//   Real:    any value, unchanged.
// NaN is refused by every kind but Real. Truncation never yields -0.0.
inline bool checked_cell(ColKind kind, double x, double& stored) noexcept {
    constexpr double kTwo63 = 9223372036854775808.0;
    switch (kind) {
        case ColKind::Binary:
            if (!(x > -1.0 && x < 2.0)) return false;
            stored = x >= 1.0 ? 1.0 : 0.0;
            return true;
        case ColKind::Spin:
            if (x > -2.0 && x <= -1.0) {
                stored = -1.0;
                return true;
            }
            if (x >= 1.0 && x < 2.0) {
                stored = 1.0;
                return true;
            }
            return false;
        case ColKind::Integer:
            if (!(x >= -kTwo63 && x < kTwo63)) return false;
            stored = __builtin_trunc(x) + 0.0;
            return true;
        case ColKind::Real:
            stored = x;
            return true;
    }
    stored = x;
    return true;
}

class ColElement {
public:
    explicit ColElement(ColKind kind = ColKind::Real) noexcept : kind_(kind) {}

    // A column holding `values` as stored floats, taken as they are. For values that already have
    // the kind's form (copies, random draws); use `checked` for outside data.
    static ColElement from_stored(ColKind kind, CellList values) noexcept {
        ColElement c(kind);
        c.values_ = std::move(values);
        return c;
    }
    // The same from a standard list (its cells are copied).
    static ColElement from_stored(ColKind kind, const std::vector<double>& values) {
        return from_stored(kind, CellList(values.begin(), values.end()));
    }
    static ColElement from_stored(ColKind kind, std::initializer_list<double> values) {
        return from_stored(kind, CellList(values));
    }
    // A column of the kind with every value converted by `push_checked`; the first value the kind
    // does not accept fails with SampleIncompatibleVtype.
    static Result<ColElement> checked(ColKind kind, std::span<const double> values);

    ColKind kind() const noexcept { return kind_; }
    std::size_t size() const noexcept { return values_.size(); }
    bool empty() const noexcept { return values_.empty(); }
    std::span<const double> values() const noexcept { return values_; }
    // Stored float of cell i; throws InternalFailure when i is out of range.
    double at(std::size_t i) const;
    void reserve(std::size_t n) { values_.reserve(n); }

    // Appends x converted to the kind:
    //   Binary:  -1 < x < 2, truncated toward zero (0 or 1);
    //   Spin:    -2 < x <= -1 or 1 <= x < 2, truncated toward zero (-1 or 1);
    //   Integer: -2^63 <= x < 2^63, truncated toward zero;
    //   Real:    any value, unchanged.
    // A rejected value (NaN included, except for Real) fails with SampleIncompatibleVtype.
    Status push_checked(double x);

    // Typed appends: the value's alternative must equal the column's kind, otherwise Dtype naming
    // the offered value's kind ("binary", "spin", "integer", "real").
    Status push_binary(const SampleValue& v) { return push_of_kind(ColKind::Binary, v); }
    Status push_spin(const SampleValue& v) { return push_of_kind(ColKind::Spin, v); }
    Status push_integer(const SampleValue& v) { return push_of_kind(ColKind::Integer, v); }
    Status push_real(const SampleValue& v) { return push_of_kind(ColKind::Real, v); }
    Status push_value(const SampleValue& v) { return push_of_kind(kind_, v); }

    // The typed value of cell i. A stored float outside the kind's typed range saturates to it
    // (NaN reads as 0), which is how a cell appended from a typed value near the top of the
    // signed 64-bit range reads back. Throws InternalFailure when i is out of range.
    SampleValue value_at(std::size_t i) const;
    std::vector<SampleValue> to_values() const;

    // Whole-column copies, each value clamped to the target range, truncated toward zero, NaN -> 0.
    std::vector<uint8_t> to_u8() const;
    std::vector<int8_t> to_i8() const;
    std::vector<int64_t> to_i64() const;
    std::vector<double> to_f64() const { return {values_.begin(), values_.end()}; }

    // A copy made in blocks of cells with a poll of the interrupt hook after each (copy_polled).
    ColElement copy_polled() const { return from_stored(kind_, qm::copy_polled(values_)); }

    // A column of the same kind holding only cell i (throws InternalFailure when out of range).
    ColElement single(std::size_t i) const;
    // A column of the same kind with the cells whose mask flag is set, over the shorter of both.
    ColElement select(const std::vector<bool>& mask) const;

    // Gives up the stored cells, for a caller that rewrites them in place into a column of
    // another kind (ColElement::from_stored) instead of filling fresh storage.
    CellList take_values() && noexcept { return std::move(values_); }

    // The column turned between Binary and Spin in place, each cell read with its kind's
    // saturating cast (to_u8, to_i8): a Binary b becomes the Spin 1 - 2b, a Spin s the Binary
    // (1 - s) / 2 (integer division). A column of another kind comes back unchanged.
    ColElement binary_spin_flipped() &&;

    // The cells at the ascending positions `kept` (all below size()).
    ColElement gather(const std::vector<std::size_t>& kept) const {
        return from_stored(kind_, qm::gather(values_, kept));
    }
    // Keeps only the cells at the ascending positions `kept`, in place.
    void compact(const std::vector<std::size_t>& kept) { qm::compact(values_, kept); }
    // Appends every cell of `other` as stored floats (kinds are the caller's business).
    void append_stored(std::span<const double> other) {
        values_.insert(values_.end(), other.begin(), other.end());
    }

    // Same kind and the same values compared as floats (NaN never equal, 0.0 == -0.0).
    friend bool operator==(const ColElement& a, const ColElement& b) noexcept {
        return a.kind_ == b.kind_ && a.values_ == b.values_;
    }

private:
    Status push_of_kind(ColKind expected, const SampleValue& v);

    ColKind kind_;
    CellList values_;
};

}  // namespace qm
