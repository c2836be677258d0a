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

// On a deep copy of a copy made under the model's read lock: the result never shares the
// argument's environment.
template <class P>
Ref run_transformation(const P& self, ModelArg model, const PyAnalysisCache& cache) {
    Model copy = model.model.deep_clone();
    return unwrap(outcome_to_py(unwrap_pass(self.pass.run(std::move(copy), cache.cache))));
}

// In place, under the model's read lock for the whole analysis.
template <class P>
Ref run_analysis(const P& self, const PyModel& model, const PyAnalysisCache& cache) {
    auto result = model.model.with_read(
        [&](const Model& value) { return self.pass.run(value, cache.cache); });
    std::optional<transform::AnalysisValue> value = unwrap_pass(std::move(result));
    if (!value) return Ref::none();
    return unwrap(analysis_value_to_py(*value));
}

template <class P>
PySolution backwards(const P& self, const PySolution& solution, const PyAnalysisCache& cache) {
    Solution copy = solution.solution.read()->clone();
    return PySolution::of(unwrap_pass(self.pass.backwards(std::move(copy), cache.cache)));
}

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
    if constexpr (std::is_base_of_v<transform::TransformationPass, decltype(P::pass)>)
        return transformation_items<P>;
    else
        return analysis_items<P>;
}

// --- Constructors ---

template <class P>
P plain() {
    return P{};
}

PyCheckModelSpecsAnalysis check_specs(PyModelSpecs specs) {
    return PyCheckModelSpecsAnalysis{transform::CheckModelSpecsAnalysis(std::move(specs.specs))};
}

PyChangeSensePass change_sense(PySense sense) {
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

constexpr Item specs_new[] = {constructor<"PySpecsAnalysis()", &plain<PySpecsAnalysis>>("")};
constexpr Item check_specs_new[] = {
    constructor<"PyCheckModelSpecsAnalysis(specs)", &check_specs>("")};
constexpr Item max_bias_new[] = {constructor<"PyMaxBiasAnalysis()", &plain<PyMaxBiasAnalysis>>("")};
constexpr Item min_values_new[] = {
    constructor<"PyMinValueForConstraintsAnalysis()", &plain<PyMinValueForConstraintsAnalysis>>(
        "")};
constexpr Item ge_to_le_new[] = {
    constructor<"PyGeToLeConstraintsPass()", &plain<PyGeToLeConstraintsPass>>("")};
constexpr Item change_sense_new[] = {constructor<"PyChangeSensePass(sense)", &change_sense>("")};
constexpr Item integer_to_binary_new[] = {
    constructor<"PyIntegerToBinaryPass()", &plain<PyIntegerToBinaryPass>>("")};
constexpr Item le_to_eq_new[] = {
    constructor<"PyLeToEqConstraintsPass()", &plain<PyLeToEqConstraintsPass>>("")};
constexpr Item penalty_new[] = {
    constructor<"PyEqualityConstraintsToQuadraticPenaltyPass(penalty_scaling)", &penalty>("")};
constexpr Item binary_spin_new[] = {
    constructor<"PyBinarySpinPass(vtype, prefix)", &binary_spin>("")};

}  // namespace

template <>
const ClassSpec PySpecsAnalysis::spec{
    class_of<PySpecsAnalysis>, "PySpecsAnalysis", {specs_new, items_of<PySpecsAnalysis>()}};
template <>
const ClassSpec PyCheckModelSpecsAnalysis::spec{
    class_of<PyCheckModelSpecsAnalysis>,
    "PyCheckModelSpecsAnalysis",
    {check_specs_new, items_of<PyCheckModelSpecsAnalysis>()}};
template <>
const ClassSpec PyMaxBiasAnalysis::spec{class_of<PyMaxBiasAnalysis>,
                                        "PyMaxBiasAnalysis",
                                        {max_bias_new, items_of<PyMaxBiasAnalysis>()}};
template <>
const ClassSpec PyMinValueForConstraintsAnalysis::spec{
    class_of<PyMinValueForConstraintsAnalysis>,
    "PyMinValueForConstraintsAnalysis",
    {min_values_new, items_of<PyMinValueForConstraintsAnalysis>()}};
template <>
const ClassSpec PyGeToLeConstraintsPass::spec{class_of<PyGeToLeConstraintsPass>,
                                              "PyGeToLeConstraintsPass",
                                              {ge_to_le_new, items_of<PyGeToLeConstraintsPass>()}};
template <>
const ClassSpec PyChangeSensePass::spec{class_of<PyChangeSensePass>,
                                        "PyChangeSensePass",
                                        {change_sense_new, items_of<PyChangeSensePass>()}};

template <>
const ClassSpec PyIntegerToBinaryPass::spec{
    class_of<PyIntegerToBinaryPass>,
    "PyIntegerToBinaryPass",
    {integer_to_binary_new, items_of<PyIntegerToBinaryPass>()}};
template <>
const ClassSpec PyBinarySpinPass::spec{class_of<PyBinarySpinPass>,
                                       "PyBinarySpinPass",
                                       {binary_spin_new, items_of<PyBinarySpinPass>()}};

template <>
const ClassSpec PyLeToEqConstraintsPass::spec{class_of<PyLeToEqConstraintsPass>,
                                              "PyLeToEqConstraintsPass",
                                              {le_to_eq_new, items_of<PyLeToEqConstraintsPass>()}};
template <>
const ClassSpec PyEqualityConstraintsToQuadraticPenaltyPass::spec{
    class_of<PyEqualityConstraintsToQuadraticPenaltyPass>,
    "PyEqualityConstraintsToQuadraticPenaltyPass",
    {penalty_new, items_of<PyEqualityConstraintsToQuadraticPenaltyPass>()}};

}  // namespace qm::py
