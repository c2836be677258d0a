#pragma once
// Helpers shared by the message tests: hexadecimal byte texts and error texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "error/model_error.hpp"
#include "serialize/wire.hpp"

namespace qm::testing {

// "08 01 ff" -> {0x08, 0x01, 0xff}; blanks are ignored.
inline std::vector<uint8_t> hex(std::string_view text) {
    std::vector<uint8_t> out;
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

inline std::string to_hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char buf[4];
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        std::snprintf(buf, sizeof buf, k ? " %02x" : "%02x", bytes[k]);
        out += buf;
    }
    return out;
}

// The message of a failed result, or "ok".
template <class R>
std::string error_text(const R& result) {
    return result ? std::string("ok") : result.error().message();
}

inline std::string decode_failure(std::string_view rest) { return "decoding failed: failed to decode Protobuf message: " + std::string(rest); }

// Concatenation of byte lists.
inline std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A message written field by field.
inline std::vector<uint8_t> message(const std::function<void(wire::Writer&)>& fill) {
    wire::Writer w;
    fill(w);
    return std::move(w).take();
}

}  // namespace qm::testing
