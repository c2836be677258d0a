/*
 * Converts a solution's timing to and from SerTiming messages. Encoding turns each instant into
 * double seconds since the epoch. Decoding turns each double back into whole seconds and
 * nanoseconds using exact integer arithmetic on its bits. decode_timing lets a repeated field
 * overwrite an earlier one and skips unknown fields. It converts both times only after the loop,
 * so a missing start or end reads back as the epoch.
 */
#include "serialize/timing_message.hpp"

#include <bit>
#include <cstring>
#include <limits>

#include "serialize/wire.hpp"
#include "support/internal_failure.hpp"

namespace qm {

double seconds_since_epoch(const Instant& instant) {
    if (instant.secs < 0) throw InternalFailure("a timing instant lies before the Unix epoch");
    return static_cast<double>(instant.secs) + static_cast<double>(instant.nanos) / 1e9;
}

Result<Instant> instant_from_seconds(double seconds) {
    if (seconds < 0.0)
        return fail(
            ModelError::Decoding("cannot convert float seconds to Duration: value is negative"));
    // Written as a negated less-than so that NaN, whose comparisons are all false, fails as well.
    // Values from 2^63 up to 2^64 pass here and are rejected by the range check at the end.
    if (!(seconds < 0x1p64))  // NaN, infinity, too large
        return fail(ModelError::Decoding(
            "cannot convert float seconds to Duration: value is either too big or NaN"));
    uint64_t secs = 0;
    uint64_t nanos = 0;
    // Works on the double's bits instead of dividing. Example: 1.5 has exponent field 1023, so
    // exponent is -52 and mantissa is 3 * 2^51. Shifting by 52 gives secs 1, and the fraction 2^51
    // times 10^9, shifted back by 52, gives nanos 500,000,000 with rest 0.
    if (seconds >= 0x1p-31) {  // below, the value is under half a nanosecond
        const auto bits = std::bit_cast<uint64_t>(seconds);
        const int exponent =
            static_cast<int>((bits >> 52) & 0x7FF) - 1075;  // seconds = mantissa * 2^exponent
        const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
        // A non-negative exponent means a whole number of at least 2^52 seconds; since the value
        // is below 2^64, the shift is at most 11.
        if (exponent >= 0) {
            secs = mantissa << exponent;
        } else {
            const int shift = -exponent;  // 1 to 83, as seconds >= 2^-31
            secs = shift >= 64 ? 0 : mantissa >> shift;
            using U128 = unsigned __int128;
            const U128 mask = (U128{1} << shift) - 1;
            // The fraction is below 2^53 and 10^9 is below 2^30, so the product fits in 128 bits.
            // Its low shift bits are the remainder that is compared against half.
            const U128 product = (U128{mantissa} & mask) * 1'000'000'000u;
            nanos = static_cast<uint64_t>(product >> shift);
            const U128 rest = product & mask;
            const U128 half = U128{1} << (shift - 1);
            if (rest > half || (rest == half && (nanos & 1) != 0)) ++nanos;
            // Rounding up from 999,999,999 nanoseconds carries into the seconds.
            if (nanos == 1'000'000'000u) {
                nanos = 0;
                ++secs;
            }
        }
    }
    if (secs > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return fail(ModelError::Decoding("overflow when adding duration to instant"));
    return Instant{static_cast<int64_t>(secs), static_cast<uint32_t>(nanos)};
}

ByteBuffer encode_timing_bytes(const Timing& timing) {
    // Room for three fields of one key byte plus eight value bytes each.
    wire::Writer out(27);
    out.double_field(1, seconds_since_epoch(timing.start));
    out.double_field(2, seconds_since_epoch(timing.end));
    if (timing.qpu) out.double_field_always(3, *timing.qpu);
    return std::move(out).take();
}

Result<Timing> decode_timing(std::span<const uint8_t> bytes) {
    return wire::decoding([&]() -> Result<Timing> {
        double start = 0.0, end = 0.0;
        std::optional<double> qpu;
        wire::Reader r(bytes, "SerTiming");
        while (r.next()) {
            switch (r.field()) {
                case 1:
                    start = r.read_double("start");
                    break;
                case 2:
                    end = r.read_double("end");
                    break;
                case 3:
                    qpu = r.read_double("qpu");
                    break;
                default:
                    r.skip();
            }
        }
        QM_TRY_ASSIGN(const Instant s, instant_from_seconds(start));
        QM_TRY_ASSIGN(const Instant e, instant_from_seconds(end));
        return Timing{s, e, qpu};
    });
}

}  // namespace qm
