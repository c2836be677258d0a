// The equality-constraints-to-quadratic-penalty pass.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "model_helpers.hpp"
#include "transform/passes/equality_to_penalty.hpp"
#include "transform/passes/max_bias.hpp"

namespace qm::transform {
namespace {

using namespace qm::transform::testing;

// Builds a cache whose only entry is a MaxBias under the analysis's own key, which is the entry
// the pass reads to derive its penalty factor.
AnalysisCache with_bias(double b) {
    AnalysisCache cache;
    cache.insert(std::string(MaxBiasAnalysis::kName), MaxBias{b});
    return cache;
}

// Renders a result for string comparison: "no error" on success, the model error's message when
// the failure carries one, and a fixed placeholder when it does not.
std::string message(const PassResult<TransformationOutcome>& r) {
    if (r) return "no error";
    return r.error().model_error() ? r.error().model_error()->message() : "host exception";
}

// factor * (lhs - rhs)^2 by the core's own arithmetic.
Expression penalty(Expression lhs, double rhs, double factor) {
    // Folding rhs into the offset before squaring expands the whole difference, e.g. lhs x + y
    // with rhs 1 becomes (x + y - 1)^2 and only then gets scaled.
    lhs.sub_constant(rhs);
    must(lhs.pow_assign(2));
    // Scaling after the square multiplies each term of the expansion, the constant included.
    lhs.mul_assign_scalar(factor);
    return lhs;
}

TEST(EqualityPenalty, NeedsMaxBiasFirst) {
    const std::string text =
        "internal QuarnModel error: 'expected cache entry 'max-bias' missing, requires "
        "'MaxBiasAnalysis' to be executed first.'";
    // A NameList stored under the max-bias key is the right key with the wrong value type, and the
    // pass rejects it with the same text as an empty cache.
    AnalysisCache foreign;
    foreign.insert(std::string(MaxBiasAnalysis::kName), NameList{"max-bias"});
    for (const AnalysisCache& cache : {AnalysisCache(), foreign}) {
        // Checked before the rows, so an unconstrained model fails alike.
        Model m = Model::with_new_environment("m");
        EXPECT_EQ(message(EqualityConstraintsToQuadraticPenalty(1.0).run(m, cache)), text);
    }
}

// With no constraint rows the pass reports DidNothing, returns no analysis and leaves the model's
// contents equal to the input's, whatever the bias and scaling.
TEST(EqualityPenalty, NoRowsIsNothing) {
    Model m = Model::with_new_environment("m");
    VarRef x = must(m.add_variable("x", Vtype::Binary));
    must(m.set_objective(lin(m, {{x, 3}}, 1)));
    TransformationOutcome out =
        must(EqualityConstraintsToQuadraticPenalty(2.0).run(m, with_bias(3)));
    EXPECT_EQ(out.action, ActionType::DidNothing);
    EXPECT_FALSE(out.analysis.has_value());
    EXPECT_TRUE(out.model.equal_contents(m));
}

// The factor is (bias, or 1.0 for a zero bias) times the scaling, whatever its sign; the rows
// leave the collection and their penalties join the objective.
TEST(EqualityPenalty, AddsScaledSquaresAndEmptiesTheCollection) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double bias;
        double scaling;
        double factor;
    };
    // Worked factors: 4 * 0.5 = 2; a zero bias is replaced by 1.0, so 1.0 * 3 = 3; -0.0 compares
    // equal to zero and is replaced too, giving 1.0 * -2 = -2; a zero scaling gives 0; a NaN in
    // either input gives NaN.
    const Case cases[] = {{4.0, 0.5, 2.0}, {0.0, 3.0, 3.0}, {-0.0, -2.0, -2.0},
                          {2.0, 0.0, 0.0}, {nan, 1.0, nan}, {5.0, nan, nan}};
    for (const Case& c : cases) {
        // Both values are traced so a failing case can be told apart from the others.
        SCOPED_TRACE(c.bias);
        SCOPED_TRACE(c.scaling);
        Model m = Model::with_new_environment("m", Sense::Maximize);
        VarRef x = must(m.add_variable("x", Vtype::Binary));
        VarRef y = must(m.add_variable("y", Vtype::Binary));
        // k keeps its integer type here; the penalty of row "two" is expected over k itself, not
        // over any binary expansion.
        VarRef k = must(m.add_variable("k", Vtype::Integer, LazyBounds{Bound(0.0), Bound(3.0)}));
        must(m.set_objective(lin(m, {{x, 1}, {y, -4}}, 7)));
        add_row(m, lin(m, {{x, 1}, {y, 1}}), Comparator::Eq, 1, "one");
        add_row(m, lin(m, {{x, 2}, {k, -1}}), Comparator::Eq, -3, "two");

        // Expected objective: the original plus each row's penalty, added in collection order.
        Expression expected = m.objective();
        must(expected.add_assign(penalty(lin(m, {{x, 1}, {y, 1}}), 1, c.factor)));
        must(expected.add_assign(penalty(lin(m, {{x, 2}, {k, -1}}), -3, c.factor)));

        TransformationOutcome out = must(
            EqualityConstraintsToQuadraticPenalty(c.scaling).run(m.clone(), with_bias(c.bias)));
        EXPECT_EQ(out.action, ActionType::DidTransform);
        EXPECT_FALSE(out.analysis.has_value());
        EXPECT_TRUE(out.model.constraints().empty());
        // Under Maximize the penalty is still added with a positive factor, and the sense and name
        // come through unchanged.
        EXPECT_EQ(out.model.sense(), Sense::Maximize);
        EXPECT_EQ(out.model.name(), "m");
        EXPECT_EQ(must(out.model.objective().debug_text()), must(expected.debug_text()));
    }
}

// A zero factor (2 * 0) still removes the rows, and the objective stays is_equal to its original
// form.
TEST(EqualityPenalty, ZeroScalingDropsTheRowsAndKeepsTheObjective) {
    Model m = Model::with_new_environment("m");
    VarRef x = must(m.add_variable("x", Vtype::Binary));
    must(m.set_objective(lin(m, {{x, 2}}, 1)));
    add_row(m, lin(m, {{x, 1}}), Comparator::Eq, 1, "a");
    TransformationOutcome out =
        must(EqualityConstraintsToQuadraticPenalty(0.0).run(m, with_bias(2)));
    EXPECT_TRUE(out.model.constraints().empty());
    EXPECT_TRUE(out.model.objective().is_equal(lin(m, {{x, 2}}, 1)));
}

// A substitution can leave a constant on the left side; it takes part in the difference.
TEST(EqualityPenalty, LeftOffsetJoinsTheDifference) {
    Model m = Model::with_new_environment("m");
    VarRef x = must(m.add_variable("x", Vtype::Binary));
    // y ranges over 1..2, so substituting b + 1 maps b's 0 and 1 onto that range and leaves the
    // constant 1 in the row's left side.
    VarRef y = must(m.add_variable("y", Vtype::Integer, LazyBounds{Bound(1.0), Bound(2.0)}));
    VarRef b = must(m.add_variable("b", Vtype::Binary));
    add_row(m, lin(m, {{x, 1}, {y, 1}}), Comparator::Eq, 2, "c");
    must(m.substitute(y, lin(m, {{b, 1}}, 1)));
    ASSERT_EQ(m.constraints().entry_at(0).second.lhs().offset(), 1.0);

    // A zero bias gives the factor 1.0 * 1.0 = 1, so the squared difference is added unscaled.
    TransformationOutcome out =
        must(EqualityConstraintsToQuadraticPenalty(1.0).run(m, with_bias(0)));
    // (x + b + 1 - 2)^2 over binaries: x + b + 2xb - 2x - 2b + 1.
    Expression expected = product(x, b, 2);
    // The model has no objective set, so the expected objective is the penalty alone.
    must(expected.add_assign(lin(m, {{x, -1}, {b, -1}}, 1)));
    EXPECT_TRUE(out.model.objective().is_equal(expected));
}

// One non-equality row fails the whole pass with an internal error, even after two valid equality
// rows.
TEST(EqualityPenalty, RefusesInequalitiesAfterEqualities) {
    Model m = Model::with_new_environment("m");
    VarRef x = must(m.add_variable("x", Vtype::Binary));
    add_row(m, lin(m, {{x, 1}}), Comparator::Eq, 1, "a");
    add_row(m, lin(m, {{x, 1}}), Comparator::Eq, 0, "b");
    add_row(m, lin(m, {{x, 1}}), Comparator::Le, 1, "c");
    EXPECT_EQ(message(EqualityConstraintsToQuadraticPenalty(1.0).run(m, with_bias(1))),
              "internal QuarnModel error: 'cannot move inequality constraints to objective. "
              "Transform inequality constraints to equality constraints using the "
              "'GeToLeConstraintsPass' and the 'LeToEqConstraintsPass' first.'");
}

// A row whose penalty would be inf or NaN is refused with the pass's error naming it, whichever
// part holds the value. Rows are checked in collection order, each for its comparator first.
TEST(EqualityPenalty, RefusesRowsWithValuesThatAreNotFinite) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Vars {
        VarRef x, y, z;
    };
    struct Case {
        // The left side is built per model, because its variables must belong to that model's
        // fresh environment.
        std::function<Expression(const Model&, const Vars&)> lhs;
        double rhs;
        const char* text;
    };
    // Shared left side x + y for the cases where only the right-hand side is not finite.
    const auto sum = [](const Model& m, const Vars& v) { return lin(m, {{v.x, 1}, {v.y, 1}}); };
    const Case cases[] = {
        {sum, inf, "its right-hand side inf is not finite."},
        {sum, -inf, "its right-hand side -inf is not finite."},
        {sum, nan, "its right-hand side NaN is not finite."},
        {[&](const Model& m, const Vars& v) { return lin(m, {{v.x, 1}, {v.y, -inf}}); }, 1,
         "its coefficient -inf is not finite."},
        {[&](const Model& m, const Vars& v) {
             // A quadratic term with a NaN coefficient, so the check reaches past the linear part.
             Expression e = product(v.x, v.y, nan);
             must(e.add_assign(lin(m, {{v.x, 1}})));
             return e;
         },
         1, "its coefficient NaN is not finite."},
        {[&](const Model& m, const Vars& v) {
             // A cubic term added directly through the higher-order part, so the check covers
             // coefficients above degree two as well.
             Expression e(m.environment(), 0.0);
             const uint32_t indices[] = {v.x.index, v.y.index, v.z.index};
             e.higher_order_mut().add_term(indices, inf);
             return e;
         },
         1, "its coefficient inf is not finite."},
        // A coefficient comes before the right-hand side.
        {[&](const Model& m, const Vars& v) { return lin(m, {{v.x, inf}}, nan); }, nan,
         "its coefficient inf is not finite."},
        {[&](const Model& m, const Vars& v) { return lin(m, {{v.x, 1}}, inf); }, 1,
         "its offset inf is not finite."},
        {[&](const Model& m, const Vars& v) { return lin(m, {{v.x, 1}}, nan); }, 1,
         "its offset NaN is not finite."},
    };
    // Each refusal starts with this prefix naming the pass and the offending row; the case's own
    // text completes it.
    const std::string refusal =
        "error in Transformation pass 'equality-constraints-to-quadratic-penalty': cannot turn "
        "constraint 'row' into a penalty: ";
    const std::string inequality =
        "internal QuarnModel error: 'cannot move inequality constraints to objective. Transform "
        "inequality constraints to equality constraints using the 'GeToLeConstraintsPass' and the "
        "'LeToEqConstraintsPass' first.'";
    // Each bad row is tried with an inequality placed both before and after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        for (const bool inequality_first : {false, true}) {
            Model m = Model::with_new_environment("m");
            const Vars v{must(m.add_variable("x", Vtype::Binary)),
                         must(m.add_variable("y", Vtype::Binary)),
                         must(m.add_variable("z", Vtype::Binary))};
            // A valid equality row comes first, so the bad row is not the first one checked.
            add_row(m, lin(m, {{v.x, 1}}), Comparator::Eq, 1, "fine");
            if (inequality_first) add_row(m, lin(m, {{v.x, 1}}), Comparator::Le, 1, "le");
            must(m.add_constraint(
                Constraint::from_parts(c.lhs(m, v), Comparator::Eq, c.rhs, "row", false), "row"));
            if (!inequality_first) add_row(m, lin(m, {{v.x, 1}}), Comparator::Le, 1, "le");
            auto out = EqualityConstraintsToQuadraticPenalty(1.0).run(m, with_bias(1));
            ASSERT_FALSE(out.has_value());
            const ModelError* e = out.error().model_error();
            ASSERT_NE(e, nullptr);
            // When "le" precedes "row", the comparator check fires first and the error is
            // internal; when it follows, the non-finite row is refused first with a
            // transformation-pass error.
            EXPECT_EQ(e->kind(), inequality_first ? ModelError::Kind::Internal
                                                  : ModelError::Kind::TransformationPass);
            EXPECT_EQ(e->message(), inequality_first ? inequality : refusal + c.text);
        }
    }
}

// The pass requires "max-bias", invalidates "specs", prints its scaling with a decimal point (2.0,
// not 2), and keeps its scaling through clone.
TEST(EqualityPenalty, NamesListsDebugFormAndBackwards) {
    EqualityConstraintsToQuadraticPenalty pass(0.5);
    EXPECT_EQ(pass.name(), "equality-constraints-to-quadratic-penalty");
    EXPECT_EQ(pass.requirements(), std::vector<std::string>{"max-bias"});
    EXPECT_EQ(pass.invalidates(), std::vector<std::string>{"specs"});
    EXPECT_EQ(pass.debug_text(), "EqualityConstraintsToQuadraticPenalty { penalty_scaling: 0.5 }");
    EXPECT_EQ(EqualityConstraintsToQuadraticPenalty(2.0).clone()->debug_text(),
              "EqualityConstraintsToQuadraticPenalty { penalty_scaling: 2.0 }");
    EXPECT_EQ(pass.error("m").kind(), ModelError::Kind::TransformationPass);

    // A one-sample solution with one binary column; backwards with an empty IR returns a solution
    // equal to it.
    Solution s;
    must(s.set_counts({1, 1}));
    const double col[] = {1, 1};
    must(s.add_binary_column("x", col));
    EXPECT_TRUE(Solution::eq(must(pass.backwards(s, {})), s));
}

}  // namespace
}  // namespace qm::transform
