/*
 * Defines the Python classes of the ten built-in passes from one ClassSpec template. A
 * Construction specialization per native pass supplies the class name and constructor. items_of
 * supplies the other members, picking the transformation or analysis table by whether the native
 * pass derives from TransformationPass. Every method forwards to the held native pass and passes
 * its PassResult through unwrap_pass, which gives the value or raises the failure as a Python
 * exception. The explicit instantiations at the end emit each spec in this file.
 */
#include "python/transform/builtin.hpp"

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "python/errors/exceptions.hpp"
#include "python/frame/frame.hpp"
#include "python/model/model.hpp"
#include "python/model/model_arg.hpp"
#include "python/model/specs.hpp"
#include "python/solution/solution.hpp"
#include "python/transform/analysis.hpp"
#include "python/transform/host.hpp"
#include "python/transform/outcome.hpp"
#include "python/types/enums.hpp"

namespace qm::py {

namespace {

// --- The shared behaviour ---

template <class P>
std::string name(const P& self) {
    // name, requires and invalidates read the held pass on each access and return new values each
    // time.
    return self.pass.name();
}
template <class P>
std::vector<std::string> requires_names(const P& self) {
    return self.pass.requirements();
}
template <class P>
std::vector<std::string> invalidates(const P& self) {
    return self.pass.invalidates();
}

// On a deep copy made under the model's read lock: the result never shares the argument's
// environment.
template <class P>
Ref run_transformation(const P& self, DeepModelArg model, const PyAnalysisCache& cache) {
    // The deep copy is moved into the native pass; unwrap_pass raises the pass's failure, and
    // outcome_to_py builds the Python result from the outcome.
    return unwrap(outcome_to_py(unwrap_pass(self.pass.run(std::move(model.model), cache.cache))));
}

// In place, under the model's read lock for the whole analysis.
template <class P>
Ref run_analysis(const P& self, const PyModel& model, const PyAnalysisCache& cache) {
    // The read lock is held only while the native analysis runs; the conversion to Python below
    // happens after it is released.
    auto result = model.model.with_read(
        [&](const Model& value) { return self.pass.run(value, cache.cache); });
    std::optional<transform::AnalysisValue> value = unwrap_pass(std::move(result));
    // An analysis may produce no value, and that case maps to None.
    if (!value) return Ref::none();
    return unwrap(analysis_value_to_py(*value));
}

template <class P>
PySolution backwards(const P& self, const PySolution& solution, const PyAnalysisCache& cache) {
    // The solution is cloned under its read lock, so the pass owns its input and the caller's
    // solution keeps its contents.
    Solution copy = solution.solution.read()->clone();
    return PySolution::of(unwrap_pass(self.pass.backwards(std::move(copy), cache.cache)));
}

// The item tables are templates over the Python class, so every accessor points at its
// instantiation for that class.
template <class P>
constexpr Item transformation_items[] = {
    getter<"name", &name<P>>(),
    getter<"requires", &requires_names<P>>(),
    getter<"invalidates", &invalidates<P>>(),
    method<"run($self, model, cache)", &run_transformation<P>>(),
    method<"backwards($self, solution, cache)", &backwards<P>>(),
};

template <class P>
constexpr Item analysis_items[] = {
    getter<"name", &name<P>>(),
    getter<"requires", &requires_names<P>>(),
    method<"run($self, model, cache)", &run_analysis<P>>(),
};

template <class P>
constexpr Block items_of() {
    // The choice follows the type of the held pass: a native TransformationPass gets run on a deep
    // copy, backwards and invalidates, and any other pass gets the analysis table.
    if constexpr (std::is_base_of_v<transform::TransformationPass, decltype(P::pass)>)
        return transformation_items<P>;
    else
        return analysis_items<P>;
}

// --- Constructors ---

template <class P>
P plain() {
    // The constructor of passes that take no arguments: a value-initialised native pass.
    return P{};
}

PyCheckModelSpecsAnalysis check_specs(PyModelSpecs specs) {
    return PyCheckModelSpecsAnalysis{transform::CheckModelSpecsAnalysis(std::move(specs.specs))};
}

PyChangeSensePass change_sense(PySense sense) {
    // The numeric code of PySense is cast to Sense as it stands.
    return PyChangeSensePass{transform::ChangeSensePass(static_cast<Sense>(sense.code))};
}

// The vtype and the prefix are stored unchecked.
PyBinarySpinPass binary_spin(PyVtype vtype, std::optional<std::string> prefix) {
    return PyBinarySpinPass{transform::BinarySpinPass(to_vtype(vtype), std::move(prefix))};
}

// Any float, zero, negative, infinite or NaN, is stored as it is.
PyEqualityConstraintsToQuadraticPenaltyPass penalty(double penalty_scaling) {
    return PyEqualityConstraintsToQuadraticPenaltyPass{
        transform::EqualityConstraintsToQuadraticPenalty(penalty_scaling)};
}

// The Python name and the constructor of each class.
template <class Native>
struct Construction;

// Packs a class's Python name together with a one-entry constructor table binding Signature to the
// factory Make.
template <FixedString Name, FixedString Signature, auto Make>
struct ConstructionOf {
    static constexpr const char* name = Name.data;
    static constexpr Item items[] = {constructor<Signature, Make>("")};
};

// Each specialization covers one native pass; instantiating the spec for a native type with no
// specialization fails to compile.
template <>
struct Construction<transform::SpecsAnalysis>
    : ConstructionOf<"PySpecsAnalysis", "PySpecsAnalysis()", &plain<PySpecsAnalysis>> {};
template <>
struct Construction<transform::CheckModelSpecsAnalysis>
    : ConstructionOf<"PyCheckModelSpecsAnalysis", "PyCheckModelSpecsAnalysis(specs)",
                     &check_specs> {};
template <>
struct Construction<transform::MaxBiasAnalysis>
    : ConstructionOf<"PyMaxBiasAnalysis", "PyMaxBiasAnalysis()", &plain<PyMaxBiasAnalysis>> {};
template <>
struct Construction<transform::MinValueForConstraintAnalysis>
    : ConstructionOf<"PyMinValueForConstraintsAnalysis", "PyMinValueForConstraintsAnalysis()",
                     &plain<PyMinValueForConstraintsAnalysis>> {};
template <>
struct Construction<transform::GeToLeConstraintsPass>
    : ConstructionOf<"PyGeToLeConstraintsPass", "PyGeToLeConstraintsPass()",
                     &plain<PyGeToLeConstraintsPass>> {};
template <>
struct Construction<transform::ChangeSensePass>
    : ConstructionOf<"PyChangeSensePass", "PyChangeSensePass(sense)", &change_sense> {};
template <>
struct Construction<transform::IntegerToBinaryPass>
    : ConstructionOf<"PyIntegerToBinaryPass", "PyIntegerToBinaryPass()",
                     &plain<PyIntegerToBinaryPass>> {};
template <>
struct Construction<transform::BinarySpinPass>
    : ConstructionOf<"PyBinarySpinPass", "PyBinarySpinPass(vtype, prefix)", &binary_spin> {};
template <>
struct Construction<transform::LeToEqConstraintsPass>
    : ConstructionOf<"PyLeToEqConstraintsPass", "PyLeToEqConstraintsPass()",
                     &plain<PyLeToEqConstraintsPass>> {};
template <>
struct Construction<transform::EqualityConstraintsToQuadraticPenalty>
    : ConstructionOf<"PyEqualityConstraintsToQuadraticPenaltyPass",
                     "PyEqualityConstraintsToQuadraticPenaltyPass(penalty_scaling)", &penalty> {};

}  // namespace

template <class Native>
const ClassSpec PyBuiltinPass<Native>::spec{
    // One definition serves all ten classes: the constructor block comes first, followed by the
    // shared members chosen by items_of.
    class_of<PyBuiltinPass<Native>>,
    Construction<Native>::name,
    {Construction<Native>::items, items_of<PyBuiltinPass<Native>>()}};

// Explicit instantiation emits the spec objects here, where the Construction specializations are
// visible.
template struct PyBuiltinPass<transform::SpecsAnalysis>;
template struct PyBuiltinPass<transform::CheckModelSpecsAnalysis>;
template struct PyBuiltinPass<transform::MaxBiasAnalysis>;
template struct PyBuiltinPass<transform::MinValueForConstraintAnalysis>;
template struct PyBuiltinPass<transform::GeToLeConstraintsPass>;
template struct PyBuiltinPass<transform::ChangeSensePass>;
template struct PyBuiltinPass<transform::IntegerToBinaryPass>;
template struct PyBuiltinPass<transform::BinarySpinPass>;
template struct PyBuiltinPass<transform::LeToEqConstraintsPass>;
template struct PyBuiltinPass<transform::EqualityConstraintsToQuadraticPenalty>;

}  // namespace qm::py
