#pragma once
// Helpers shared by the message readers: the Decoding errors of checks made after parsing.
#include <string>
#include <string_view>

#include "core/environment/types.hpp"
#include "error/model_error.hpp"

namespace qm {

// A message that parses but cannot be rebuilt: Decoding "{message}.{field}: {text}".
inline ModelError message_fault(std::string_view message, std::string_view field,
                                std::string_view text) {
    std::string detail;
    detail.reserve(message.size() + field.size() + text.size() + 3);
    detail.append(message).append(".").append(field).append(": ").append(text);
    return ModelError::Decoding(std::move(detail));
}

// A sense text of a message ("Minimize", "Min", "Maximize", "Max"), or Decoding
// "Matching variant not found".
inline Result<Sense> sense_from_message(std::string_view text) {
    if (auto sense = parse_sense(text)) return *sense;
    return fail(ModelError::Decoding(std::string(kSenseParseFailure)));
}

}  // namespace qm
