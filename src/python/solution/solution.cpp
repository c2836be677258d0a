// PySolution's class description and its properties: the getters that copy a part of the
// solution out under the read lock, the iterators that share it, and the three setters.
#include "python/solution/solution.hpp"

#include <string>
#include <vector>

#include "python/errors/exceptions.hpp"
#include "python/frame/frame.hpp"
#include "python/solution/numpy_api.hpp"
#include "python/solution/views.hpp"
#include "python/timer/timer.hpp"
#include "python/types/enums.hpp"

namespace qm::py {

namespace {

Ref optional_f64_array(const std::optional<std::vector<double>>& values) {
    if (!values) return Ref::none();
    return f64_array(values->data(), values->size());
}

// The read lock is held only for this one expression; the array is built from the locked
// solution's column before the lock is released.
Ref obj_values(const PySolution& self) {
    return optional_f64_array(self.solution.read()->obj_values());
}
// Same pattern as obj_values: None when the solution has no raw energies, otherwise a float64
// array of its values.
Ref raw_energies(const PySolution& self) {
    return optional_f64_array(self.solution.read()->raw_energies());
}
// The read guard is kept in `s` so that data() and size() both come from one locked state of the
// solution.
Ref counts(const PySolution& self) {
    const auto s = self.solution.read();
    return u64_array(s->counts().data(), s->counts().size());
}
// None when the solution has no timing; otherwise the timing is wrapped in a PyTiming.
std::optional<PyTiming> runtime(const PySolution& self) {
    const auto& timing = self.solution.read()->timing();
    if (!timing) return std::nullopt;
    return PyTiming{*timing};
}
// Sense::Minimize maps to code 0 and any other sense to code 1.
PySense sense(const PySolution& self) {
    return PySense{
        static_cast<std::uint8_t>(self.solution.read()->sense() == Sense::Minimize ? 0 : 1)};
}
std::vector<std::string> variable_names(const PySolution& self) {
    return self.solution.read()->variable_names();
}
// Both iterators take another handle on the same block and start at sample 0. Each step reads the
// solution again, so an iterator sees changes made after it was created.
PyResultIterator results(const PySolution& self) { return PyResultIterator{self.solution, 0}; }
PySamplesIterator samples(const PySolution& self) { return PySamplesIterator{self.solution, 0}; }
[[noreturn]] None_ best_sample_idx(const PySolution&) {
    throw InternalFailure("not implemented: SET RETURN TYPE");
}

// The new values of obj_values or raw_energies: copied before the write lock; a length other than
// the solution's is refused by the solution (SampleIncorrectLength) and changes nothing.
std::optional<std::vector<double>> values_of(const std::optional<F64Vector>& values) {
    // None passes an empty optional on to the setter.
    if (!values) return std::nullopt;
    // A non-contiguous array is refused with a TypeError before any lock is taken or any value is
    // copied.
    if (!values->contiguous()) throw type_error("The given array is not contiguous");
    return values->copy();
}

// unwrap raises the solution's refusal as a Python exception. A length that does not match leaves
// the old values in place.
void set_obj_values(PySolution& self, std::optional<F64Vector> values) {
    auto copy = values_of(values);
    unwrap(self.solution.write()->set_obj_values(std::move(copy)));
}
void set_raw_energies(PySolution& self, std::optional<F64Vector> values) {
    auto copy = values_of(values);
    unwrap(self.solution.write()->set_raw_energies(std::move(copy)));
}
// A timing is taken as given, with no check, under the write lock.
void set_runtime(PySolution& self, PyTiming timing) {
    self.solution.write()->set_timing(timing.timing);
}

// The getter names are the Python property names. obj_values, raw_energies and runtime also appear
// in write_items, which makes these three properties writable.
constexpr Item read_items[] = {
    getter<"obj_values", &obj_values>(),
    getter<"raw_energies", &raw_energies>(),
    getter<"counts", &counts>(),
    getter<"runtime", &runtime>(),
    getter<"sense", &sense>(),
    getter<"results", &results>(),
    getter<"samples", &samples>(),
    getter<"variable_names", &variable_names>(),
    getter<"best_sample_idx", &best_sample_idx>(),
};
constexpr Item write_items[] = {
    setter<"obj_values", &set_obj_values, "values">(),
    setter<"raw_energies", &set_raw_energies, "values">(),
    setter<"runtime", &set_runtime, "timing">(),
};

}  // namespace

// The class is built from seven blocks: text, properties (read and write), constructors,
// statistics, columns and codec.
const ClassSpec PySolution::spec{
    class_of<PySolution>,
    "PySolution",
    {solution_text_block, read_items, write_items, solution_constructor_block,
     solution_statistics_block, solution_columns_block, solution_codec_block}};

}  // namespace qm::py
