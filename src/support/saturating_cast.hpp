#pragma once
// Saturating float-to-integer conversion: the fractional part is dropped (rounding toward zero),
// values beyond the target's range give its minimum or maximum, and NaN gives 0. A plain
// static_cast of an out-of-range float is undefined behaviour.
#include <cmath>
#include <concepts>
#include <limits>

namespace qm {

template <std::integral To, std::floating_point From>
    requires(!std::same_as<To, bool>)
[[nodiscard]] constexpr To saturating_cast(From value) noexcept {
    using Limits = std::numeric_limits<To>;
    // 2^digits is one past the maximum and exact in every binary float type.
    constexpr From kPastMax = [] {
        From p = 1;
        for (int i = 0; i < Limits::digits; ++i) p *= 2;
        return p;
    }();
    constexpr From kMin = static_cast<From>(Limits::min());  // 0 or -2^digits, exact
    if (value != value) return 0;                            // NaN
    if (value >= kPastMax) return Limits::max();
    if (value <= kMin) return Limits::min();
    return static_cast<To>(value);
}

}  // namespace qm
