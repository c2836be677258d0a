/*
 * Implements the sample column declared in col_element.hpp, which stores every cell as a double.
 * Values from outside are checked on entry by push_checked through checked_cell, and typed values
 * are stored by push_of_kind after a kind match. Cells are turned back into typed values on
 * reading through saturate. The file also names column kinds, prints typed cells, flips columns
 * between Binary and Spin, and builds the kept-position lists used by gather, compact and
 * select_by_mask.
 */
#include "core/solution/col_element.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "support/internal_failure.hpp"
#include "support/number_text.hpp"

namespace qm {

namespace {

// The largest int64_t rounds up to this double when converted, so it serves as the exclusive upper
// bound for 64-bit targets.
constexpr double kTwo63 = 9223372036854775808.0;

template <class T>
T saturate(double x) noexcept {
    // NaN is handled first because every comparison with NaN is false, so it would otherwise fall
    // through to the cast.
    if (std::isnan(x)) return 0;
    constexpr auto lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr auto hi = std::numeric_limits<T>::max();
    // saturate<int8_t>(-300.5) returns -128, and saturate<uint8_t>(-0.5) returns 0 because -0.5 <=
    // 0.
    if (x <= lo) return std::numeric_limits<T>::min();
    // For 64-bit integers the maximum is not a double; 2^63 is the first value above it.
    if constexpr (sizeof(T) == 8) {
        if (x >= kTwo63) return hi;
    } else {
        if (x >= static_cast<double>(hi)) return hi;
    }
    // Inside the range the cast truncates toward zero: 1.9 gives 1 and -1.9 gives -1.
    return static_cast<T>(x);
}

double payload_as_double(const SampleValue& v) noexcept {
    // Every alternative converts to double; an int64_t above 2^53 in magnitude can lose its low
    // bits here.
    return std::visit([](auto x) { return static_cast<double>(x); }, v);
}

}  // namespace

std::string_view col_kind_name(ColKind kind) noexcept {
    switch (kind) {
        case ColKind::Binary:
            return "binary";
        case ColKind::Spin:
            return "spin";
        case ColKind::Integer:
            return "integer";
        case ColKind::Real:
            return "real";
    }
    // Reached only for a value outside the four named enumerators.
    return "real";
}

void append_sample_value_text(std::string& out, const SampleValue& v) {
    // The variant index selects the alternative; indices 0 to 2 are the integer kinds.
    switch (v.index()) {
        case 0:
            append_integer_text(out, std::get<0>(v));
            return;
        case 1:
            append_integer_text(out, std::get<1>(v));
            return;
        case 2:
            append_integer_text(out, std::get<2>(v));
            return;
        default: {
            // Searching from `at` looks only at the newly appended text, so a '.' already present
            // in out does not count.
            const std::size_t at = out.size();
            append_default_text(out, std::get<3>(v));
            if (out.find('.', at) == std::string::npos) out += ".0";
        }
    }
}

std::string sample_value_text(const SampleValue& v) {
    std::string s;
    append_sample_value_text(s, v);
    return s;
}

Result<ColElement> ColElement::checked(ColKind kind, std::span<const double> values) {
    ColElement c(kind);
    c.values_.reserve(values.size());
    // The first rejected value ends the loop and its failure is returned; the partly filled column
    // is dropped.
    for (double x : values) QM_TRY(c.push_checked(x));
    return c;
}

double ColElement::at(std::size_t i) const {
    check_invariant(i < values_.size(), "sample column read beyond its last cell");
    return values_[i];
}

Status ColElement::push_checked(double x) {
    double stored;
    if (!checked_cell(kind_, x, stored)) return fail(ModelError::SampleIncompatibleVtype());
    values_.push_back(stored);
    return {};
}

Status ColElement::push_of_kind(ColKind expected, const SampleValue& v) {
    // Both the value's tag and the column's own kind must equal expected; the error names the
    // offered value's kind, not the column's.
    if (kind_of(v) != expected || expected != kind_)
        return fail(ModelError::Dtype(std::string(col_kind_name(kind_of(v)))));
    // The payload bypasses checked_cell, so a Binary u8 of 5 is stored as 5.0.
    values_.push_back(payload_as_double(v));
    return {};
}

SampleValue ColElement::value_at(std::size_t i) const {
    const double x = at(i);
    // Each kind reads back as its tag's alternative; Real returns the stored double unchanged, NaN
    // included.
    switch (kind_) {
        case ColKind::Binary:
            return SampleValue(std::in_place_index<0>, saturate<uint8_t>(x));
        case ColKind::Spin:
            return SampleValue(std::in_place_index<1>, saturate<int8_t>(x));
        case ColKind::Integer:
            return SampleValue(std::in_place_index<2>, saturate<int64_t>(x));
        default:
            return SampleValue(std::in_place_index<3>, x);
    }
}

std::vector<SampleValue> ColElement::to_values() const {
    std::vector<SampleValue> out;
    out.reserve(values_.size());
    for (std::size_t i = 0; i < values_.size(); ++i) out.push_back(value_at(i));
    return out;
}

std::vector<uint8_t> ColElement::to_u8() const {
    std::vector<uint8_t> out(values_.size());
    for (std::size_t i = 0; i < values_.size(); ++i) out[i] = saturate<uint8_t>(values_[i]);
    return out;
}

std::vector<int8_t> ColElement::to_i8() const {
    std::vector<int8_t> out(values_.size());
    for (std::size_t i = 0; i < values_.size(); ++i) out[i] = saturate<int8_t>(values_[i]);
    return out;
}

std::vector<int64_t> ColElement::to_i64() const {
    std::vector<int64_t> out(values_.size());
    for (std::size_t i = 0; i < values_.size(); ++i) out[i] = saturate<int64_t>(values_[i]);
    return out;
}

ColElement ColElement::binary_spin_flipped() && {
    if (kind_ == ColKind::Binary) {
        // Binary 0 becomes Spin 1, and Binary 1 becomes Spin -1.
        for (double& v : values_) v = 1.0 - 2.0 * saturate<uint8_t>(v);
        return from_stored(ColKind::Spin, std::move(values_));
    }
    if (kind_ == ColKind::Spin) {
        // Spin -1 gives (1 + 1) / 2 = 1 and Spin 1 gives 0; a stored 0 would give 1 / 2 = 0 by
        // integer division.
        for (double& v : values_) v = static_cast<double>((1 - saturate<int8_t>(v)) / 2);
        return from_stored(ColKind::Binary, std::move(values_));
    }
    // Integer and Real columns are moved out unchanged.
    return std::move(*this);
}

// at() throws for an out-of-range i before the one-cell list is built.
ColElement ColElement::single(std::size_t i) const { return from_stored(kind_, CellList{at(i)}); }

ColElement ColElement::select(const std::vector<bool>& mask) const {
    return from_stored(kind_, select_by_mask(values_, mask));
}

std::vector<std::size_t> kept_positions(const std::vector<bool>& mask, std::size_t n) {
    // Flags beyond n are ignored, as are positions beyond the mask: n = 5 with the three-flag mask
    // {1, 0, 1} gives {0, 2}.
    n = std::min(n, mask.size());
    std::vector<std::size_t> kept;
    // Reserving exactly the number of set flags means the loop never reallocates.
    kept.reserve(static_cast<std::size_t>(
        std::count(mask.begin(), mask.begin() + static_cast<std::ptrdiff_t>(n), true)));
    for (std::size_t i = 0; i < n; ++i)
        if (mask[i]) kept.push_back(i);
    return kept;
}

}  // namespace qm
