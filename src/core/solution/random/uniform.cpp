/*
 * Sets up and samples uniform integer and real ranges from a ChaCha12 stream. from_bounds turns
 * optional sides into concrete bounds and defers to inclusive, which validates the range and
 * precomputes what sample needs: a span and a rejection threshold for integers, a scale for reals.
 * Failures come back as UniformError values, whose texts uniform_error_text supplies.
 */
#include "core/solution/random/uniform.hpp"

#include <bit>
#include <cmath>
#include <limits>

namespace qm::random {

std::string_view uniform_error_text(UniformError e) noexcept {
    switch (e) {
        case UniformError::EmptyRange:
            return "low > high (or equal if exclusive) in uniform distribution";
        case UniformError::NonFinite:
            return "Non-finite range in uniform distribution";
        case UniformError::UnexpectedBounds:
            return "unexpected bounds.";
    }
    // Reached only for a value outside the enumerators.
    return "unexpected bounds.";
}

namespace {

// -2^63 <= v < 2^63, truncated toward zero; NaN fails every comparison and is refused.
std::optional<int64_t> to_i64(double v) noexcept {
    constexpr double two63 = 9223372036854775808.0;
    if (!(v >= -two63 && v < two63)) return std::nullopt;
    return static_cast<int64_t>(v);
}

}  // namespace

std::expected<UniformInt, UniformError> UniformInt::from_bounds(Side lower, Side upper) noexcept {
    int64_t hi = std::numeric_limits<int64_t>::max();
    int64_t lo = std::numeric_limits<int64_t>::min();
    if (upper) {
        auto v = to_i64(*upper);
        if (!v) return std::unexpected(UniformError::UnexpectedBounds);
        hi = *v;
    }
    if (lower) {
        auto v = to_i64(*lower);
        if (!v) return std::unexpected(UniformError::UnexpectedBounds);
        lo = *v;
    }
    return inclusive(lo, hi);
}

std::expected<UniformInt, UniformError> UniformInt::inclusive(int64_t lo, int64_t hi) noexcept {
    if (hi < lo) return std::unexpected(UniformError::EmptyRange);
    // Unsigned arithmetic avoids signed overflow; the full range INT64_MIN..INT64_MAX gives 2^64,
    // which wraps to 0.
    const uint64_t range = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1;
    // 2^64 mod range, the count of low product halves to reject so every result is equally likely;
    // for range 3 it is 1.
    const uint64_t thresh = range == 0 ? 0 : (0 - range) % range;
    return UniformInt(lo, range, thresh);
}

int64_t UniformInt::sample(ChaCha12& rng) const noexcept {
    if (range_ == 0) return static_cast<int64_t>(rng.next_u64());
    for (;;) {
        // The high half of a 64-bit draw times range lies in 0..range-1 and becomes the offset
        // from lo.
        const unsigned __int128 p = static_cast<unsigned __int128>(rng.next_u64()) * range_;
        if (static_cast<uint64_t>(p) >= thresh_)
            return static_cast<int64_t>(static_cast<uint64_t>(lo_) +
                                        static_cast<uint64_t>(p >> 64));
    }
}

std::expected<UniformReal, UniformError> UniformReal::from_bounds(Side lower, Side upper) noexcept {
    constexpr double kMax = std::numeric_limits<double>::max();
    return inclusive(lower.value_or(-kMax), upper.value_or(kMax));
}

std::expected<UniformReal, UniformError> UniformReal::inclusive(double lo, double hi) noexcept {
    if (!(lo <= hi)) return std::unexpected(UniformError::EmptyRange);
    constexpr double m = 1.0 - 0x1p-52;  // the largest value a draw in [0, 1) can take
    double scale = (hi - lo) / m;
    if (!std::isfinite(scale)) return std::unexpected(UniformError::NonFinite);
    // Dividing by m lets the largest draw reach hi; this loop lowers scale until rounding no
    // longer carries that draw past hi.
    while (scale * m + lo > hi)
        scale = std::nextafter(scale, -std::numeric_limits<double>::infinity());
    return UniformReal(lo, scale);
}

double UniformReal::sample(ChaCha12& rng) const noexcept {
    const uint64_t v = rng.next_u64();
    const double u = std::bit_cast<double>((v >> 12) | 0x3FF0000000000000ull);  // 1 <= u < 2
    return (u - 1.0) * scale_ + lo_;
}

}  // namespace qm::random
