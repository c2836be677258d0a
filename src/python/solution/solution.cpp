// PySolution's class description and its reading members: the text form and the properties
// that copy a part of the solution out under the read lock.
#include "python/solution/solution.hpp"

#include <string>
#include <vector>

#include "io/solution_repr.hpp"
#include "python/frame/frame.hpp"
#include "python/solution/numpy_api.hpp"
#include "python/timer/timer.hpp"
#include "python/types/enums.hpp"

namespace qm::py {

namespace {

std::string repr(const PySolution& self) {
    std::string out;
    fmt_solution_repr(*self.solution.read(), out, FormatOptions::text());
    return out;
}

Ref optional_f64_array(const std::optional<std::vector<double>>& values) {
    if (!values) return Ref::none();
    return f64_array(values->data(), values->size());
}

Ref obj_values(const PySolution& self) { return optional_f64_array(self.solution.read()->obj_values()); }
Ref raw_energies(const PySolution& self) { return optional_f64_array(self.solution.read()->raw_energies()); }
Ref counts(const PySolution& self) {
    const auto s = self.solution.read();
    return u64_array(s->counts().data(), s->counts().size());
}
std::optional<PyTiming> runtime(const PySolution& self) {
    const auto& timing = self.solution.read()->timing();
    if (!timing) return std::nullopt;
    return PyTiming{*timing};
}
PySense sense(const PySolution& self) {
    return PySense{static_cast<std::uint8_t>(self.solution.read()->sense() == Sense::Minimize ? 0 : 1)};
}
std::vector<std::string> variable_names(const PySolution& self) { return self.solution.read()->variable_names(); }

constexpr Item text_items[] = {
    repr_slot<&repr>(),
};
constexpr Item read_items[] = {
    getter<"obj_values", &obj_values>(),
    getter<"raw_energies", &raw_energies>(),
    getter<"counts", &counts>(),
    getter<"runtime", &runtime>(),
    getter<"sense", &sense>(),
    getter<"variable_names", &variable_names>(),
};
const Block text_block{text_items};
const Block read_block{read_items};

}  // namespace

const ClassSpec PySolution::spec{class_of<PySolution>, "PySolution", {&text_block, &read_block, &solution_constructor_block}};

}  // namespace qm::py
