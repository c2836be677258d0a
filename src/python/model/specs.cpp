/*
 * Exposes model specifications to Python as PyModelSpecs. The constructor turns optional enum
 * wrappers into a ModelSpecs, packing variable and constraint types into bit sets. The getters
 * unpack those sets back into lists ordered by code. satisfies hands both specs to
 * ModelSpecs::satisfies, and str and repr both render through fmt_model_specs. The item tables at
 * the end register all of these in the class spec.
 */
#include "python/model/specs.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/model_text.hpp"
#include "python/display/display.hpp"
#include "python/frame/frame.hpp"
#include "python/types/enums.hpp"

namespace qm::py {

namespace {

// Sets bit `code` for each value, so duplicates collapse and input order is lost; for example,
// codes 2, 0 and 2 give 0b101.
template <class Py>
std::uint8_t bits_of(const std::vector<Py>& values) {
    std::uint8_t set = 0;
    for (const Py& v : values) set |= static_cast<std::uint8_t>(1u << v.code);
    return set;
}

// Inverse of the packing: an absent set stays absent, and a present one is scanned over every
// known code.
template <class Py>
std::optional<std::vector<Py>> members(const std::optional<std::uint8_t>& set) {
    if (!set) return std::nullopt;
    std::vector<Py> out;
    // Walks codes upward, so the list comes out in ascending code order; 0b101 yields the values
    // with codes 0 and 2.
    for (std::uint8_t code = 0; code < Py::names.size(); ++code)
        if (*set & (1u << code)) out.push_back(Py{code});
    return out;
}

// Any argument left as nullopt leaves its field absent in the ModelSpecs.
PyModelSpecs create(std::optional<PySense> sense, std::optional<std::vector<PyVtype>> vtypes,
                    std::optional<std::vector<PyCtype>> constraints,
                    std::optional<std::uint64_t> max_degree,
                    std::optional<std::uint64_t> max_constraint_degree,
                    std::optional<std::uint64_t> max_num_variables) {
    ModelSpecs specs;
    // The wrapper's code is cast straight to Sense, so the two numberings must agree.
    if (sense) specs.sense = static_cast<Sense>(sense->code);
    if (vtypes) specs.vtypes = bits_of(*vtypes);
    if (constraints) {
        std::vector<Ctype> kinds;
        kinds.reserve(constraints->size());
        for (const PyCtype& c : *constraints) kinds.push_back(static_cast<Ctype>(c.code));
        // Constraint kinds go through the core's ctype_bits, not bits_of, after being converted to
        // core Ctype values.
        specs.constraints = ctype_bits(kinds);
    }
    specs.max_degree = max_degree;
    specs.max_constraint_degree = max_constraint_degree;
    specs.max_num_variables = max_num_variables;
    return PyModelSpecs{specs};
}

// Reverses the cast in create; an absent sense gives None on the Python side.
std::optional<PySense> sense(const PyModelSpecs& self) {
    if (!self.specs.sense) return std::nullopt;
    return PySense{static_cast<std::uint8_t>(*self.specs.sense)};
}
std::optional<std::vector<PyVtype>> vtypes(const PyModelSpecs& self) {
    return members<PyVtype>(self.specs.vtypes);
}
std::optional<std::vector<PyCtype>> constraints(const PyModelSpecs& self) {
    return members<PyCtype>(self.specs.constraints);
}
std::optional<std::uint64_t> max_degree(const PyModelSpecs& self) { return self.specs.max_degree; }
std::optional<std::uint64_t> max_constraint_degree(const PyModelSpecs& self) {
    return self.specs.max_constraint_degree;
}
std::optional<std::uint64_t> max_num_variables(const PyModelSpecs& self) {
    return self.specs.max_num_variables;
}

bool satisfies(const PyModelSpecs& self, const PyModelSpecs& other) {
    return ModelSpecs::satisfies(self.specs, other.specs);
}

std::string text(const PyModelSpecs& self) { return display(&fmt_model_specs, self.specs); }

constexpr Item construction_items[] = {
    constructor<"PyModelSpecs(sense, vtypes, constraints, max_degree, max_constraint_degree, "
                "max_num_variables)",
                &create>(),
};
constexpr Item query_items[] = {
    getter<"sense", &sense>(),
    getter<"vtypes", &vtypes>(),
    getter<"constraints", &constraints>(),
    getter<"max_degree", &max_degree>(),
    getter<"max_constraint_degree", &max_constraint_degree>(),
    getter<"max_num_variables", &max_num_variables>(),
    method<"satisfies($self, other)", &satisfies>(),
    str_slot<&text>(),
    repr_slot<&text>(),
};

}  // namespace

// Binds both item tables to the Python class named "PyModelSpecs".
const ClassSpec PyModelSpecs::spec{
    class_of<PyModelSpecs>, "PyModelSpecs", {construction_items, query_items}};

}  // namespace qm::py
