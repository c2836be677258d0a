// The analysis passes specs, check-specs, max-bias and min-value-for-constraint.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model_helpers.hpp"
#include "transform/passes/check_specs.hpp"
#include "transform/passes/max_bias.hpp"
#include "transform/passes/min_value_for_constraint.hpp"
#include "transform/passes/specs.hpp"

namespace qm::transform {
namespace {

using namespace qm::transform::testing;

// Runs the pass with an empty cache and unwraps the stored MaxBias. std::get throws if the pass
// stores another alternative.
double max_bias(const Model& m) {
    auto value = must(MaxBiasAnalysis().run(m, {}));
    return std::get<MaxBias>(*value).val;
}

TEST(MaxBias, ObjectiveTermsOnlyAndNeverNaN) {
    Model m = Model::with_new_environment("m");
    VarRef x = must(m.add_variable("x", Vtype::Binary));
    VarRef y = must(m.add_variable("y", Vtype::Binary));
    VarRef z = must(m.add_variable("z", Vtype::Binary));
    // The objective is only the constant 9; the result 0 shows the constant is not a bias.
    must(m.set_objective(lin(m, {}, 9.0)));
    EXPECT_EQ(max_bias(m), 0.0);
    // The coefficient 100 in a constraint leaves the result at 5 below, so only objective terms
    // count.
    add_row(m, lin(m, {{x, 100}}), Comparator::Le, 1, "big");
    // Objective 3x - 5y + 2xy: the result is the largest magnitude, |-5| = 5, not the largest
    // signed value 3.
    must(m.set_objective(must(lin(m, {{x, 3}, {y, -5}}).add(product(x, y, 2)))));
    EXPECT_EQ(max_bias(m), 5.0);
    Expression cubic = product(x, y, -7);
    must(cubic.mul_assign_var(z));
    // A cubic term counts too: its |-7| = 7 becomes the maximum.
    must(m.add_objective(cubic));
    EXPECT_EQ(max_bias(m), 7.0);
    // With a NaN coefficient the answer is 2, the magnitude of y's term, so the NaN never becomes
    // the maximum.
    must(m.set_objective(lin(m, {{x, std::numeric_limits<double>::quiet_NaN()}, {y, 2}})));
    EXPECT_EQ(max_bias(m), 2.0);
}

TEST(MinValueForConstraint, SumsNegativeCoefficientsFromNegativeZero) {
    Model m = Model::with_new_environment("m");
    VarRef x = must(m.add_variable("x", Vtype::Integer));
    VarRef y = must(m.add_variable("y", Vtype::Real));
    VarRef z = must(m.add_variable("z", Vtype::Binary));
    // The sum of the negative coefficients: only -3 from y, so c1 gets -3.
    add_row(m, lin(m, {{x, 2}, {y, -3}, {z, 4}}), Comparator::Le, 1, "c1");
    // The row -2xy - x sums both negative coefficients: -2 + -1 = -3.
    add_row(m, must(product(x, y, -2).sub_var_owned(x)), Comparator::Ge, -5, "c0");
    // No negative coefficient: the sum starts from -0.0 and stays there, which signbit detects
    // below.
    add_row(m, lin(m, {{x, 1}}), Comparator::Eq, 1, "pos");
    auto value = must(MinValueForConstraintAnalysis().run(m, {}));
    const auto& vals = std::get<MinConstraintValues>(*value).vals;
    ASSERT_EQ(vals.size(), 3u);
    // A missing name yields 1.0, so the check fails instead of dereferencing null.
    EXPECT_EQ(vals.get("c1") ? *vals.get("c1") : 1.0, -3.0);
    EXPECT_EQ(vals.get("c0") ? *vals.get("c0") : 1.0, -3.0);
    ASSERT_TRUE(vals.get("pos"));
    EXPECT_EQ(*vals.get("pos"), 0.0);
    EXPECT_TRUE(std::signbit(*vals.get("pos")));
    // The pass name "min-value-for-constraint" has 24 characters.
    EXPECT_EQ(MinValueForConstraintAnalysis().name().size(), 24u);
}

TEST(Specs, YieldsTheModelsSpecsAndChecksThem) {
    Model m = Model::with_new_environment("m");
    VarRef x = must(m.add_variable("x", Vtype::Integer));
    VarRef y = must(m.add_variable("y", Vtype::Binary));
    // A quadratic row on an Integer and a Binary variable, so the model has degree-2 constraints
    // and a non-binary vtype.
    add_row(m, product(x, y, 1), Comparator::Le, 1, "q");
    const ModelSpecs actual = must(m.get_specs());
    // The specs pass stores exactly what get_specs reports.
    EXPECT_EQ(std::get<ModelSpecs>(*must(SpecsAnalysis().run(m, {}))), actual);

    struct Case {
        ModelSpecs required;
        bool passes;
    };
    ModelSpecs max_sense;
    max_sense.sense = Sense::Maximize;
    ModelSpecs bin_spin;
    const Vtype bs[] = {Vtype::Binary, Vtype::Spin};
    bin_spin.vtypes = vtype_bits(bs);
    ModelSpecs linear_rows;
    linear_rows.max_constraint_degree = 1;
    ModelSpecs exact = actual;
    // Default specs require nothing and pass. Requiring Maximize fails for this model. Binary/Spin
    // fails because x is Integer. A constraint degree of 1 fails because q is quadratic. The
    // model's own specs pass.
    const Case cases[] = {{ModelSpecs{}, true},
                          {max_sense, false},
                          {bin_spin, false},
                          {linear_rows, false},
                          {exact, true}};
    for (const Case& c : cases) {
        auto result = CheckModelSpecsAnalysis(c.required).run(m, {});
        EXPECT_EQ(result.has_value(), c.passes) << debug_text(c.required);
        if (result) {
            // On success, check-specs stores no analysis value.
            EXPECT_FALSE(result->has_value());
        } else {
            // On failure, the error is an AnalysisPass ModelError whose message names the pass.
            EXPECT_EQ(result.error().model_error()->kind(), ModelError::Kind::AnalysisPass);
            EXPECT_EQ(result.error().model_error()->message(),
                      "error in Analysis pass 'check-specs': model specs do not match the "
                      "requirements.");
        }
    }
}

TEST(AnalysisPasses, NamesAndDebugForms) {
    EXPECT_EQ(SpecsAnalysis().debug_text(), "SpecsAnalysis");
    EXPECT_EQ(MaxBiasAnalysis().name(), "max-bias");
    EXPECT_EQ(MinValueForConstraintAnalysis().debug_text(), "MinValueForConstraintAnalysis");
    ModelSpecs specs;
    specs.sense = Sense::Minimize;
    const Vtype vt[] = {Vtype::Integer, Vtype::Binary};
    specs.vtypes = vtype_bits(vt);
    specs.max_degree = 2;
    // The clone keeps the specs. Vtypes print as Binary | Integer, not in the order they were
    // given, and unset fields print as None.
    EXPECT_EQ(CheckModelSpecsAnalysis(specs).clone()->debug_text(),
              "CheckModelSpecsAnalysis { specs: Specs { sense: Some(Min), vtypes: "
              "Some(VtypeSet(Binary | Integer)), constraints: None, max_degree: Some(2), "
              "max_constraint_degree: None, max_num_variables: None } }");
    EXPECT_EQ(CheckModelSpecsAnalysis(specs).error("m").kind(), ModelError::Kind::AnalysisPass);
}

}  // namespace
}  // namespace qm::transform
