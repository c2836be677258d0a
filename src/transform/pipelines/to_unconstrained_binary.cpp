/*
 * Builds the fixed ten-pass pipeline named kToUnconstrainedBinaryName. Its first pass checks that
 * the model has only linear constraints over Binary, Spin and Integer variables, and
 * penalty_factor goes to the final equality-penalty pass.
 */
#include "transform/pipelines/to_unconstrained_binary.hpp"

#include <array>

#include "transform/passes/binary_spin.hpp"
#include "transform/passes/change_sense.hpp"
#include "transform/passes/check_specs.hpp"
#include "transform/passes/equality_to_penalty.hpp"
#include "transform/passes/ge_to_le.hpp"
#include "transform/passes/integer_to_binary.hpp"
#include "transform/passes/le_to_eq.hpp"
#include "transform/passes/max_bias.hpp"
#include "transform/passes/min_value_for_constraint.hpp"
#include "transform/passes/specs.hpp"

namespace qm::transform {
namespace {

// Returns the pass as its base pointer type, which decides which kind of Pass entry emplace_back
// builds.
template <class P, class... Args>
std::unique_ptr<TransformationPass> transformation(Args&&... args) {
    return std::make_unique<P>(std::forward<Args>(args)...);
}

template <class P, class... Args>
std::unique_ptr<AnalysisPass> analysis(Args&&... args) {
    return std::make_unique<P>(std::forward<Args>(args)...);
}

}  // namespace

Pipeline to_unconstrained_binary_pipeline(double penalty_factor) {
    constexpr std::array admitted = {Vtype::Binary, Vtype::Spin, Vtype::Integer};
    ModelSpecs required;
    // Degree 1 means only linear constraints pass the check.
    required.max_constraint_degree = 1;
    required.vtypes = vtype_bits(admitted);

    std::vector<Pass> passes;
    passes.reserve(10);
    passes.emplace_back(analysis<CheckModelSpecsAnalysis>(std::move(required)));
    passes.emplace_back(transformation<BinarySpinPass>(Vtype::Binary, std::string("b")));
    passes.emplace_back(transformation<ChangeSensePass>(Sense::Minimize));
    passes.emplace_back(analysis<SpecsAnalysis>());
    passes.emplace_back(transformation<GeToLeConstraintsPass>());
    // Placed directly before le-to-eq, which requires this value and invalidates it.
    passes.emplace_back(analysis<MinValueForConstraintAnalysis>());
    passes.emplace_back(transformation<LeToEqConstraintsPass>());
    // Runs after le-to-eq, so the Integer slacks that pass creates are encoded as Binary variables
    // too.
    passes.emplace_back(transformation<IntegerToBinaryPass>());
    passes.emplace_back(analysis<MaxBiasAnalysis>());
    passes.emplace_back(transformation<EqualityConstraintsToQuadraticPenalty>(penalty_factor));
    return Pipeline(std::move(passes), std::string(kToUnconstrainedBinaryName));
}

}  // namespace qm::transform
