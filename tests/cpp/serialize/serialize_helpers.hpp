#pragma once
// Helpers shared by the message tests: hexadecimal byte texts, error texts and a sample model.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "core/model/model.hpp"
#include "error/model_error.hpp"
#include "serialize/wire.hpp"

namespace qm::testing {

// "08 01 ff" -> {0x08, 0x01, 0xff}; blanks are ignored.
inline ByteBuffer hex(std::string_view text) {
    ByteBuffer out;
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

inline std::string to_hex(std::span<const uint8_t> bytes) {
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

inline std::string decode_failure(std::string_view rest) {
    return "decoding failed: failed to decode Protobuf message: " + std::string(rest);
}

// Concatenation of byte lists.
inline ByteBuffer cat(std::initializer_list<ByteBuffer> parts) {
    ByteBuffer out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A message written field by field.
inline ByteBuffer message(const std::function<void(wire::Writer&)>& fill) {
    wire::Writer w;
    fill(w);
    return std::move(w).take();
}

// A model with every variable type, an inverted variable, a removed variable, terms of every
// degree (a square among them) and two constraints.
struct SampleModel {
    ArcEnv env = ArcEnv::create();
    Model model{std::string("m"), Sense::Maximize, env};

    SampleModel() {
        std::vector<VarRef> v;
        v.push_back(*env.add_variable("a", Vtype::Binary));
        v.push_back(*v[0].invert());
        v.push_back(*env.add_variable("s", Vtype::Spin));
        v.push_back(
            *env.add_variable("i", Vtype::Integer, LazyBounds{Bound(-3.0), Bound::unbounded()}));
        v.push_back(*env.add_variable("r", Vtype::Real, LazyBounds{Bound(0.5), Bound(2.0)}));
        const VarRef gone = *env.add_variable("gone", Vtype::Binary);
        v.push_back(*env.add_variable("z", Vtype::Binary));
        (void)env.remove_variable(gone);
        Expression e(env, 1.5);
        e.linear_mut().add_term(v[0].index, 2.0);
        e.linear_mut().add_term(v[4].index, -1.0);
        e.quadratic_mut().add_term(v[0].index, v[2].index, 3.0);
        e.quadratic_mut().add_term(v[3].index, v[3].index, 0.5);
        e.higher_order_mut().add_term(std::vector<uint32_t>{v[0].index, v[2].index, v[5].index},
                                      4.0);
        EXPECT_TRUE(model.set_objective(e));
        (void)model.constraints_mut().add_constraint(
            *Constraint::make(e, Comparator::Le, 3.0, "c"));
        (void)model.constraints_mut().add_constraint(
            *Constraint::make(Expression(env), Comparator::Ge, 0.0, "d"));
    }
};

}  // namespace qm::testing
