/*
 * Builds Instants whose nanoseconds are kept in [0, 10^9) by floor division, measures the span
 * between two of them, and reads the real-time clock; total's borrow of a second relies on that
 * range.
 */
#include "core/solution/timing.hpp"

#include <ctime>
#include <utility>

namespace qm {

namespace {
constexpr int64_t kNanosPerSec = 1'000'000'000;

// Floor division and its non-negative remainder.
constexpr std::pair<int64_t, int64_t> floor_divmod(int64_t a, int64_t b) noexcept {
    // Truncating division gives (0, -1) for -1 ns, and the step below turns that into (-1,
    // 999999999).
    int64_t q = a / b, r = a % b;
    if (r < 0) {
        --q;
        r += b;
    }
    return {q, r};
}
}  // namespace

std::optional<Instant> Instant::from_parts(int64_t secs, int64_t nanos) noexcept {
    const auto [carry, rem] = floor_divmod(nanos, kNanosPerSec);
    int64_t s = 0;
    // Only the carry can overflow, e.g. INT64_MAX seconds plus 10^9 ns.
    if (__builtin_add_overflow(secs, carry, &s)) return std::nullopt;
    return Instant{s, static_cast<uint32_t>(rem)};
}

Instant Instant::from_unix_nanos(int64_t nanos) noexcept {
    const auto [secs, rem] = floor_divmod(nanos, kNanosPerSec);
    return Instant{secs, static_cast<uint32_t>(rem)};
}

Result<Duration> Timing::total() const {
    if (end < start) return fail(ModelError::Internal("second time provided was later than self"));
    // end >= start, so the true difference of the seconds fits in 64 unsigned bits.
    uint64_t secs = static_cast<uint64_t>(end.secs) - static_cast<uint64_t>(start.secs);
    uint32_t nanos;
    if (end.nanos >= start.nanos) {
        nanos = end.nanos - start.nanos;
    } else {
        // end.nanos < start.nanos together with end >= start means end.secs > start.secs, so secs
        // is at least 1 before this borrow.
        --secs;
        nanos = static_cast<uint32_t>(kNanosPerSec) + end.nanos - start.nanos;
    }
    return Duration{secs, nanos};
}

Instant Timer::now() noexcept {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // tv_nsec is already within [0, 10^9) for instants before 1970 too.
    return Instant{static_cast<int64_t>(ts.tv_sec), static_cast<uint32_t>(ts.tv_nsec)};
}

}  // namespace qm
