// The le-to-eq-constraints pass.
#include "transform/passes/le_to_eq.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include "model_helpers.hpp"
#include "transform/passes/min_value_for_constraint.hpp"

namespace qm::transform {
namespace {

using namespace qm::transform::testing;

// Runs the analysis the pass requires and stores it under that analysis's name. The tests call it
// on the model before it is moved, or on a copy, and give the pass a clone.
AnalysisCache min_values_of(const Model& m) {
    AnalysisCache cache;
    auto value = must(MinValueForConstraintAnalysis().run(m, cache));
    cache.insert(std::string(MinValueForConstraintAnalysis::kName), std::move(*value));
    return cache;
}

Bounds bounds_of(const Model& m, std::string_view name) {
    return must(must(m.get_variable(name)).bounds());
}

VarRef integer(Model& m, std::string_view name, double lower, double upper) {
    return must(m.add_variable(name, Vtype::Integer, LazyBounds{Bound(lower), Bound(upper)}));
}

// Each Le row becomes lhs - slack = 0, with an Integer slack whose bounds run from the row's
// cached minimum up to its right-hand side.
TEST(LeToEq, TurnsLessEqualRowsAndKeepsTheOthers) {
    Model m = Model::with_new_environment("m");
    VarRef x = must(m.add_variable("x", Vtype::Binary));
    VarRef y = must(m.add_variable("y", Vtype::Binary));
    add_row(m, lin(m, {{x, 1}, {y, 1}}), Comparator::Le, 1, "c1");
    add_row(m, lin(m, {{x, 1}}), Comparator::Eq, 1, "eq");
    add_row(m, lin(m, {{x, 1}, {y, -1}}), Comparator::Le, 0, "c2");
    add_row(m, lin(m, {{y, 2}}), Comparator::Ge, 1, "ge");
    const Model before = m.clone();

    TransformationOutcome out =
        must(LeToEqConstraintsPass().run(std::move(m), min_values_of(before)));
    EXPECT_EQ(out.action, ActionType::DidTransform);
    ASSERT_TRUE(out.analysis.has_value());
    // The analysis lists only the new slack names, in row order, which backwards later removes.
    EXPECT_EQ(std::get<NameList>(*out.analysis), (NameList{"slack_c1", "slack_c2"}));

    VarRef s1 = must(out.model.get_variable("slack_c1"));
    VarRef s2 = must(out.model.get_variable("slack_c2"));
    EXPECT_EQ(must(s1.vtype()), Vtype::Integer);
    // For c1, x + y has minimum 0 and right-hand side 1, giving [0, 1]; for c2, x - y has minimum
    // -1 and right-hand side 0, giving [-1, 0].
    EXPECT_EQ(must(s1.bounds()), (Bounds{0.0, 1.0}));
    EXPECT_EQ(must(s2.bounds()), (Bounds{-1.0, 0.0}));

    const ConstraintCollection& rows = out.model.constraints();
    ASSERT_EQ(rows.size(), 4u);
    const char* keys[] = {"c1", "eq", "c2", "ge"};
    // Rows keep their keys, their names and their positions; Eq and Ge rows stay in place.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rows.entry_at(i).first, keys[i]);
        EXPECT_EQ(rows.entry_at(i).second.name(), keys[i]);
    }
    const Constraint& c1 = rows.entry_at(0).second;
    EXPECT_EQ(c1.comparator(), Comparator::Eq);
    EXPECT_EQ(c1.rhs(), 0.0);
    EXPECT_TRUE(c1.lhs().is_equal(lin(out.model, {{x, 1}, {y, 1}, {s1, -1}})));
    EXPECT_TRUE(
        rows.entry_at(2).second.lhs().is_equal(lin(out.model, {{x, 1}, {y, -1}, {s2, -1}})));
    // The Eq and Ge rows are compared with the original rows and must be unchanged.
    EXPECT_TRUE(rows.entry_at(1).second.eq(before.constraints().entry_at(1).second));
    EXPECT_TRUE(rows.entry_at(3).second.eq(before.constraints().entry_at(3).second));
}

TEST(LeToEq, NoLessEqualRowGivesNothingAndAnEmptyList) {
    Model m = Model::with_new_environment("m");
    VarRef x = must(m.add_variable("x", Vtype::Binary));
    add_row(m, lin(m, {{x, 1}}), Comparator::Eq, 1, "eq");
    const Model before = m.clone();
    TransformationOutcome out =
        must(LeToEqConstraintsPass().run(std::move(m), min_values_of(before)));
    // DidNothing still comes with an empty name list, so backwards finds a value and removes
    // nothing.
    EXPECT_EQ(out.action, ActionType::DidNothing);
    ASSERT_TRUE(out.analysis.has_value());
    EXPECT_TRUE(std::get<NameList>(*out.analysis).empty());
    EXPECT_TRUE(out.model.equal_contents(before));
    // No slack variable was added.
    EXPECT_EQ(out.model.environment().num_variables(), 1u);
}

// The slack's lower bound covers every value the left side takes on a feasible point, also where
// the sum of the negative coefficients alone would cut some off; for rows of binary variables with
// whole coefficients it equals that sum.
TEST(LeToEq, SlackRangeCoversEveryFeasiblePoint) {
    struct Case {
        const char* what;
        std::function<Expression(Model&)> lhs;  // creates its variables
        double rhs;
        double lower;  // the slack's expected lower bound
    };
    // Worked lower bounds: 2x - 3y gives -3; x - 3y with y in [0, 10] gives -30; 2s + x with a
    // spin s gives -2. For a*b over a in [-2, 3] and b in [0, 4] the lowest corner is -2 * 4 = -8,
    // and y - 2 with y in [-4, 1] gives -6.
    const Case cases[] = {
        {"binary",
         [](Model& m) {
             VarRef x = must(m.add_variable("x", Vtype::Binary));
             VarRef y = must(m.add_variable("y", Vtype::Binary));
             return lin(m, {{x, 2}, {y, -3}});
         },
         1, -3},
        {"integer beyond one",
         [](Model& m) {
             VarRef x = must(m.add_variable("x", Vtype::Binary));
             VarRef y = integer(m, "y", 0, 10);
             return lin(m, {{x, 1}, {y, -3}});
         },
         1, -30},
        {"spin",
         [](Model& m) {
             VarRef s = must(m.add_variable("s", Vtype::Spin));
             VarRef x = must(m.add_variable("x", Vtype::Binary));
             return lin(m, {{s, 2}, {x, 1}});
         },
         1, -2},
        {"positive range keeps the cached value",
         [](Model& m) {
             VarRef y = integer(m, "y", 2, 5);
             return lin(m, {{y, 1}});
         },
         4, 0},
        {"default integer bounds, finite minimum",
         [](Model& m) {
             VarRef y = must(m.add_variable("y", Vtype::Integer));
             VarRef x = must(m.add_variable("x", Vtype::Binary));
             return lin(m, {{y, 2}, {x, -1}});
         },
         3, -1},
        {"product over a box",
         [](Model& m) {
             VarRef a = integer(m, "a", -2, 3);
             VarRef b = integer(m, "b", 0, 4);
             return product(a, b, 1);
         },
         5, -8},
        {"offset left on the left side",
         [](Model& m) {
             VarRef y = integer(m, "y", -4, 1);
             return lin(m, {{y, 1}}, -2);
         },
         0, -6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model m = Model::with_new_environment("m");
        Expression lhs = c.lhs(m);
        // Built from parts, so that an offset stays on the left as after a substitution.
        must(m.add_constraint(Constraint::from_parts(lhs, Comparator::Le, c.rhs, "c", false), "c"));
        const Model before = m.clone();
        TransformationOutcome out =
            must(LeToEqConstraintsPass().run(std::move(m), min_values_of(before)));
        const Bounds slack = bounds_of(out.model, "slack_c");
        // The upper bound is always the row's right-hand side, because the slack takes the left
        // side's value.
        EXPECT_EQ(slack, (Bounds{c.lower, c.rhs}));

        // Every point of the variables' ranges: feasible before exactly when the slack can take
        // the left side's value.
        std::vector<VarRef> vars = must(lhs.variables());
        std::map<std::string, double> point;
        std::vector<std::pair<double, double>> ranges;
        for (const VarRef& v : vars) {
            const Bounds b = must(v.bounds());
            // An unbounded upper is capped at 12 so that the enumeration stays finite.
            ranges.emplace_back(b.lower.value(), b.upper.value_or(12));
            point[must(v.name())] = b.lower.value();
        }
        // Enumerates every combination recursively, one variable per level, and compares
        // feasibility with the slack range at each full point.
        std::function<void(std::size_t)> visit = [&](std::size_t k) {
            if (k == vars.size()) {
                const double value =
                    must(lhs.evaluate_sample([&](std::string_view name) -> Result<double> {
                        return point.at(std::string(name));
                    }));
                const bool feasible = value <= c.rhs;
                const bool slack_fits = slack.lower.value() <= value && value <= c.rhs;
                EXPECT_EQ(feasible, slack_fits) << "at left-side value " << value;
                return;
            }
            const std::string name = must(vars[k].name());
            // Spin variables run from -1 in steps of 2, so they take only -1 and 1.
            const double step = must(vars[k].vtype()) == Vtype::Spin ? 2 : 1;
            for (double v = ranges[k].first; v <= ranges[k].second; v += step) {
                point[name] = v;
                visit(k + 1);
            }
        };
        visit(0);
    }
}

TEST(LeToEq, KeepsTheCachedNegativeZero) {
    Model m = Model::with_new_environment("m");
    VarRef x = must(m.add_variable("x", Vtype::Binary));
    add_row(m, lin(m, {{x, 1}}), Comparator::Le, 1, "c");
    // The cache is built from the model itself, while the pass runs on a copy.
    TransformationOutcome out = must(LeToEqConstraintsPass().run(m.clone(), min_values_of(m)));
    const Bounds slack = bounds_of(out.model, "slack_c");
    // The cached minimum of x is a negative zero here, and the slack's lower bound keeps its sign
    // bit, so the value is copied and not recomputed.
    EXPECT_TRUE(std::signbit(slack.lower.value()));
}

// Rows that an Integer slack cannot follow are refused with the pass's error naming the row.
TEST(LeToEq, RefusesRowsAnIntegerSlackCannotFollow) {
    struct Case {
        std::function<Expression(Model&)> lhs;
        const char* text;
        double rhs = 1;
    };
    auto binary_x = [](Model& m) {
        VarRef x = must(m.add_variable("x", Vtype::Binary));
        return lin(m, {{x, 1}});
    };
    // Each text is appended to a fixed prefix that names the row. The causes are a Real variable,
    // a fractional coefficient, a fractional offset, a left side with no finite minimum (the
    // unbounded or default Integer y), and a non-finite right-hand side.
    const Case cases[] = {
        {[](Model& m) {
             VarRef x = must(m.add_variable("x", Vtype::Binary));
             VarRef r = must(m.add_variable("r", Vtype::Real, LazyBounds{Bound(0.0), Bound(1.0)}));
             return lin(m, {{x, 1}, {r, 1}});
         },
         "variable 'r' is Real."},
        {[](Model& m) {
             VarRef x = must(m.add_variable("x", Vtype::Binary));
             VarRef y = must(m.add_variable("y", Vtype::Binary));
             return lin(m, {{x, 0.5}, {y, 0.5}});
         },
         "coefficient 0.5 is not a whole number."},
        {[](Model& m) {
             VarRef x = must(m.add_variable("x", Vtype::Binary));
             return lin(m, {{x, 1}}, 0.25);
         },
         "offset 0.25 is not a whole number."},
        {[](Model& m) {
             VarRef x = must(m.add_variable("x", Vtype::Binary));
             VarRef y = must(m.add_variable("y", Vtype::Integer));
             return lin(m, {{x, 1}, {y, -3}});
         },
         "its left-hand side has no finite minimum."},
        {[](Model& m) {
             VarRef y = must(
                 m.add_variable("y", Vtype::Integer, LazyBounds{Bound::unbounded(), Bound(3.0)}));
             return lin(m, {{y, 1}});
         },
         "its left-hand side has no finite minimum."},
        {binary_x, "its right-hand side inf is not finite.",
         std::numeric_limits<double>::infinity()},
        {binary_x, "its right-hand side -inf is not finite.",
         -std::numeric_limits<double>::infinity()},
        {binary_x, "its right-hand side NaN is not finite.", std::nan("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Model m = Model::with_new_environment("m");
        VarRef ok = must(m.add_variable("ok", Vtype::Binary));
        // A valid row comes first, so the error must name the later row "row" and not simply the
        // first Le row.
        add_row(m, lin(m, {{ok, 1}}), Comparator::Le, 1, "fine");
        must(m.add_constraint(Constraint::from_parts(c.lhs(m), Comparator::Le, c.rhs, "row", false),
                              "row"));
        // The cache is computed from the full model, so the failure comes from the pass's checks
        // and not from a missing cache entry.
        auto out = LeToEqConstraintsPass().run(m.clone(), min_values_of(m));
        ASSERT_FALSE(out.has_value());
        const ModelError* e = out.error().model_error();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind(), ModelError::Kind::TransformationPass);
        EXPECT_EQ(e->message(), std::string("error in Transformation pass 'le-to-eq-constraints': "
                                            "cannot give constraint 'row' an Integer slack: ") +
                                    c.text);
    }
}

TEST(LeToEq, CacheAndSlackFailures) {
    Model m = Model::with_new_environment("m");
    VarRef x = must(m.add_variable("x", Vtype::Binary));
    add_row(m, lin(m, {{x, 1}}), Comparator::Le, 1, "c1");

    auto message = [](const PassResult<TransformationOutcome>& r) {
        return r ? std::string("no error") : r.error().model_error()->message();
    };
    AnalysisCache other;
    other.insert(std::string(MinValueForConstraintAnalysis::kName), MaxBias{1.0});
    // A missing cache and a value of the wrong type both give the same internal error.
    for (const AnalysisCache& cache : {AnalysisCache(), other})
        EXPECT_EQ(message(LeToEqConstraintsPass().run(m.clone(), cache)),
                  "internal QuarnModel error: 'required cache does not exist or is malformed.'");

    AnalysisCache empty_map;
    empty_map.insert(std::string(MinValueForConstraintAnalysis::kName), MinConstraintValues{});
    // A map without an entry for c1 yields the cache's own "no constraint for key" error.
    EXPECT_EQ(message(LeToEqConstraintsPass().run(m.clone(), empty_map)),
              "no constraint for key: cache does not contain an entry for constraint 'c1'");

    Model half = Model::with_new_environment("m");
    VarRef h = must(half.add_variable("h", Vtype::Binary));
    add_row(half, lin(half, {{h, 1}}), Comparator::Le, 2.5, "c1");
    auto bad_rhs = LeToEqConstraintsPass().run(half.clone(), min_values_of(half));
    ASSERT_FALSE(bad_rhs.has_value());
    // A right-hand side of 2.5 is refused as invalid bounds rather than with the "Integer slack"
    // message.
    EXPECT_EQ(bad_rhs.error().model_error()->kind(), ModelError::Kind::InvalidBounds);

    Model spaced = Model::with_new_environment("m");
    VarRef s = must(spaced.add_variable("s", Vtype::Binary));
    add_row(spaced, lin(spaced, {{s, 1}}), Comparator::Le, 1, "budget limit");
    auto bad_name = LeToEqConstraintsPass().run(spaced.clone(), min_values_of(spaced));
    ASSERT_FALSE(bad_name.has_value());
    // The slack name built from "budget limit" contains a space and is refused by the core as an
    // invalid variable name.
    EXPECT_EQ(bad_name.error().model_error()->kind(), ModelError::Kind::VariableNameInvalid);
}

TEST(LeToEq, TakenSlackNameFallsBackAndBackwardsRemovesIt) {
    Model m = Model::with_new_environment("m");
    VarRef taken = must(m.add_variable("slack_c1", Vtype::Binary));
    VarRef x = must(m.add_variable("x", Vtype::Binary));
    add_row(m, lin(m, {{x, 1}, {taken, 1}}), Comparator::Le, 1, "c1");
    AnalysisCache cache = min_values_of(m);
    TransformationOutcome out = must(LeToEqConstraintsPass().run(m.clone(), cache));
    const NameList names = std::get<NameList>(*out.analysis);
    ASSERT_EQ(names.size(), 1u);
    // "slack_c1" is already taken by a model variable, so the slack gets that name plus "_" and a
    // non-empty suffix.
    EXPECT_TRUE(names[0].starts_with("slack_c1_"));
    EXPECT_GT(names[0].size(), std::string("slack_c1_").size());
    must(out.model.get_variable(names[0]));

    cache.insert(std::string(LeToEqConstraintsPass::kName), names);
    Solution s;
    must(s.set_counts({1}));
    const double one[] = {1};
    must(s.add_binary_column("x", one));
    must(s.add_binary_column("slack_c1", one));
    must(s.add_integer_column(names[0], one));
    Solution back = must(LeToEqConstraintsPass().backwards(s, cache));
    // Backwards removes only the names in the cached list, so the model's own variable named
    // slack_c1 stays.
    EXPECT_EQ(back.variable_names(), (std::vector<std::string>{"x", "slack_c1"}));
}

TEST(LeToEq, BackwardsRemovesSlacksAndMergesEqualSamples) {
    Solution s;
    must(s.set_counts({2, 3}));
    const double x[] = {1, 1}, y[] = {0, 0}, slack[] = {1, 0};
    must(s.add_binary_column("x", x));
    must(s.add_binary_column("y", y));
    must(s.add_integer_column("slack_c1", slack));

    // With no cached list, backwards returns the solution unchanged.
    EXPECT_TRUE(Solution::eq(must(LeToEqConstraintsPass().backwards(s, {})), s));

    AnalysisCache cache;
    cache.insert(std::string(LeToEqConstraintsPass::kName), NameList{"slack_c1", "gone"});
    Solution back = must(LeToEqConstraintsPass().backwards(s, cache));
    EXPECT_EQ(back.variable_names(), (std::vector<std::string>{"x", "y"}));
    // "gone" has no column and is skipped; once slack_c1 is removed, both rows read x = 1, y = 0
    // and merge into one with count 2 + 3 = 5.
    EXPECT_EQ(back.counts(), (std::vector<uint64_t>{5}));
}

TEST(LeToEq, NameListsAndDebugForm) {
    LeToEqConstraintsPass pass;
    EXPECT_EQ(pass.name(), "le-to-eq-constraints");
    EXPECT_EQ(pass.requirements(), std::vector<std::string>{"min-value-for-constraint"});
    // Adding slacks rewrites the Le rows, so cached minimum values would no longer describe them.
    EXPECT_EQ(pass.invalidates(), (std::vector<std::string>{"specs", "min-value-for-constraint"}));
    EXPECT_EQ(pass.debug_text(), "LeToEqConstraintsPass");
    EXPECT_EQ(pass.clone()->name(), pass.name());
}

}  // namespace
}  // namespace qm::transform
