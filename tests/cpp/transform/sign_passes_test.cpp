// The ge-to-le-constraints and change-sense passes.
#include <gtest/gtest.h>

#include <cmath>

#include "model_helpers.hpp"
#include "transform/manager.hpp"
#include "transform/passes/change_sense.hpp"
#include "transform/passes/ge_to_le.hpp"

namespace qm::transform {
namespace {

using namespace qm::transform::testing;

// Each Ge row has its left side and right-hand side negated and becomes Le, keeping its key, name
// and position; Le and Eq rows are left as they were.
TEST(GeToLe, NegatesOnlyGreaterEqualRowsInPlace) {
    Model m = Model::with_new_environment("m");
    VarRef x = must(m.add_variable("x", Vtype::Binary));
    VarRef y = must(m.add_variable("y", Vtype::Binary));
    VarRef z = must(m.add_variable("z", Vtype::Binary));
    add_row(m, lin(m, {{x, 1}, {y, 1}}), Comparator::Ge, 2, "c1");
    add_row(m, lin(m, {{x, 1}}), Comparator::Le, 1, "keep");
    // Negating a right-hand side of 0 yields -0.0, which the signbit check below confirms.
    add_row(m, lin(m, {{x, 1}}), Comparator::Ge, 0, "zero");
    // 2xy - z ≥ 1 becomes -2xy + z ≤ -1; the pass turns rows of any degree.
    add_row(m, must(product(x, y, 2).sub_var_owned(z)), Comparator::Ge, 1, "quad");
    const Model before = m.clone();

    GeToLeConstraintsPass pass;
    TransformationOutcome out = must(pass.run(std::move(m), AnalysisCache()));
    EXPECT_EQ(out.action, ActionType::DidTransform);
    EXPECT_FALSE(out.analysis.has_value());
    const ConstraintCollection& rows = out.model.constraints();
    ASSERT_EQ(rows.size(), 4u);
    const char* names[] = {"c1", "keep", "zero", "quad"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rows.entry_at(i).first, names[i]);
        EXPECT_EQ(rows.entry_at(i).second.name(), names[i]);
        EXPECT_EQ(rows.entry_at(i).second.comparator(), Comparator::Le);
    }
    const Constraint& c1 = rows.entry_at(0).second;
    EXPECT_TRUE(c1.lhs().is_equal(lin(out.model, {{x, -1}, {y, -1}})));
    EXPECT_EQ(c1.rhs(), -2.0);
    // The Le row comes through equal to its original, not merely with the same comparator.
    EXPECT_TRUE(rows.entry_at(1).second.eq(before.constraints().entry_at(1).second));
    EXPECT_EQ(rows.entry_at(2).second.rhs(), 0.0);
    EXPECT_TRUE(std::signbit(rows.entry_at(2).second.rhs()));
    const Constraint& quad = rows.entry_at(3).second;
    EXPECT_TRUE(quad.lhs().is_equal(must(product(x, y, -2).add_var(z))));
    EXPECT_EQ(quad.rhs(), -1.0);
    EXPECT_TRUE(out.model.objective().is_equal(before.objective()));
}

// With no Ge rows, either no rows at all or only Le and Eq ones, the pass reports DidNothing and
// the model's contents stay equal.
TEST(GeToLe, NothingToTurn) {
    for (bool with_rows : {false, true}) {
        Model m = Model::with_new_environment("m");
        VarRef x = must(m.add_variable("x", Vtype::Binary));
        if (with_rows) {
            add_row(m, lin(m, {{x, 1}}), Comparator::Le, 1, "a");
            add_row(m, lin(m, {{x, 2}}), Comparator::Eq, 0, "b");
        }
        const Model before = m.clone();
        TransformationOutcome out = must(GeToLeConstraintsPass().run(std::move(m), {}));
        EXPECT_EQ(out.action, ActionType::DidNothing);
        EXPECT_TRUE(out.model.equal_contents(before));
    }
}

// The objective is negated only when the target sense differs: 3x + 1 becomes -3x - 1 when moving
// from Minimize to Maximize.
TEST(ChangeSense, NegatesTheObjectiveOnlyWhenTheSenseDiffers) {
    Model m = Model::with_new_environment("m");
    VarRef x = must(m.add_variable("x", Vtype::Binary));
    must(m.set_objective(lin(m, {{x, 3}}, 1)));

    TransformationOutcome same = must(ChangeSensePass(Sense::Minimize).run(m.clone(), {}));
    EXPECT_EQ(same.action, ActionType::DidNothing);
    EXPECT_TRUE(same.model.objective().is_equal(lin(m, {{x, 3}}, 1)));

    TransformationOutcome out = must(ChangeSensePass(Sense::Maximize).run(m.clone(), {}));
    EXPECT_EQ(out.action, ActionType::DidTransform);
    EXPECT_EQ(out.model.sense(), Sense::Maximize);
    EXPECT_TRUE(out.model.objective().is_equal(lin(m, {{x, -3}}, -1)));
}

// backwards flips the solution's sense and negates its objective values without looking at the
// target sense, while raw energies pass through unchanged.
TEST(ChangeSense, BackwardsAlwaysNegatesAndFlips) {
    Solution s(Sense::Maximize);
    const double col[] = {0, 1};
    must(s.set_counts({1, 1}));
    must(s.add_binary_column("x", col));
    must(s.set_raw_energies(std::vector<double>{4.0, -5.0}));
    must(s.set_obj_values(std::vector<double>{1.5, -2.0}));
    // The target sense plays no part.
    for (Sense target : {Sense::Minimize, Sense::Maximize}) {
        Solution back = must(ChangeSensePass(target).backwards(s.clone(), {}));
        EXPECT_EQ(back.sense(), Sense::Minimize);
        EXPECT_EQ(*back.obj_values(), (std::vector<double>{-1.5, 2.0}));
        EXPECT_EQ(*back.raw_energies(), (std::vector<double>{4.0, -5.0}));
    }
    // A solution without objective values stays without them; only its sense flips, here from
    // Minimize to Maximize.
    Solution bare(Sense::Minimize);
    Solution back = must(ChangeSensePass(Sense::Minimize).backwards(bare, {}));
    EXPECT_EQ(back.sense(), Sense::Maximize);
    EXPECT_FALSE(back.obj_values().has_value());
}

TEST(SignPasses, NamesListsAndDebugForms) {
    GeToLeConstraintsPass ge;
    ChangeSensePass cs(Sense::Minimize);
    EXPECT_EQ(ge.name(), "ge-to-le-constraints");
    EXPECT_EQ(cs.name(), "change-sense");
    // Both passes need nothing, invalidate "specs" and report errors of the transformation-pass
    // kind.
    for (const TransformationPass* p : {static_cast<const TransformationPass*>(&ge),
                                        static_cast<const TransformationPass*>(&cs)}) {
        EXPECT_TRUE(p->requirements().empty());
        EXPECT_EQ(p->invalidates(), std::vector<std::string>{"specs"});
        EXPECT_EQ(p->error("m").kind(), ModelError::Kind::TransformationPass);
    }
    EXPECT_EQ(ge.debug_text(), "GeToLeConstraintsPass");
    EXPECT_EQ(cs.debug_text(), "ChangeSensePass { sense: Min }");
    EXPECT_EQ(ChangeSensePass(Sense::Maximize).clone()->debug_text(),
              "ChangeSensePass { sense: Max }");
}

}  // namespace
}  // namespace qm::transform
