/*
 * Tests how a Pipeline derives its required and satisfied name sets from the passes it holds,
 * nested pipelines included, and how unnamed pipelines draw numbers from a shared counter. Running
 * a pipeline works on a copy of the caller's cache, while a PassManager step merges the pipeline's
 * results back into the run's cache and nests the inner log entries under one DidPipeline element.
 * Backwards mapping walks that nested log in reverse. Pipelines shared through SharedPipeline have
 * an identity, which lets cycle checks and a nesting-depth limit refuse structures that would
 * contain themselves or recurse too deeply.
 */
#include <gtest/gtest.h>

#include "fake_passes.hpp"
#include "transform/manager.hpp"
#include "transform/nesting.hpp"

namespace qm::transform {
namespace {

using namespace qm::transform::testing;

// Sorting makes the comparison independent of the order in which requirements are collected.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::ranges::sort(names);
    return names;
}

// A fake transform with the given required names and the names it invalidates, recording nothing
// since it gets no journal.
Pass needing(std::string name, std::vector<std::string> reqs, std::vector<std::string> stale = {}) {
    return transform(std::move(name), nullptr, [&](FakeTransform& t) {
        t.reqs = reqs;
        t.stale = stale;
    });
}

TEST(Pipeline, NameSets) {
    // A requirement met inside is not required; one met only later stays required.
    std::vector<Pass> passes;
    passes.push_back(analysis("min", MaxBias{1}));
    // "le" needs min, met by the analysis before it, and spec, met only after it; it also
    // invalidates min.
    passes.push_back(needing("le", {"min", "spec"}, {"min"}));
    passes.push_back(analysis("spec", MaxBias{1}));
    // "late" needs min after "le" invalidated it, so min becomes required again; spec stays
    // required because it was needed before being produced.
    passes.push_back(needing("late", {"min"}));
    Pipeline p(std::move(passes), "p");
    EXPECT_EQ(sorted(p.requirements()), (std::vector<std::string>{"min", "spec"}));
    // "min" is missing because "le" invalidates it; "spec" and both transforms remain satisfied.
    EXPECT_EQ(p.satisfies(), (NameSet{"le", "spec", "late"}));

    // A nested pipeline contributes its required and satisfied sets.
    std::vector<Pass> outer;
    // The inner pipeline adds its own name to what it satisfies and passes on its requirements min
    // and spec.
    outer.push_back(pipeline(p.passes(), "inner"));
    // "after" needs inner and spec, both met inside q, and other, which nothing provides.
    outer.push_back(needing("after", {"spec", "inner", "other"}));
    Pipeline q(std::move(outer), "q");
    EXPECT_EQ(sorted(q.requirements()), (std::vector<std::string>{"min", "other", "spec"}));
    EXPECT_EQ(q.satisfies(), (NameSet{"le", "spec", "late", "inner", "after"}));
}

TEST(Pipeline, AddUpdatesTheSetsAndClearKeepsThem) {
    Pipeline p({}, "p");
    EXPECT_TRUE(p.requirements().empty());
    p.add(analysis("a", MaxBias{1}));
    // Each add updates the sets at once: a is met by the analysis but then invalidated by t,
    // leaving b required and only t satisfied.
    p.add(needing("t", {"a", "b"}, {"a"}));
    EXPECT_EQ(p.requirements(), std::vector<std::string>{"b"});
    EXPECT_EQ(p.satisfies(), (NameSet{"t"}));
    // clear drops the passes but leaves both name sets as they were.
    p.clear();
    EXPECT_EQ(p.len(), 0u);
    EXPECT_TRUE(p.passes().empty());
    EXPECT_EQ(p.requirements(), std::vector<std::string>{"b"});
    EXPECT_EQ(p.satisfies(), (NameSet{"t"}));
}

TEST(Pipeline, CounterAdvancesForEveryConstructedPipeline) {
    Pipeline first({});
    Pipeline named({}, "named");
    Pipeline second({});
    Pipeline copy = second;  // copies do not count
    Pipeline third({});
    // substr(9) strips the "pipeline-" prefix and leaves the counter value.
    auto number = [](const Pipeline& p) { return std::stoull(p.name().substr(9)); };
    ASSERT_EQ(first.name().substr(0, 9), "pipeline-");
    // second is two above first because the named pipeline also took a number from the counter.
    EXPECT_EQ(number(second), number(first) + 2);
    EXPECT_EQ(number(third), number(second) + 1);
    EXPECT_EQ(copy.name(), second.name());
}

TEST(Pipeline, RunsOnACopyOfTheCacheAndTheExecutorMergesIt) {
    auto j = journal();
    AnalysisCache before;
    before.insert("x", MaxBias{1});
    before.insert("y", MaxBias{1});
    // The pipeline's second analysis overwrites x within its own copy of the cache.
    Pipeline p({analysis("n", MaxBias{5}), analysis("x", MaxBias{9})}, "p");
    auto ir = p.run(Model::with_new_environment(), before, {});
    ASSERT_TRUE(ir.has_value());
    EXPECT_EQ(*before.get("x"), AnalysisValue(MaxBias{1}));  // the caller's cache is unchanged
    // A pipeline run on its own records no input model.
    EXPECT_FALSE(ir->input.has_value());
    EXPECT_EQ(ir->execution_log.size(), 2u);

    // As a step: the results merge into the run's cache, the log nests.
    std::vector<Pass> list;
    list.push_back(analysis("x", MaxBias{1}));
    list.push_back(
        pipeline({analysis("n", MaxBias{5}), analysis("x", MaxBias{9}), meta("m")}, "p"));
    auto run = PassManager(list).run(Model::with_new_environment());
    ASSERT_TRUE(run.has_value());
    std::vector<std::string> keys;
    for (const auto& [k, v] : run->cache.entries()) keys.push_back(k);
    // Keys keep insertion order: x from the top-level analysis, then n and m from inside the
    // pipeline.
    EXPECT_EQ(keys, (std::vector<std::string>{"x", "n", "m"}));
    EXPECT_EQ(*run->cache.get("x"), AnalysisValue(MaxBias{9}));
    // A meta analysis inside a pipeline receives the top-level list.
    EXPECT_EQ(*run->cache.get("m"), AnalysisValue(NameList{"x", "p"}));
    // Entry 1 is the pipeline step; its components hold one log element for each of the three
    // inner passes.
    const LogElement& step = run->execution_log[1];
    EXPECT_EQ(step.kind, ActionType::DidPipeline);
    ASSERT_TRUE(step.components.has_value());
    EXPECT_EQ(step.components->size(), 3u);
}

// An empty pipeline still logs components, present but empty, rather than none at all.
TEST(Pipeline, EmptyPipelineStepHasEmptyComponents) {
    auto run = PassManager({pipeline({}, "empty")}).run(Model::with_new_environment());
    ASSERT_TRUE(run.has_value());
    ASSERT_TRUE(run->execution_log[0].components.has_value());
    EXPECT_TRUE(run->execution_log[0].components->empty());
}

TEST(Pipeline, BackwardsWalksItsOwnLog) {
    auto j = journal();
    std::vector<Pass> list;
    list.push_back(transform("a", j));
    list.push_back(pipeline({transform("b", j), transform("c", j)}, "p"));
    PassManager manager(list);
    auto ir = manager.run(Model::with_new_environment());
    ASSERT_TRUE(ir.has_value());
    // Each fake transform appends "+name" to the model name, so the name records the forward order
    // a, b, c.
    EXPECT_EQ(ir->model.name(), "unnamed+a+b+c");
    // Clearing drops the forward records so only backwards calls remain to check.
    j->clear();
    ASSERT_TRUE(backwards_passes(list, Solution(), *ir, ir->execution_log).has_value());
    // Backwards descends into the pipeline's nested log and undoes c, b, a in reverse order.
    EXPECT_EQ(*j, (std::vector<std::string>{"back c -", "back b -", "back a -"}));
}

TEST(Pipeline, DebugText) {
    // The quote in the name is escaped in the debug text; t's requirement x appears under
    // required, and a and t under satisfied.
    Pipeline p({analysis("a"), needing("t", {"x"})}, "p\"q");
    EXPECT_EQ(p.debug_text(),
              "Pipeline { passes: [Analysis(FakeAnalysis), Transformation(FakeTransform)], "
              "required: {\"x\"}, satisfied: {\"a\", \"t\"}, name: \"p\\\"q\", hide_inner: false "
              "}");
    Pipeline empty({}, "e");
    EXPECT_EQ(empty.debug_text(),
              "Pipeline { passes: [], required: {}, satisfied: {}, name: \"e\", hide_inner: "
              "false }");
}

// --- cycles and nesting ---

Pass shared(const std::shared_ptr<Pipeline>& p) {
    // Wrapping a shared Pipeline lets several passes refer to one object, whose address serves as
    // the identity in cycle checks.
    return Pass(std::unique_ptr<PipelinePass>(std::make_unique<SharedPipeline>(p)));
}

TEST(Pipeline, CyclesThroughPipelinesAndIfElseBranchesAreRefused) {
    auto a = std::make_shared<Pipeline>(std::vector<Pass>{}, "a");
    auto b = std::make_shared<Pipeline>(std::vector<Pass>{}, "b");
    b->add(shared(a));  // b holds a
    // b holds a, so placing b inside a would make a contain itself.
    auto status = refuse_cycle(shared(b), a.get(), a->name());
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message(), "compilation error: pipeline 'a' would contain itself");

    // The else branch holds b, so the if-else is refused for a, reached through b, and for b
    // itself.
    Pass if_else(IfElsePass({}, always(true), branch({}, "t"), std::make_unique<SharedPipeline>(b),
                            "choose"));
    EXPECT_FALSE(refuse_cycle(if_else, a.get(), "a").has_value());
    EXPECT_FALSE(refuse_cycle(if_else, b.get(), "b").has_value());
    // Unrelated entries and pipelines without identity pass.
    EXPECT_TRUE(refuse_cycle(shared(a), b.get(), "b").has_value());
    EXPECT_TRUE(refuse_cycle(analysis("z"), a.get(), "a").has_value());
    // A null identity never matches, so nothing is refused.
    EXPECT_TRUE(refuse_cycle(shared(a), nullptr, "value").has_value());
}

TEST(Pipeline, NestingDeeperThanTheLimitFailsInsteadOfOverflowing) {
    // A chain of pipelines held by reference, each holding the next.
    auto innermost = std::make_shared<Pipeline>(std::vector<Pass>{transform("t")}, "p0");
    auto top = innermost;
    // The chain is five levels deeper than kMaxPipelineNesting, so every walk through it must hit
    // the depth limit.
    for (std::size_t i = 1; i <= kMaxPipelineNesting + 5; ++i) {
        auto next = std::make_shared<Pipeline>(std::vector<Pass>{}, "p" + std::to_string(i));
        next->add(shared(top));
        top = next;
    }
    const std::string expected = "compilation error: pipeline nesting deeper than 100 levels";
    // Printing, running and cycle checking each walk the chain and fail with the same depth
    // message.
    auto text = pipeline_text(*top);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().message(), expected);
    auto ir = PassManager({shared(top)}).run(Model::with_new_environment());
    ASSERT_FALSE(ir.has_value());
    EXPECT_EQ(error_text(ir.error()), expected);
    // The string's address is only an unrelated identity, so the depth limit is the sole way this
    // check can fail.
    auto cycle = refuse_cycle(shared(top), &expected, "x");
    ASSERT_FALSE(cycle.has_value());
    EXPECT_EQ(cycle.error().message(), expected);
    // The counter unwinds: a shallow pipeline still works afterwards.
    EXPECT_TRUE(pipeline_text(*innermost).has_value());
}

}  // namespace
}  // namespace qm::transform
