#pragma once
// Helpers of the MPS tests: a compact description of a model, and small model builders.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/model.hpp"
#include "io/expression_text.hpp"

namespace qm::translate::testing {

// "name Sense", then one line per variable "name Vtype [lower, upper]" in index order, the
// objective's text and one line per constraint "key: text".
inline std::string describe(const Model& m) {
    std::string out = m.name() + " " + std::string(to_text(m.sense())) + "\n";
    m.environment().read()->for_each([&](std::uint32_t, const VariableEntry& v) {
        out += v.name + " " + std::string(to_text(v.vtype)) + " [" + to_text(v.lower) + ", " +
               to_text(v.upper) + "]\n";
    });
    out += "obj: " + render_expression(m.objective()).value() + "\n";
    for (const auto& [key, c] : m.constraints())
        out += key + ": " + render_constraint(c).value() + "\n";
    return out;
}

// Lines joined by line feeds.
inline std::string lines(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) {
        out += p;
        out += '\n';
    }
    return out;
}

}  // namespace qm::translate::testing
