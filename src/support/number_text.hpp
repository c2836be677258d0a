#pragma once
// Number texts: every form in which a number is written by the texts, the writers, the debug forms
// and the error messages.
//
// The default text of a 64-bit float is the shortest digit string that reads back as the same
// value, laid out positionally (never with an exponent) and without a decimal point for integral
// values: 1 -> "1", 0.5 -> "0.5", 1e21 -> "1000000000000000000000", 1e-7 -> "0.0000001",
// -0.0 -> "-0", NaN (either sign) -> "NaN", infinities -> "inf" / "-inf".
//
// The short text is the same except that both zeros are written "0".
//
// The fixed and exponent forms take a precision; the cells fit a number into a table column.
#include <cstddef>
#include <cstdint>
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

// The decimal digits of an integer, with "-" when negative.
void append_integer_text(std::string& out, std::int64_t value);

// `value` rounded to `precision` digits after the point (exact decimal rounding of the binary
// value, ties to even): 2.5 at 0 -> "2", -0.4 at 0 -> "-0", 0.5 at 3 -> "0.500".
// NaN -> "NaN", infinities -> "inf", "-inf".
std::string fixed_text(double value, std::size_t precision);

// `value` as one digit, the point and `precision` digits (no point when precision is 0), then
// "e" and the decimal exponent without "+" and without leading zeros: 1234.5 at 1 -> "1.2e3",
// 1e-7 at 0 -> "1e-7". NaN and the infinities as in fixed_text.
std::string exponent_text(double value, std::size_t precision);

// Removes zeros at the end of a text that holds "." and no "e", keeping one digit after the
// point: "0.500" -> "0.5", "100.000" -> "100.0", "  1.0" unchanged.
std::string trim_float_zeros(std::string text);

// Widest cell and largest precision a table renders; wider requests are clamped.
inline constexpr std::uint64_t kMaxCellWidth = 65535;

// Number cells of a table column `width` characters wide, right-aligned. An integer that does
// not fit turns to its exponent form; a float gets as many digits after the point as fit (zeros
// at the end trimmed), or the exponent form when its integral part leaves no room.
std::string integer_cell(std::int64_t value, std::uint64_t width);
std::string count_cell(std::uint64_t value, std::uint64_t width);
std::string float_cell(double value, std::uint64_t width);

}  // namespace qm
