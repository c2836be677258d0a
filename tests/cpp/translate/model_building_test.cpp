// The fast way of building a model: lookups under one guard, terms by index, products by the
// core's rules. Judged against the same model built with expression arithmetic.
#include "translate/model_building.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../core/test_helpers.hpp"
#include "core/model/model.hpp"
#include "support/internal_failure.hpp"

namespace qm::translate {
namespace {

using testing::ok;

// Fixture holding a maximizing model with one variable of each type, plus an inverted binary, so
// that products can be tried over every pairing of kinds.
class ModelBuilding : public ::testing::Test {
protected:
    Model model = Model::with_new_environment("built", Sense::Maximize);
    ArcEnv env = model.environment();
    VarRef b = ok(env.add_variable("b", Vtype::Binary));
    VarRef s = ok(env.add_variable("s", Vtype::Spin));
    VarRef i = ok(env.add_variable("i", Vtype::Integer));
    VarRef r = ok(env.add_variable("r", Vtype::Real));
    // nb comes from inverting b and serves as a fifth kind for the products to cover.
    VarRef nb = ok(b.invert());

    // c * x * y by expression arithmetic, added to `e`.
    static void arithmetic_product(Expression& e, const VarRef& x, const VarRef& y, double c) {
        // Reference order: scale by c, multiply by y, then add into e. The builder's single
        // add_product call is judged against this.
        Expression term = ok(Expression::from_var(x));
        term.mul_assign_scalar(c);
        ok(term.mul_assign_var(y));
        ok(e.add_assign(term));
    }
};

// Every ordered pair of the five variables, a variable with itself included, times each
// coefficient (0.0 too): 5 × 5 × 3 = 75 cases, each of which must match the arithmetic.
TEST_F(ModelBuilding, ProductsFollowTheArithmeticRules) {
    const std::vector<VarRef> vars{b, s, i, r, nb};
    for (const VarRef& x : vars) {
        for (const VarRef& y : vars) {
            for (double c : {2.5, -1.0, 0.0}) {
                SCOPED_TRACE(ok(x.name()) + " * " + ok(y.name()) + " * " + std::to_string(c));
                const VariableLookup lookup(env);
                // Both sides start at offset 1.0, so the comparison also shows that a product
                // leaves the offset as it was.
                ExpressionBuilder built(env, 1.0);
                ok(built.add_product(lookup, x.index, y.index, c));
                Expression expected(env, 1.0);
                arithmetic_product(expected, x, y, c);
                EXPECT_TRUE(Expression::is_equal(built.expression(), expected))
                    << ok(built.expression().debug_text()) << "\n"
                    << ok(expected.debug_text());
            }
        }
    }
}

TEST_F(ModelBuilding, LinearTermsMergeAndSkipZeros) {
    const VariableLookup lookup(env);
    ExpressionBuilder built(env);
    // Out of index order, repeated, cancelling and zero terms.
    built.add_linear(ok(lookup.index("r")), 2.0);
    built.add_linear(ok(lookup.index("b")), 1.0);
    built.add_linear(ok(lookup.index("r")), -2.0);
    built.add_linear(ok(lookup.index("i")), 0.0);
    built.add_linear(ok(lookup.index("i")), -0.0);
    built.add_constant(-3.0);
    Expression expected(env);
    for (auto [v, c] : std::vector<std::pair<VarRef, double>>{
             {r, 2.0}, {b, 1.0}, {r, -2.0}, {i, 0.0}, {i, -0.0}}) {
        Expression term = ok(Expression::from_var(v));
        term.mul_assign_scalar(c);
        ok(expected.add_assign(term));
    }
    expected.add_constant(-3.0);
    EXPECT_TRUE(Expression::is_equal(built.expression(), expected));
    // The cancelled entry stays with 0.0, the zero additions make none.
    EXPECT_EQ(built.expression().linear().size(), 2u);

    // An infinite coefficient gives the term only: the offset stays a number.
    built.add_linear(b.index, std::numeric_limits<double>::infinity());
    EXPECT_EQ(built.expression().offset(), -3.0);
}

// r is removed before the lookup is built, so both a name that never existed and the index of a
// removed variable can be checked for failure.
TEST_F(ModelBuilding, LookupErrorsNameTheMissingPiece) {
    ok(env.remove_variable(r));
    const VariableLookup lookup(env);
    EXPECT_EQ(ok(lookup.index("i")), i.index);
    const auto missing = lookup.index("nope");
    ASSERT_FALSE(missing);
    // A missing name fails with the very message the environment itself gives for that name.
    EXPECT_EQ(missing.error().message(), env.get_variable("nope").error().message());
    const auto removed = lookup.info(r.index);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().kind(), ModelError::Kind::VariableNotExisting);
    EXPECT_EQ(removed.error().detail(), std::to_string(r.index));
    ExpressionBuilder built(env);
    // A product that touches a removed variable fails and leaves the builder's expression as empty
    // as it started.
    EXPECT_FALSE(built.add_product(lookup, b.index, r.index, 1.0));
    EXPECT_TRUE(Expression::is_equal(built.expression(), Expression(env)));
}

// While a VariableLookup is alive, adding a variable throws InternalFailure, so a lookup must end
// before the environment grows.
TEST_F(ModelBuilding, NoVariableIsAddedWhileALookupLives) {
    const VariableLookup lookup(env);
    EXPECT_THROW((void)env.add_variable("late", Vtype::Real), InternalFailure);
}

TEST_F(ModelBuilding, ModelEqualsTheArithmeticOne) {
    // The clone is taken before anything is built, so both models start from the same variables
    // and sense.
    Model expected = model.clone();
    {
        const VariableLookup lookup(env);
        ExpressionBuilder objective(env);
        objective.add_linear(ok(lookup.index("i")), 3.0);
        ok(objective.add_product(lookup, ok(lookup.index("i")), ok(lookup.index("r")), 0.5));
        // take() is called on an rvalue, moving the built expression out; the builder is not used
        // after that.
        ok(model.set_objective(std::move(objective).take()));
        ExpressionBuilder lhs(env);
        lhs.add_linear(ok(lookup.index("b")), 1.0);
        ok(model.add_constraint(
            ok(Constraint::make(std::move(lhs).take(), Comparator::Le, 1.0, std::string("c1")))));
    }
    Expression objective = ok(Expression::from_var(i));
    objective.mul_assign_scalar(3.0);
    arithmetic_product(objective, i, r, 0.5);
    ok(expected.set_objective(objective));
    ok(expected.add_constraint(
        ok(Constraint::make(ok(Expression::from_var(b)), Comparator::Le, 1.0, std::string("c1")))));
    EXPECT_TRUE(Model::equal_contents(model, expected));
    // The fixture's Maximize sense is checked to still hold after building.
    EXPECT_EQ(model.sense(), Sense::Maximize);
}

}  // namespace
}  // namespace qm::translate
