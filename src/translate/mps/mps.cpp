#include "translate/mps/mps.hpp"

#include "translate/mps/mps_reader.hpp"
#include "translate/mps/mps_writer.hpp"
#include "translate/text_file.hpp"

namespace qm::translate {

Result<Model> translate_mps(std::string_view text) {
    QM_TRY_ASSIGN(const MpsData data, parse_mps(text));
    return build_mps_model(data);
}

Result<std::optional<std::string>> back_translate_mps(const Model& model,
                                                      const std::optional<std::string>& path) {
    return text_or_file(write_mps(model), path);
}

}  // namespace qm::translate
