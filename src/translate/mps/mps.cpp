/*
 * Parses the MPS text into MpsData and builds the model from it, stopping at the first parse
 * error; writing is left to write_mps.
 */
#include "translate/mps/mps.hpp"

#include "translate/mps/mps_reader.hpp"
#include "translate/mps/mps_writer.hpp"

namespace qm::translate {

Result<Model> translate_mps(std::string_view text) {
    QM_TRY_ASSIGN(const MpsData data, parse_mps(text));
    return build_mps_model(data);
}

Result<std::string> back_translate_mps(const Model& model) { return write_mps(model); }

}  // namespace qm::translate
