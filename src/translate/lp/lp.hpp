#pragma once
// LP text: reading a model from it and writing a model as it.
//
// The reader (lp_reader.hpp, lp_tokens.hpp) accepts the common LP dialect: objective, constraint,
// bounds, generals and binaries sections, comments, halved quadratic groups; the writer
// (lp_writer.hpp) writes a fixed layout that the reader reads back. Failures are Translation
// errors with the reader's or writer's text, or the core's errors of building the model.
#include <string>
#include <string_view>

#include "core/model/model.hpp"
#include "error/model_error.hpp"

namespace qm::translate {

// The model of an LP text, on a new environment.
Result<Model> translate_lp(std::string_view text);

// The LP text of `model`. A caller that writes it to a file (write_text_file) does so after
// giving back the model's locks.
Result<std::string> back_translate_lp(const Model& model);

}  // namespace qm::translate
