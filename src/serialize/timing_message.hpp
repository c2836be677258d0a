#pragma once
// SerTiming: a solution's timing as seconds since the Unix epoch.
//    1 start  double           left out when 0.0
//    2 end    double           left out when 0.0
//    3 qpu    optional double  written exactly when the timing has a QPU time
// So an encoding is 0, 9, 18 or 27 bytes. Seconds read back to the nearest nanosecond (ties to
// even); a value that is negative, NaN, infinite or not below 2^63 seconds is a Decoding error.
#include <cstdint>
#include <span>
#include <vector>

#include "core/solution/timing.hpp"
#include "error/model_error.hpp"
#include "serialize/wire.hpp"

namespace qm {

// An instant before the epoch has no encoding: InternalFailure.
ByteBuffer encode_timing_bytes(const Timing& timing);
Result<Timing> decode_timing(std::span<const uint8_t> bytes);

// Seconds since the epoch of an instant at or after it (whole seconds plus nanoseconds / 10^9,
// in double arithmetic); InternalFailure before the epoch.
double seconds_since_epoch(const Instant& instant);
// The instant of a number of seconds since the epoch, rounded to the nearest nanosecond (ties to
// even), or Decoding with the reason.
Result<Instant> instant_from_seconds(double seconds);

}  // namespace qm
