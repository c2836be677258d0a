#pragma once
// Text of a Timing: "Timing(start=..., stop=..., qpu=...)" with RFC 3339 instants in UTC.
#include <string>

#include "core/solution/timing.hpp"
#include "io/text_frame.hpp"

namespace qm {

// YYYY-MM-DDTHH:MM:SS[.fraction]Z; the fraction is the nanoseconds as nine digits without
// trailing zeros and is left out for whole seconds. Years outside 0000..9999 are written with
// as many digits as they need (and a leading "-" before year 0).
std::string rfc3339_text(const Instant& instant);

// Every mode gives the same text.
void fmt_timing(const Timing& timing, std::string& out, const FormatOptions& options);

}  // namespace qm
