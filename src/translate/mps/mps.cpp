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
    QM_TRY_ASSIGN(std::string text, write_mps(model));
    if (!path) return std::optional<std::string>(std::move(text));
    QM_TRY(write_text_file(*path, text));
    return std::optional<std::string>();
}

}  // namespace qm::translate
