#pragma once
// ModelSpecs: what a model uses (sense, variable types, constraint kinds, degrees, number of
// variables), every field optional, and the test of one specification against a requirement.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/environment/types.hpp"

namespace qm {

// Bit n set for the Vtype numbered n.
using VtypeSet = uint8_t;
// Bit n set for the Ctype numbered n.
using CtypeSet = uint8_t;

// The OR of 1 << number over the list (empty list: empty set).
VtypeSet vtype_bits(std::span<const Vtype> vtypes) noexcept;
// The same for kinds, except that Inequality adds Inequality, LessEqual and GreaterEqual.
CtypeSet ctype_bits(std::span<const Ctype> ctypes) noexcept;
// The members of a set in variant order.
std::vector<Vtype> vtypes_in(VtypeSet set);
std::vector<Ctype> ctypes_in(CtypeSet set);

struct ModelSpecs {
    std::optional<Sense> sense;
    std::optional<VtypeSet> vtypes;
    std::optional<CtypeSet> constraints;
    std::optional<uint64_t> max_degree;
    std::optional<uint64_t> max_constraint_degree;
    std::optional<uint64_t> max_num_variables;

    // Every field: an absent requirement imposes nothing; a present one is met only by a present
    // actual value within it (same sense, subset of the set, value at most the limit).
    static bool satisfies(const ModelSpecs& actual, const ModelSpecs& required) noexcept;
    bool satisfies(const ModelSpecs& required) const noexcept { return satisfies(*this, required); }

    friend bool operator==(const ModelSpecs&, const ModelSpecs&) = default;
};

// "Specs { sense: Some(Min), vtypes: Some(VtypeSet(Binary | Integer)), constraints: None,
// max_degree: Some(2), max_constraint_degree: None, max_num_variables: Some(3) }": the sets list
// their members in variant order.
std::string debug_text(const ModelSpecs& specs);

}  // namespace qm
