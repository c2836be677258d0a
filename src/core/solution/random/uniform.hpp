#pragma once
// Uniform draws over a closed range, as random solutions take them for Integer and Real variables.
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "core/solution/random/chacha12.hpp"

namespace qm::random {

enum class UniformError : uint8_t {
    EmptyRange,        // low above high (or NaN)
    NonFinite,         // the range's width is not a finite number
    UnexpectedBounds,  // an integer bound outside the signed 64-bit range
};

// The text that a failed range set-up reports.
std::string_view uniform_error_text(UniformError e) noexcept;

// A side of a range: a number, or nothing for an unbounded side.
using Side = std::optional<double>;

// Integers lo..hi, both included.
class UniformInt {
public:
    // Converts the upper, then the lower side to signed 64-bit integers (unbounded sides become the
    // extremes of the type, numbers are truncated toward zero) and checks lo <= hi.
    static std::expected<UniformInt, UniformError> from_bounds(Side lower, Side upper) noexcept;
    static std::expected<UniformInt, UniformError> inclusive(int64_t lo, int64_t hi) noexcept;

    int64_t sample(ChaCha12& rng) const noexcept;

private:
    UniformInt(int64_t lo, uint64_t range, uint64_t thresh) noexcept
        : lo_(lo), range_(range), thresh_(thresh) {}
    int64_t lo_;
    uint64_t range_;   // hi - lo + 1 modulo 2^64; 0 stands for all 2^64 values
    uint64_t thresh_;  // draws whose low product half is below this are rejected
};

// Floats lo..hi, both included.
class UniformReal {
public:
    // Unbounded sides become the most negative / most positive finite float.
    static std::expected<UniformReal, UniformError> from_bounds(Side lower, Side upper) noexcept;
    static std::expected<UniformReal, UniformError> inclusive(double lo, double hi) noexcept;

    double sample(ChaCha12& rng) const noexcept;

private:
    UniformReal(double lo, double scale) noexcept : lo_(lo), scale_(scale) {}
    double lo_;
    double scale_;
};

}  // namespace qm::random
