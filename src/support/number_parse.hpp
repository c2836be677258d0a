#pragma once
// Reading numbers from text files: the one number grammar of the file readers.
//
//   number   := [sign] (numeral | word)
//   numeral  := digits ["." [digits]] [exponent] | "." digits [exponent]
//   exponent := ("e" | "E") [sign] digits
//   word     := "inf" | "infinity" | "nan"          (any case)
//   sign     := "+" | "-"
//
// Values are correctly rounded (round to nearest, ties to even) whatever the process locale;
// a value too large for a double becomes an infinity of its sign, one too small a zero of its
// sign. No blanks, digit separators or hexadecimal forms are accepted.
#include <cstddef>
#include <optional>
#include <string_view>

namespace qm {

// The value of `text` when the whole of it is a number of the grammar; nullopt otherwise.
std::optional<double> parse_number(std::string_view text) noexcept;

// The length of the longest prefix of `text` that is a numeral (no sign, no word): digits with an
// optional point, at least one digit, and an exponent only when "e"/"E" is followed by an
// optional sign and at least one digit ("2e" gives 1, "1e-07" gives 5). 0 when `text` does not
// start with a numeral.
std::size_t scan_numeral(std::string_view text) noexcept;

// The value of a numeral that scan_numeral accepts whole (behaviour for other texts: nullopt).
std::optional<double> numeral_value(std::string_view numeral) noexcept;

}  // namespace qm
