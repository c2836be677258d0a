#pragma once
// Number texts shared by every renderer and error message.
//
// The default text of a 64-bit float is the shortest digit string that reads back as the same
// value, laid out positionally (never with an exponent) and without a decimal point for integral
// values: 1 -> "1", 0.5 -> "0.5", 1e21 -> "1000000000000000000000", 1e-7 -> "0.0000001",
// -0.0 -> "-0", NaN (either sign) -> "NaN", infinities -> "inf" / "-inf".
//
// The short text is the same except that both zeros are written "0".
#include <string>

namespace qm {

// Longest default text of any double ("-0.000...0005" for the smallest subnormal needs 327).
inline constexpr std::size_t kMaxDefaultTextLength = 330;

// Writes the default text of `value` into `buffer` (at least kMaxDefaultTextLength bytes) and
// returns the number of bytes written. No allocation; the hot-path primitive.
std::size_t write_default_text(char* buffer, double value) noexcept;

void append_default_text(std::string& out, double value);
void append_short_text(std::string& out, double value);

std::string default_text(double value);
std::string short_text(double value);

}  // namespace qm
