#include "core/model/model_specs.hpp"

namespace qm {

namespace {

constexpr uint8_t bit(auto variant) noexcept {
    return static_cast<uint8_t>(1u << static_cast<unsigned>(variant));
}

// actual absent: only an absent requirement; else an absent requirement or `within`.
template <class T, class Within>
bool field_ok(const std::optional<T>& actual, const std::optional<T>& required, Within within) {
    if (!required) return true;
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
        if (c == Ctype::Inequality) set |= bit(Ctype::LessEqual) | bit(Ctype::GreaterEqual);
    }
    return set;
}

std::vector<Vtype> vtypes_in(VtypeSet set) {
    std::vector<Vtype> out;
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
    const auto subset = [](uint8_t a, uint8_t r) { return (a & ~r) == 0; };
    const auto at_most = [](uint64_t a, uint64_t r) { return a <= r; };
    return field_ok(actual.sense, required.sense, same) &&
           field_ok(actual.vtypes, required.vtypes, subset) &&
           field_ok(actual.constraints, required.constraints, subset) &&
           field_ok(actual.max_degree, required.max_degree, at_most) &&
           field_ok(actual.max_constraint_degree, required.max_constraint_degree, at_most) &&
           field_ok(actual.max_num_variables, required.max_num_variables, at_most);
}

}  // namespace qm
