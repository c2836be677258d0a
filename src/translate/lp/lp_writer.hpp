#pragma once
// The LP writer: a model as LP text in a fixed layout, byte for byte:
//
//   \ Model {name}
//   \ Problem name: {name}
//   (empty line)
//   Minimize | Maximize
//    {objective, wrapped at 88 bytes, each line after one blank}
//   Subject To
//    {key}: {left side} {= | <= | >=} {rhs}          (one line per constraint)
//   Bounds
//    {bound line}                                    (every Integer and Real variable)
//   Binaries / Generals                              (names wrapped at 88 bytes)
//   End                                              (no line feed)
//
// Numbers are written in their default text (support/number_text.hpp: shortest, no exponent).
// A quadratic part is written "[ ... ] / 2" in the objective (coefficients doubled) and "[ ... ]"
// in a constraint. The whole text is written under one read lock of the model's environment.
//
// Refused, before anything is returned (Translation errors), so that what the reader
// (lp_reader.hpp) reads back is what was written. First, before any text is made: a model name
// with CR or LF; a variable of the environment (used or not) whose name is empty or contains
// White_Space (only a decoded environment holds such names; the first by index is named). Then, in
// the order of the output: non-finite coefficients and offsets; terms of three or more variables;
// a constraint key with '\', ':', '<', '=', '>', CR or LF, or with White_Space at either end (the
// reader trims it); Spin and InvertedBinary variables of the environment (used or not); a listed
// (Binary or Integer) variable whose name, on a line of its own, the reader would take for a
// section header ("end", "St", "ſt", ...: the reader's own upper-casing and headers decide),
// wherever it stands in its list, and a list line that the reader would take for one ("subject
// to").
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/expression/expression.hpp"
#include "core/model/model.hpp"
#include "error/model_error.hpp"

namespace qm::translate {

// The width the writer wraps lines at.
inline constexpr std::size_t kLpLineWidth = 88;

// Words grouped into lines from left to right: a word joins the current line (after one blank,
// none when the line is empty) while the line's length plus the word's is at most `width` bytes
// (the blank is not counted); otherwise the line is closed, even when empty, and the word starts
// the next. A last line that is not empty is kept.
std::vector<std::string> wrap_words(std::span<const std::string_view> words, std::size_t width);

// A constraint's left side as write_lp writes it. write_lp writes a linear one straight into the
// text when every name of the environment is plain, and others through the spacing rules; with
// `direct` false every one takes the spacing rules (the two ways give the same bytes: tests
// compare them).
Result<std::string> write_lp_row(const Expression& lhs, bool direct);

// The LP text of a model.
Result<std::string> write_lp(const Model& model);

}  // namespace qm::translate
