#pragma once
// Number and width helpers of the text renderers beyond the default and short number texts
// (support/number_text.hpp): fixed and exponent forms with a precision, the solution
// table's cells, and character-counted padding of UTF-8 text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

// Widest cell and largest precision the table renders; wider requests are clamped.
inline constexpr std::uint64_t kMaxCellWidth = 65535;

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

// The table's number cells for width `width` (see solution_table.hpp).
std::string integer_cell(std::int64_t value, std::uint64_t width);
std::string count_cell(std::uint64_t value, std::uint64_t width);
std::string float_cell(double value, std::uint64_t width);

// Number of Unicode characters of UTF-8 text (bytes that do not continue a character).
std::size_t char_count(std::string_view text) noexcept;

// `text` cut to at most `max_bytes` bytes, at the nearest character boundary at or below it.
std::string_view cut_bytes(std::string_view text, std::size_t max_bytes) noexcept;

// Appends `text` right-aligned in `width` characters (a longer text stays whole).
void append_right(std::string& out, std::string_view text, std::size_t width);
std::string right_aligned(std::string_view text, std::size_t width);

}  // namespace qm
