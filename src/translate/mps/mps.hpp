#pragma once
// MPS text: the native entries of the reader and the writer (see mps_reader.hpp and
// mps_writer.hpp for the format).
#include <optional>
#include <string>
#include <string_view>

#include "core/model/model.hpp"
#include "error/model_error.hpp"

namespace qm::translate {

// The model of an MPS text, on a new environment.
Result<Model> translate_mps(std::string_view text);

// The MPS text of `model`: returned without a path; written to the file at `path` otherwise
// (then nothing is returned). Nothing is written when the text cannot be made.
Result<std::optional<std::string>> back_translate_mps(const Model& model,
                                                      const std::optional<std::string>& path);

}  // namespace qm::translate
