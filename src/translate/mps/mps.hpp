#pragma once
// MPS text: the native entries of the reader and the writer (see mps_reader.hpp and
// mps_writer.hpp for the format).
#include <string>
#include <string_view>

#include "core/model/model.hpp"
#include "error/model_error.hpp"

namespace qm::translate {

// The model of an MPS text, on a new environment.
Result<Model> translate_mps(std::string_view text);

// The MPS text of `model`. A caller that writes it to a file (write_text_file) does so after
// giving back the model's locks.
Result<std::string> back_translate_mps(const Model& model);

}  // namespace qm::translate
