// Model evaluation: objective values, constraint and bound flags, feasibility, errors, and
// agreement with sample-by-sample expression evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/model/column_evaluator.hpp"
#include "core/model/model.hpp"
#include "test_helpers.hpp"

namespace qm {
namespace {

using testing::ok;

using Columns = std::vector<std::pair<std::string, std::vector<double>>>;

Solution make_solution(const Columns& cols, Sense sense = Sense::Minimize) {
    SolutionParts p;
    for (const auto& [n, v] : cols)
        p.samples.insert_or_assign(n, ColElement::from_stored(ColKind::Real, v));
    p.counts.assign(cols.empty() ? 0 : cols.front().second.size(), 1);
    p.sense = sense;
    return ok(Solution::from_parts(std::move(p)));
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class ModelEvaluateFixture : public ::testing::Test {
protected:
    Model model = Model::with_new_environment("m", Sense::Minimize);
    ArcEnv env = model.environment();
    VarRef x = ok(env.add_variable("x", Vtype::Binary));
    VarRef y = ok(env.add_variable("y", Vtype::Binary));

    // Builds a linear expression in the fixture's environment from (variable, coefficient) pairs
    // plus a constant offset.
    Expression lin(std::vector<std::pair<VarRef, double>> terms, double offset = 0.0) {
        return testing::linear_expr(env, terms, offset);
    }
    // Builds the constraint and adds it under `name`; `ok` is wrapped around both steps, so a
    // failure in either one fails the test at this point rather than leaving a model with the
    // constraint missing.
    void add(const std::string& name, Expression lhs, Comparator cmp, double rhs) {
        ok(model.constraints_mut().add_constraint(
            ok(Constraint::make(std::move(lhs), cmp, rhs, name))));
    }
};

// Objective x+y with x+y<=1: sample 0 is (0,1) giving 1, which holds; sample 1 is (1,1) giving 2,
// which breaks the constraint.
TEST_F(ModelEvaluateFixture, ObjectiveConstraintsAndFeasibility) {
    EXPECT_TRUE(model.set_objective(lin({{x, 1.0}, {y, 1.0}})));
    add("c", lin({{x, 1.0}, {y, 1.0}}), Comparator::Le, 1.0);
    // The input carries Maximize while the model minimizes, so the output's sense shows which one
    // evaluation keeps.
    Solution in = make_solution({{"x", {0, 1}}, {"y", {1, 1}}}, Sense::Maximize);
    ok(in.set_raw_energies(std::vector<double>{7.0, 8.0}));
    Solution out = ok(model.evaluate(in));

    EXPECT_EQ(out.obj_values(), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(out.constraints().at("c"), (FlagList{true, false}));
    EXPECT_EQ(out.feasible(), (FlagList{true, false}));
    // Every column of the sample names a model variable here, so exactly two bounds entries
    // appear, and both binary values sit inside each range.
    EXPECT_EQ(out.variable_bounds().size(), 2u);
    EXPECT_EQ(out.variable_bounds().at("x"), (FlagList{true, true}));
    EXPECT_EQ(out.variable_bounds().at("y"), (FlagList{true, true}));
    // Carried over: columns in order, counts, raw energies, the input's sense (not the model's).
    EXPECT_EQ(out.variable_names(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(out.counts(), in.counts());
    EXPECT_EQ(out.raw_energies(), in.raw_energies());
    EXPECT_EQ(out.sense(), Sense::Maximize);
    // Results already in the input are replaced, not reused.
    Solution again = ok(model.evaluate(out));
    // Evaluating an already evaluated solution yields the same objective values, so stored results
    // do not change the outcome.
    EXPECT_EQ(again.obj_values(), out.obj_values());
}

// The objective needs x and y; a sample holding only x must fail with the missing variable named.
TEST_F(ModelEvaluateFixture, ColumnErrors) {
    EXPECT_TRUE(model.set_objective(lin({{x, 1.0}, {y, 1.0}})));
    Result<Solution> missing = model.evaluate(make_solution({{"x", {0}}}));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(),
              "error in evaluation: variable 'y' is not contained in sample");
    // Checked even without samples.
    EXPECT_FALSE(model.evaluate(make_solution({{"x", {}}})).has_value());

    // z is added after the objective was set and appears in no expression, yet its column still
    // gets a bounds flag; -1.0 falls outside z's default bounds, which alone makes the sample
    // infeasible.
    VarRef z = ok(env.add_variable("z", Vtype::Real));
    Solution extra = ok(model.evaluate(make_solution({{"x", {0}}, {"y", {0}}, {"z", {-1.0}}})));
    EXPECT_EQ(extra.variable_bounds().at("z"), (FlagList{false}));
    EXPECT_EQ(extra.feasible(), (FlagList{false}));
    (void)z;

    // The column w is unknown to the environment; it sits between x and y, and the error names it
    // even though every model variable has a column.
    Result<Solution> unknown = model.evaluate(make_solution({{"x", {0}}, {"w", {0}}, {"y", {0}}}));
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().message(), "variable does not exist: w");
}

// Equality and bounds are compared exactly, with no tolerance: any value other than 0.3 itself
// fails "eq", and NaN fails every comparison.
TEST_F(ModelEvaluateFixture, ExactComparisons) {
    VarRef r = ok(env.add_variable("r", Vtype::Real, LazyBounds{Bound(-1.0), Bound(1.0)}));
    VarRef u =
        ok(env.add_variable("u", Vtype::Real, LazyBounds{Bound::unbounded(), Bound::unbounded()}));
    add("eq", lin({{r, 1.0}}), Comparator::Eq, 0.3);
    add("ge", lin({{u, 1.0}}), Comparator::Ge, 0.0);
    // The next representable double above 0.3, one unit in the last place away, which still breaks
    // the equality.
    const double just_above = std::nextafter(0.3, 1.0);
    const double nan = std::nan("");
    Solution out = ok(model.evaluate(make_solution(
        {{"r", {0.3, just_above, 1.0, -1.0, 1.0000001, nan}}, {"u", {0, 0, 0, 0, nan, nan}}})));
    // Only sample 0 equals 0.3 exactly; the neighbouring double, the bound values and NaN all
    // fail.
    EXPECT_EQ(out.constraints().at("eq"), (FlagList{true, false, false, false, false, false}));
    // 0 >= 0 holds in the first four samples; NaN >= 0 is false in the last two.
    EXPECT_EQ(out.constraints().at("ge"), (FlagList{true, true, true, true, false, false}));
    // Bounds are inclusive; NaN is within only two unbounded sides.
    EXPECT_EQ(out.variable_bounds().at("r"), (FlagList{true, true, true, true, false, false}));
    EXPECT_EQ(out.variable_bounds().at("u"), (FlagList{true, true, true, true, true, true}));
    // Feasibility is the conjunction of both constraints and all bounds flags; only sample 0
    // passes all of them.
    EXPECT_EQ(out.feasible(), (FlagList{true, false, false, false, false, false}));
}

// Objective 3x + 1: x=1 gives 4 and x=0 gives 1; with no constraints and in-range values, every
// sample is feasible.
TEST_F(ModelEvaluateFixture, NoConstraintsAndNoSamples) {
    EXPECT_TRUE(model.set_objective(lin({{x, 3.0}}, 1.0)));
    Solution out = ok(model.evaluate(make_solution({{"x", {1, 0}}})));
    EXPECT_TRUE(out.constraints().empty());
    EXPECT_EQ(out.obj_values(), (std::vector<double>{4.0, 1.0}));
    EXPECT_EQ(out.feasible(), (FlagList{true, true}));

    // The constraint is added only after the first check so it cannot affect the counts above.
    add("c", lin({{x, 1.0}}), Comparator::Le, 0.0);
    // No samples: nothing is evaluated, so an unknown column does not fail; every list is empty.
    Solution empty = ok(model.evaluate(make_solution({{"x", {}}, {"nothere", {}}})));
    EXPECT_EQ(empty.obj_values(), std::vector<double>{});
    EXPECT_EQ(empty.feasible(), FlagList{});
    EXPECT_EQ(empty.constraints().at("c"), FlagList{});
    EXPECT_EQ(empty.variable_bounds().at("nothere"), FlagList{});
}

// ~x reads the x column as 1 - x: with x=1 the objective 2·~x + y is 0, with x=0 it is 2.
TEST_F(ModelEvaluateFixture, InvertedBinaryReadsItsSource) {
    VarRef nx = ok(x.invert());
    EXPECT_TRUE(model.set_objective(lin({{nx, 2.0}, {y, 1.0}})));
    // x is no model variable (only ~x is used), so a missing x column is found by evaluation and
    // reported as the lookup error of the source's name.
    Result<Solution> err = model.evaluate(make_solution({{"y", {0}}}));
    ASSERT_FALSE(err.has_value());
    EXPECT_EQ(err.error().kind(), ModelError::Kind::VariableNotExisting);
    EXPECT_EQ(err.error().detail(), "x");
    // A column named like the partner is not read for it.
    Solution out = ok(model.evaluate(make_solution({{"x", {1, 0}}, {"y", {0, 0}}})));
    EXPECT_EQ(out.obj_values(), (std::vector<double>{0.0, 2.0}));
}

// Calls evaluate_on_samples directly on expressions whose terms are added by raw index, so
// coefficient-0.0 entries are stored rather than dropped by a builder.
TEST_F(ModelEvaluateFixture, StoredZeroTermsReadNoColumn) {
    // Entries of coefficient 0.0 are no terms: their variables need no column, while a term's
    // variable without one still fails, whatever entries come before it.
    VarRef a = ok(env.add_variable("a", Vtype::Binary));
    VarRef b = ok(env.add_variable("b", Vtype::Binary));
    struct Case {
        std::vector<std::pair<uint32_t, double>> linear;
        std::vector<std::tuple<uint32_t, uint32_t, double>> quadratic;
        // When set, the error message must end in this name; cases four and five show a linear
        // term's variable being reported before a quadratic one's, and the first index of a pair
        // being reported.
        const char* missing;  // the variable the error names, or null
    };
    const Case cases[] = {
        {{{a.index, 0.0}, {x.index, 1.0}}, {}, nullptr},
        {{{x.index, 1.0}}, {{x.index, a.index, 0.0}}, nullptr},
        {{{a.index, 0.0}}, {{x.index, b.index, 1.0}, {a.index, y.index, 0.0}}, "b"},
        {{{b.index, 2.0}}, {{x.index, a.index, 1.0}}, "b"},
        {{{x.index, 1.0}}, {{a.index, b.index, 1.0}}, "a"},
    };
    const Solution solution = make_solution({{"x", {1, 0}}, {"y", {1, 1}}});
    for (const Case& c : cases) {
        // An empty expression in the fixture's environment; terms are then added by index,
        // bypassing VarRef checks.
        Expression e(env);
        for (const auto& [i, v] : c.linear) e.linear_mut().add_term(i, v);
        for (const auto& [i, j, v] : c.quadratic) e.quadratic_mut().add_term(i, j, v);
        // The solution has columns for x and y only, so a and b never have data; in passing cases
        // only x contributes, with coefficient 1, giving {1, 0}.
        const Result<std::vector<double>> got = evaluate_on_samples(e, solution);
        if (c.missing == nullptr) {
            ASSERT_TRUE(got.has_value()) << got.error().message();
            EXPECT_EQ(*got, (std::vector<double>{1.0, 0.0}));
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().message(),
                      std::string("error in evaluation: variable does not exist: ") + c.missing);
        }
    }
}

// The column w exists, but the variable was removed from the environment after the objective was
// set, so evaluation fails on the lookup, not on the data.
TEST_F(ModelEvaluateFixture, RemovedVariableFails) {
    VarRef w = ok(env.add_variable("w", Vtype::Binary));
    EXPECT_TRUE(model.set_objective(lin({{w, 1.0}})));
    ok(env.remove_variable(w));
    Result<Solution> err = model.evaluate(make_solution({{"w", {1}}}));
    ASSERT_FALSE(err.has_value());
    EXPECT_EQ(err.error().kind(), ModelError::Kind::VariableNotExisting);
}

// A random draw from the model already carries objective values and constraint flags; each one is
// checked against x + 2y and x <= 0 recomputed from the drawn cells.
TEST_F(ModelEvaluateFixture, MergeAndRandomDrawsEvaluate) {
    EXPECT_TRUE(model.set_objective(lin({{x, 1.0}, {y, 2.0}})));
    add("c", lin({{x, 1.0}}), Comparator::Le, 0.0);
    Solution drawn = ok(Solution::from_random(16, 5, model.random_source()));
    ASSERT_TRUE(drawn.obj_values().has_value());
    ASSERT_GT(drawn.num_samples(), 0u);
    for (std::size_t i = 0; i < drawn.num_samples(); ++i) {
        const double xv = drawn.cell_by_name("x", i), yv = drawn.cell_by_name("y", i);
        EXPECT_EQ((*drawn.obj_values())[i], xv + 2.0 * yv);
        EXPECT_EQ(drawn.constraints().at("c")[i], xv <= 0.0);
    }

    // Passing the model's evaluator makes from_many evaluate the combined samples: (1,0) gives
    // objective 1 and breaks x <= 0, while (0,1) gives 2 and holds.
    const SolutionEvaluator evaluate = model.evaluator();
    std::vector<Solution> parts = {make_solution({{"x", {1}}, {"y", {0}}}),
                                   make_solution({{"x", {0}}, {"y", {1}}})};
    Solution merged = ok(Solution::from_many(parts, &evaluate));
    EXPECT_EQ(merged.obj_values(), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(merged.feasible(), (FlagList{false, true}));
}

// Many samples over linear, quadratic, higher-order, inverted and offset terms: every objective
// value and constraint flag matches sample-by-sample evaluation bit for bit.
TEST_F(ModelEvaluateFixture, AgreesWithSampleEvaluation) {
    // Objective 0.1a - 0.7b + 0.3~x + 1.1s + 0.25 + 1.3ab - 0.37a³b + s~x, covering degrees zero
    // to four and an inverted variable.
    VarRef nx = ok(x.invert());
    VarRef a =
        ok(env.add_variable("a", Vtype::Real, LazyBounds{Bound::unbounded(), Bound::unbounded()}));
    VarRef b = ok(env.add_variable("b", Vtype::Integer, LazyBounds{Bound(-5.0), Bound(5.0)}));
    VarRef s = ok(env.add_variable("s", Vtype::Spin));
    Expression obj = lin({{a, 0.1}, {b, -0.7}, {nx, 0.3}, {s, 1.1}}, 0.25);
    Expression ab = ok(ok(Expression::from_var(a)).mul_var(b));
    ab.mul_assign_scalar(1.3);
    ok(obj.add_assign(ab));
    Expression cube = ok(ok(Expression::from_var(a)).pow(3));
    ok(cube.mul_assign_var(b));
    cube.mul_assign_scalar(-0.37);
    ok(obj.add_assign(cube));
    Expression sx = ok(ok(Expression::from_var(s)).mul_var(nx));
    ok(obj.add_assign(sx));
    EXPECT_TRUE(model.set_objective(obj));
    add("c1", obj.clone(), Comparator::Le, 0.5);
    add("c2", ok(lin({{a, 1.0}}).mul_var(y)), Comparator::Ge, -0.1);

    // A fixed seed keeps the 200 samples the same on every run, so a mismatch can be reproduced.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> real(-3.0, 3.0);
    const std::size_t n = 200;
    Columns cols = {{"x", {}}, {"y", {}}, {"a", {}}, {"b", {}}, {"s", {}}};
    for (std::size_t i = 0; i < n; ++i) {
        // x and y are 0 or 1; a is uniform in [-3, 3); b is trunc(2·a') in [-5, 5], since trunc of
        // -5.99 is -5, which keeps b inside its bounds; s is ±1.
        cols[0].second.push_back(double(rng() % 2));
        cols[1].second.push_back(double(rng() % 2));
        cols[2].second.push_back(real(rng));
        cols[3].second.push_back(std::trunc(real(rng) * 2));
        cols[4].second.push_back(rng() % 2 ? 1.0 : -1.0);
    }
    Solution in = make_solution(cols);
    Solution out = ok(model.evaluate(in));
    for (std::size_t i = 0; i < n; ++i) {
        // The reference value comes from evaluating the model's own expressions one sample at a
        // time, reading cells by name.
        SampleView view(in, i);
        SampleLookup lookup = [&](std::string_view name) { return view.value_by_name(name); };
        const double expected = ok(model.objective().evaluate_sample(lookup));
        // Bitwise equality means column evaluation must add and multiply in the same order as
        // sample evaluation; even a last-bit rounding difference fails.
        EXPECT_TRUE(same_bits((*out.obj_values())[i], expected)) << i;
        bool all = true;
        for (const auto& [key, c] : model.constraints()) {
            const bool holds = c.holds(ok(c.lhs().evaluate_sample(lookup)));
            EXPECT_EQ(out.constraints().at(key)[i], holds) << key << " " << i;
            all = all && holds;
        }
        // Feasibility must equal the conjunction of every constraint result and every variable's
        // bounds flag for the sample.
        for (const auto& [name, flags] : out.variable_bounds()) all = all && flags[i];
        EXPECT_EQ((*out.feasible())[i], all) << i;
    }
}

}  // namespace
}  // namespace qm
