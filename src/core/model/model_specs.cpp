/*
 * Converts lists of variable types and constraint kinds to bit sets and back, tests one ModelSpecs
 * against a requirement field by field, and renders a ModelSpecs as debug text. satisfies applies
 * field_ok to each of the six optional fields, each with its own comparison. debug_text passes
 * each optional through option_text. Before printing, the two sets are expanded by vtypes_in and
 * ctypes_in, so their members appear in the order of kAllVtypes and kAllCtypes.
 */
#include "core/model/model_specs.hpp"

#include "support/debug_form.hpp"

namespace qm {

namespace {

// The cast to uint8_t keeps only bits 0 to 7, so only variants numbered below 8 get a bit in a
// set.
constexpr uint8_t bit(auto variant) noexcept {
    return static_cast<uint8_t>(1u << static_cast<unsigned>(variant));
}

// actual absent: only an absent requirement; else an absent requirement or `within`.
template <class T, class Within>
bool field_ok(const std::optional<T>& actual, const std::optional<T>& required, Within within) {
    if (!required) return true;
    // `within` receives the actual value first and the required one second, which matters for the
    // asymmetric subset and at_most tests.
    return actual.has_value() && within(*actual, *required);
}

}  // namespace

VtypeSet vtype_bits(std::span<const Vtype> vtypes) noexcept {
    VtypeSet set = 0;
    for (Vtype v : vtypes) set |= bit(v);
    return set;
}

CtypeSet ctype_bits(std::span<const Ctype> ctypes) noexcept {
    CtypeSet set = 0;
    for (Ctype c : ctypes) {
        set |= bit(c);
        // Inequality covers both directions, so the list [Inequality] yields three bits; a
        // requirement built this way admits a model that uses only LessEqual or only GreaterEqual.
        if (c == Ctype::Inequality) set |= bit(Ctype::LessEqual) | bit(Ctype::GreaterEqual);
    }
    return set;
}

std::vector<Vtype> vtypes_in(VtypeSet set) {
    std::vector<Vtype> out;
    // Bits with no variant in kAllVtypes are dropped without notice.
    for (Vtype v : kAllVtypes)
        if (set & bit(v)) out.push_back(v);
    return out;
}

std::vector<Ctype> ctypes_in(CtypeSet set) {
    std::vector<Ctype> out;
    for (Ctype c : kAllCtypes)
        if (set & bit(c)) out.push_back(c);
    return out;
}

bool ModelSpecs::satisfies(const ModelSpecs& actual, const ModelSpecs& required) noexcept {
    const auto same = [](Sense a, Sense r) { return a == r; };
    // Every bit set in actual must also be set in required: actual 0b011 against required 0b111
    // leaves 0b011 & 0b000 = 0 and is met, while actual 0b100 against 0b011 leaves 0b100 and is
    // not.
    const auto subset = [](uint8_t a, uint8_t r) { return (a & ~r) == 0; };
    const auto at_most = [](uint64_t a, uint64_t r) { return a <= r; };
    // Evaluation stops at the first field that is not met.
    return field_ok(actual.sense, required.sense, same) &&
           field_ok(actual.vtypes, required.vtypes, subset) &&
           field_ok(actual.constraints, required.constraints, subset) &&
           field_ok(actual.max_degree, required.max_degree, at_most) &&
           field_ok(actual.max_constraint_degree, required.max_constraint_degree, at_most) &&
           field_ok(actual.max_num_variables, required.max_num_variables, at_most);
}

namespace {

template <class T>
std::string set_text(std::string_view name, const std::vector<T>& members) {
    std::string joined;
    for (const T& m : members) {
        if (!joined.empty()) joined += " | ";
        // Members are joined with " | ", so an empty set passes an empty string to debug_tuple.
        joined += to_text(m);
    }
    return debug_tuple(name, joined);
}

template <class T, class Form>
std::string option_text(const std::optional<T>& value, Form&& form) {
    // form runs only for a present value; an absent one reaches debug_option as nullopt, which
    // prints as None in the header's example.
    return debug_option(value ? std::optional<std::string>(form(*value)) : std::nullopt);
}

}  // namespace

std::string debug_text(const ModelSpecs& specs) {
    const auto number = [](uint64_t n) { return std::to_string(n); };
    std::string out;
    // The record writes into out; the six fields are added in the header's order and finish is
    // called last, before out is returned.
    DebugRecord record(out, "Specs");
    record.field("sense",
                 option_text(specs.sense, [](Sense s) { return std::string(debug_text(s)); }));
    record.field("vtypes", option_text(specs.vtypes, [](VtypeSet v) {
                     return set_text("VtypeSet", vtypes_in(v));
                 }));
    record.field("constraints", option_text(specs.constraints, [](CtypeSet c) {
                     return set_text("CtypeSet", ctypes_in(c));
                 }));
    record.field("max_degree", option_text(specs.max_degree, number));
    record.field("max_constraint_degree", option_text(specs.max_constraint_degree, number));
    record.field("max_num_variables", option_text(specs.max_num_variables, number));
    record.finish();
    return out;
}

}  // namespace qm
