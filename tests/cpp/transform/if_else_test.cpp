/*
 * Tests the if-else pass as it runs inside the pass manager. A condition reads a cache value and
 * picks one of two branch pipelines. The choice is stored as IfElseInfo under the pass's name and
 * logged as a DidIfElse step, whose components hold the chosen branch's own steps. Backwards
 * follows the choice kept with that step, not whatever the final cache holds, and sends the
 * solution back through the matching branch only. The on_bias helper wires fake transforms to a
 * shared journal, and each backwards check clears that journal first so that only the "back"
 * entries are compared. Further tests cover error wrapping, requirement lists, automatic names,
 * debug text, tree text and display width.
 */
#include <gtest/gtest.h>

#include "fake_passes.hpp"
#include "support/unicode.hpp"
#include "transform/manager.hpp"

namespace qm::transform {
namespace {

using namespace qm::transform::testing;

// An if-else pass on the MaxBias under "bias": above 0 runs then (t1), else otherwise (o1).
IfElsePass on_bias(Journal j, std::optional<std::string> name = "choose") {
    // The fake condition looks up the cache entry named by key, so the branch it picks depends on
    // whatever analysis stored "bias" earlier in the pipeline.
    auto condition = std::make_unique<FakeCondition>();
    condition->key = "bias";
    return IfElsePass({}, std::move(condition), branch({transform("t1", j)}, "then"),
                      branch({transform("o1", j)}, "otherwise"), std::move(name));
}

TEST(IfElsePass, RunsTheChosenBranchAndRecordsTheChoice) {
    // Both branches are exercised: bias 1.0 selects then (t1) and -1.0 selects otherwise (o1),
    // each with a fresh journal so the entries of one iteration cannot leak into the next.
    for (double bias : {1.0, -1.0}) {
        auto j = journal();
        // The analysis comes first so that "bias" is in the cache when the condition runs; this
        // also makes the if-else step the second entry of the execution log.
        PassManager manager({analysis("bias", MaxBias{bias}), Pass(on_bias(j))});
        auto ir = manager.run(Model::with_new_environment("m"));
        ASSERT_TRUE(ir.has_value());
        const bool then = bias > 0;
        // IfElseInfo{true} records the then branch and IfElseInfo{false} records the otherwise
        // branch, stored under the pass name "choose".
        EXPECT_EQ(*ir->cache.get("choose"), AnalysisValue(IfElseInfo{then}));
        // Each fake transform appends "+" and its name to the model name, so "m+t1" shows that
        // only the then branch ran.
        EXPECT_EQ(ir->model.name(), then ? "m+t1" : "m+o1");
        // Index 0 holds the "bias" analysis step, so index 1 is the if-else step.
        const LogElement& step = ir->execution_log[1];
        EXPECT_EQ(step.kind, ActionType::DidIfElse);
        EXPECT_EQ(step.pass_name, "choose");
        ASSERT_TRUE(step.components.has_value());
        // The components list only the chosen branch's steps; its first entry is that branch's
        // transform.
        EXPECT_EQ(step.components->at(0).pass_name, then ? "t1" : "o1");

        // Clearing drops everything the forward run wrote, so the next check sees only backward
        // calls.
        j->clear();
        ASSERT_TRUE(manager.backwards(Solution(), *ir).has_value());
        // Exactly one backward entry is expected, in the form "back <name> -", because only the
        // branch that ran is undone.
        EXPECT_EQ(*j, std::vector<std::string>{then ? "back t1 -" : "back o1 -"});
    }
}

TEST(IfElsePass, IfElseInfoIsInsertedBeforeTheBranchCacheIsMerged) {
    // always(true) selects the then branch, whose single analysis "inner" lands in the branch
    // cache that is merged into the outer one.
    IfElsePass pass({}, always(true), branch({analysis("inner", MaxBias{1})}, "t"), branch({}, "o"),
                    "choose");
    auto ir = PassManager({Pass(pass)}).run(Model::with_new_environment());
    ASSERT_TRUE(ir.has_value());
    std::vector<std::string> keys;
    // The expected order "choose" then "inner" shows the IfElseInfo entry was written before the
    // branch's entries were merged in.
    for (const auto& [k, v] : ir->cache.entries()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"choose", "inner"}));
}

TEST(IfElsePass, BackwardFollowsItsOwnDecisionAfterALaterValueUnderItsName) {
    auto j = journal();
    // A later step stores another value under the if-else pass's name.
    PassManager manager(
        {analysis("bias", MaxBias{1}), Pass(on_bias(j)), analysis("choose", MaxBias{7})});
    auto ir = manager.run(Model::with_new_environment());
    ASSERT_TRUE(ir.has_value());
    // The later analysis has replaced the IfElseInfo under "choose" with MaxBias 7, yet backwards
    // below still undoes t1, so the choice is not read back from the final cache.
    EXPECT_EQ(*ir->cache.get("choose"), AnalysisValue(MaxBias{7}));
    j->clear();
    ASSERT_TRUE(manager.backwards(Solution(), *ir).has_value());
    EXPECT_EQ(*j, std::vector<std::string>{"back t1 -"});
}

TEST(IfElsePass, RepeatedPassMapsEachStepThroughItsOwnBranch) {
    // The second run's merge brings back the first run's IfElseInfo under the shared name, so the
    // final cache names the wrong branch for the second step; each step keeps its own choice.
    auto j = journal();
    // The first if-else sees bias 1 and runs t1; the bias is then overwritten with -1, so the
    // second, also named "choose", runs o1.
    PassManager manager({analysis("bias", MaxBias{1}), Pass(on_bias(j)),
                         analysis("bias", MaxBias{-1}), Pass(on_bias(j))});
    auto ir = manager.run(Model::with_new_environment("m"));
    ASSERT_TRUE(ir.has_value());
    EXPECT_EQ(ir->model.name(), "m+t1+o1");
    // The final cache holds the first run's IfElseInfo{true} even though the last step chose
    // otherwise.
    EXPECT_EQ(*ir->cache.get("choose"), AnalysisValue(IfElseInfo{true}));
    j->clear();
    ASSERT_TRUE(manager.backwards(Solution(), *ir).has_value());
    // Backwards walks the log in reverse order, undoing o1 for the second step and then t1 for the
    // first, each by its own recorded branch.
    EXPECT_EQ(*j, (std::vector<std::string>{"back o1 -", "back t1 -"}));
}

TEST(IfElsePass, BackwardWithoutARecordLeavesTheSolution) {
    auto j = journal();
    IfElsePass pass = on_bias(j);
    // The IR starts with an empty cache and an empty log, so only the hand-built step below
    // carries information.
    IR ir{Model::with_new_environment(), AnalysisCache(), {}, std::nullopt};
    LogElement step;
    step.pass_name = "choose";
    step.kind = ActionType::DidIfElse;
    // The step has a components list, but it is empty, so there is no branch step to route the
    // solution through.
    step.components = std::vector<LogElement>{};
    // With no IfElseInfo in the cache and no component steps, backwards still succeeds and returns
    // without calling either branch.
    ASSERT_TRUE(pass.backwards(Solution(), ir, step).has_value());
    ir.cache.insert("choose", MaxBias{1});  // a foreign value under the name
    // A value of another type under "choose" is not taken as a choice either; the empty journal
    // below confirms that neither transform was asked to go backwards.
    ASSERT_TRUE(pass.backwards(Solution(), ir, step).has_value());
    EXPECT_TRUE(j->empty());
}

TEST(IfElsePass, ConditionAndBranchErrorsBecomeKind29) {
    auto failing = std::make_unique<FakeCondition>();
    failing->failure = PassError(ModelError::Computation("TypeError: no bool"));
    IfElsePass on_condition({}, std::move(failing), branch({}, "t"), branch({}, "o"), "c");
    // The condition fails before any branch runs, and the manager's error keeps the inner
    // computation message behind the "error in IfElse pass: " prefix.
    auto a = PassManager({Pass(on_condition)}).run(Model::with_new_environment());
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(error_text(a.error()),
              "error in IfElse pass: error during computation: TypeError: no bool");

    // always(false) routes to the otherwise branch, whose "bad" transform is set up to fail when
    // run; the then branch is empty and never runs.
    IfElsePass on_branch({}, always(false), branch({}, "t"),
                         branch({transform("bad", nullptr,
                                           [](FakeTransform& t) {
                                               t.run_error =
                                                   ModelError::TransformationPass("bad", "broken");
                                           })},
                                "o"),
                         "c");
    auto b = PassManager({Pass(on_branch)}).run(Model::with_new_environment());
    ASSERT_FALSE(b.has_value());
    // A branch error is wrapped the same way as a condition error: the IfElse prefix followed by
    // the inner pass's full message.
    EXPECT_EQ(error_text(b.error()),
              "error in IfElse pass: error in Transformation pass 'bad': broken");
}

TEST(IfElsePass, HostExceptionOfTheConditionIsNotWrapped) {
    HostThing exception;
    auto failing = std::make_unique<FakeCondition>();
    failing->failure = PassError::host_exception(exception.handle());
    // The condition fails with a host exception rather than a model error.
    IfElsePass pass({}, std::move(failing), branch({}, "t"), branch({}, "o"), "c");
    auto ir = PassManager({Pass(pass)}).run(Model::with_new_environment());
    ASSERT_FALSE(ir.has_value());
    ASSERT_NE(ir.error().host_exception(), nullptr);
    // Comparing addresses proves the manager passes on the very host object, not a copy or a
    // wrapped message.
    EXPECT_EQ(ir.error().host_exception()->get(), &exception);
}

TEST(IfElsePass, RequirementsAreGivenThenBranchesDuplicatesKept) {
    std::vector<Pass> then;
    then.push_back(transform("t", nullptr, [](FakeTransform& t) { t.reqs = {"B"}; }));
    std::vector<Pass> otherwise;
    otherwise.push_back(transform("o", nullptr, [](FakeTransform& t) { t.reqs = {"A"}; }));
    IfElsePass pass({"A"}, always(true), branch(std::move(then), "t"),
                    branch(std::move(otherwise), "o"), "c");
    // The list is the pass's own requirements, then the then branch's, then the otherwise
    // branch's, concatenated without removing duplicates: {"A"} + {"B"} + {"A"}.
    EXPECT_EQ(pass.requirements(), (std::vector<std::string>{"A", "B", "A"}));
    // In a requirement check the entry adds its own name only, nothing of its branches.
    std::vector<Pass> list;
    list.push_back(analysis("A"));
    list.push_back(analysis("B"));
    list.push_back(Pass(pass));
    // "A" and "B" are satisfied by the analyses listed first, and "c" by the if-else entry's name;
    // the branch name "t" is not provided by anything, so the check fails on it.
    list.push_back(transform("needs", nullptr, [](FakeTransform& t) { t.reqs = {"c", "t"}; }));
    auto status = check_requirements(list);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message(),
              "compilation error: Dependency issue: Pass 'needs' requires 't', which is not "
              "satisfied.");
}

TEST(IfElsePass, OnlyUnnamedPassesAdvanceTheCounter) {
    // Unnamed passes are named "if-else-<n>"; substr(8) skips that 8-character prefix to read the
    // counter n.
    auto number = [](const IfElsePass& p) { return std::stoull(p.name().substr(8)); };
    IfElsePass first = on_bias(nullptr, std::nullopt);
    IfElsePass named = on_bias(nullptr, "named");
    // Copying keeps the name and does not take a new number.
    IfElsePass copy = first;
    IfElsePass second = on_bias(nullptr, std::nullopt);
    ASSERT_EQ(first.name().substr(0, 8), "if-else-");
    // The numbers are consecutive even though a named pass and a copy were created in between, so
    // only unnamed construction advances the counter.
    EXPECT_EQ(number(second), number(first) + 1);
    EXPECT_EQ(copy.name(), first.name());
    EXPECT_EQ(named.name(), "named");
}

TEST(IfElsePass, DebugText) {
    IfElsePass pass({"a\tb"}, always(true), branch({}, "t"), branch({}, "o"), "c");
    // The requirement "a\tb" is shown quoted with its tab escaped as \t, and each branch prints as
    // a full Pipeline record.
    EXPECT_EQ(Pass(pass).debug_text(),
              "IfElse(IfElsePass { requires: [\"a\\tb\"], condition: FakeCondition, then: "
              "Pipeline { passes: [], required: {}, satisfied: {}, name: \"t\", hide_inner: "
              "false }, otherwise: Pipeline { passes: [], required: {}, satisfied: {}, name: "
              "\"o\", hide_inner: false }, name: \"c\" })");
}

TEST(IfElsePass, TreeTextPadsByDisplayWidth) {
    // The then-line "⚙️ x" is 8 bytes (W) but 4 columns wide: padded with 4 blanks.
    IfElsePass pass({}, always(true), branch({transform("x")}, "t"), branch({transform("y")}, "o"),
                    "c");
    // The header is the ❔ marker, the pass name and a rule of box-drawing characters ending in a
    // corner. Below it the then cell (✔ t) and the otherwise cell (❌ o) sit side by side, with
    // each branch's pass underneath. The blanks after each then cell are counted in display
    // columns, with the widths that the DisplayWidth table below fixes.
    EXPECT_EQ(*pass.tree_text(), "\u2754 c " +
                                     std::string("\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
                                                 "\u2500\u2500\u2500\u2500\u2500") +
                                     "\u2510\n"
                                     "   \u2514 \u2714  t" +
                                     std::string(3, ' ') + "     \u274C o" + std::string(4, ' ') +
                                     "\n"
                                     "        \u2514 \u2699\uFE0F x" +
                                     std::string(4, ' ') + "  \u2514 \u2699\uFE0F y");
}

TEST(DisplayWidth, Table) {
    struct Case {
        const char* text;
        std::size_t width;
    };
    for (const Case& c : {
             // The empty string has width 0; each other case pairs a UTF-8 string with its
             // expected column count.
             Case{"", 0},
             Case{"abc", 3},
             Case{"\u2699\uFE0F", 2},      // gear made an emoji by VS16
             Case{"\u2699", 1},            // the gear alone
             Case{"\U0001F50E", 2},        // magnifier (wide)
             Case{"\U0001F9E0", 2},        // brain (wide)
             Case{"\U0001F6E2\uFE0F", 2},  // oil drum with VS16
             Case{"\u2714", 1},            // check mark
             Case{"\u274C", 2},            // cross mark (wide)
             Case{"\u2754", 2},            // question mark ornament (wide)
             Case{"\u2500\u2510\u2514\u251C", 4},
             Case{"e\u0301", 1},       // combining accent
             Case{"\u4E2D\u6587", 4},  // CJK
             Case{"1\uFE0F", 1},       // ASCII is never widened
             Case{"\xFF"
                  "a",
                  2},  // an ill-formed byte counts one
         }) {
        // Streaming c.text names the failing string in the test output.
        EXPECT_EQ(display_width(c.text), c.width) << c.text;
    }
}

}  // namespace
}  // namespace qm::transform
