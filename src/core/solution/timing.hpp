#pragma once
// Wall-clock instants, durations, and the timing of a piece of work (start, end, optional QPU
// time).
#include <compare>
#include <cstdint>
#include <optional>

#include "error/model_error.hpp"

namespace qm {

// A point on the real-time clock: whole seconds since the Unix epoch and the nanoseconds within
// that second (always below 10^9, also before 1970).
struct Instant {
    int64_t secs = 0;
    uint32_t nanos = 0;

    // Normalises any seconds/nanoseconds pair by floor division, so -1 ns is (-1 s, 999999999 ns).
    // Nothing when the seconds leave the signed 64-bit range.
    static std::optional<Instant> from_parts(int64_t secs, int64_t nanos) noexcept;
    static Instant from_unix_nanos(int64_t nanos) noexcept;

    friend bool operator==(const Instant&, const Instant&) = default;
    friend auto operator<=>(const Instant&, const Instant&) = default;  // seconds, then nanoseconds
};

// A non-negative span of time.
struct Duration {
    uint64_t secs = 0;
    uint32_t nanos = 0;

    // Whole seconds plus nanoseconds / 1e9, in 64-bit floating point.
    double as_seconds() const noexcept {
        return static_cast<double>(secs) + static_cast<double>(nanos) / 1e9;
    }
    friend bool operator==(const Duration&, const Duration&) = default;
};

struct Timing {
    Instant start;
    Instant end;
    std::optional<double> qpu;  // seconds

    // end - start; fails with the Internal kind when the end lies before the start.
    Result<Duration> total() const;

    // Instants to the nanosecond; QPU times both absent or equal as floats (NaN never equal).
    friend bool operator==(const Timing& a, const Timing& b) noexcept {
        return a.start == b.start && a.end == b.end && a.qpu.has_value() == b.qpu.has_value() &&
               (!a.qpu || *a.qpu == *b.qpu);
    }
};

// Measures a span of work on the real-time clock (wall-clock time, not a monotonic clock).
struct Timer {
    static Instant now() noexcept;
    // A timing from `start` to now, without QPU time.
    static Timing stop(Instant start) noexcept { return Timing{start, now(), std::nullopt}; }
};

}  // namespace qm
