/*
 * Tests for the pass manager's forward run and backward walk. They use fake transformations and
 * analyses, and a journal that records which fake steps ran. Forward tests run a PassManager or
 * execute_passes and check the resulting IR: the final model, the deep-copied input, the cache of
 * analysis values and the log of step kinds. Requirement tests call check_requirements directly.
 * Backward tests first run forward to get an IR, then pair passes with its log through backwards
 * or backwards_passes.
 */
#include "transform/manager.hpp"

#include <gtest/gtest.h>

#include "fake_passes.hpp"
#include "support/internal_failure.hpp"

namespace qm::transform {
namespace {

using namespace qm::transform::testing;

// Builds model "m" with one binary variable x and objective 1 + 2x. Backwards evaluates this
// objective on the input, so the samples x=0 and x=1 score 1 and 3.
Model model_with_x() {
    Model m = Model::with_new_environment("m");
    auto x = m.add_variable("x", Vtype::Binary);
    EXPECT_TRUE(x.has_value());
    Expression objective(m.environment(), 1.0);
    objective.linear_mut().add_term(x->index, 2.0);
    EXPECT_TRUE(m.set_objective(std::move(objective)).has_value());
    return m;
}

// Builds a two-sample solution where x is 0 and then 1. Counts default to {1, 2}, and passing
// nullopt leaves the objective values absent. This is how the backward tests choose their
// raw-energy case.
Solution solution_of_x(std::optional<std::vector<double>> obj_values,
                       std::vector<uint64_t> counts = {1, 2}) {
    SolutionParts parts;
    parts.samples.insert_or_assign("x", ColElement::from_stored(ColKind::Binary, {0.0, 1.0}));
    parts.counts = std::move(counts);
    parts.obj_values = std::move(obj_values);
    auto s = Solution::from_parts(std::move(parts));
    EXPECT_TRUE(s.has_value());
    return std::move(*s);
}

// Turns the top-level log into "name:Kind" strings so a whole sequence compares in one assertion.
// Nested components are not visited.
std::vector<std::string> kinds(const std::vector<LogElement>& log) {
    std::vector<std::string> out;
    for (const auto& step : log)
        out.push_back(step.pass_name + ":" + std::string(action_type_name(step.kind)));
    return out;
}

TEST(PassManager, EmptyManagerReturnsTheModelAndADeepCopyAsInput) {
    PassManager manager;
    Model m = model_with_x();
    const uint64_t id = m.environment().id();
    // With no passes, the output model keeps the caller's environment, while the input is a copy
    // in a new environment, as the two id checks show.
    auto ir = manager.run(m);
    ASSERT_TRUE(ir.has_value());
    EXPECT_TRUE(ir->model.equal_contents(m));
    EXPECT_EQ(ir->model.environment().id(), id);
    EXPECT_TRUE(ir->cache.empty());
    EXPECT_TRUE(ir->execution_log.empty());
    ASSERT_TRUE(ir->input.has_value());
    EXPECT_NE(ir->input->environment().id(), id);
    EXPECT_EQ(*manager.text(), "PassManager\n");
    EXPECT_EQ(manager.debug_text(), "PassManager { passes: [] }");
}

TEST(PassManager, ActionsDecideKindAndCaching) {
    struct Case {
        ActionType action;
        bool with_value;
        const char* kind;
        bool cached;
    };
    // A DidTransform with a value is logged as DidAnalysisTransform and cached under the pass
    // name. A DidTransform without a value is not cached. DidNothing is never cached, even when a
    // value is set.
    for (const Case& c : {Case{ActionType::DidTransform, false, "DidTransform", false},
                          Case{ActionType::DidTransform, true, "DidAnalysisTransform", true},
                          Case{ActionType::DidNothing, false, "DidNothing", false},
                          Case{ActionType::DidNothing, true, "DidNothing", false}}) {
        // Each case builds a fresh manager, so no cache or log carries over between cases. The
        // lambda captures c by reference to pick the action and value.
        PassManager manager({transform("t", nullptr, [&](FakeTransform& t) {
            t.action = c.action;
            if (c.with_value) t.value = MaxBias{3};
        })});
        auto ir = manager.run(Model::with_new_environment("m"));
        ASSERT_TRUE(ir.has_value());
        EXPECT_EQ(kinds(ir->execution_log), std::vector<std::string>{std::string("t:") + c.kind});
        EXPECT_EQ(ir->cache.get("t") != nullptr, c.cached) << c.kind;
        EXPECT_FALSE(ir->execution_log[0].components.has_value());
        EXPECT_EQ(ir->model.name(), "m+t");  // the outcome's model goes on, whatever the action
    }
}

TEST(PassManager, UnexpectedActionIsAnInternalFailure) {
    // A plain transformation reporting DidPipeline is not a handled outcome. The manager throws
    // InternalFailure instead of returning an error value.
    PassManager manager(
        {transform("t", nullptr, [](FakeTransform& t) { t.action = ActionType::DidPipeline; })});
    try {
        (void)manager.run(Model::with_new_environment());
        FAIL() << "no failure";
    } catch (const InternalFailure& e) {
        EXPECT_STREQ(e.what(), "unexpected action type from TransformationPass!");
    }
}

TEST(PassManager, AnalysesStoreTheirValuesOrNothing) {
    // The "meta" fake stores a name list; the check below expects all three pass names in run
    // order, its own included.
    PassManager manager({analysis("a", MaxBias{2}), analysis("none", std::nullopt), meta("meta")});
    auto ir = manager.run(Model::with_new_environment());
    ASSERT_TRUE(ir.has_value());
    EXPECT_EQ(kinds(ir->execution_log),
              (std::vector<std::string>{"a:DidAnalysis", "none:DidNothing", "meta:DidAnalysis"}));
    EXPECT_EQ(*ir->cache.get("a"), AnalysisValue(MaxBias{2}));
    // "none" returned no value, so it is logged as DidNothing and has no cache entry.
    EXPECT_EQ(ir->cache.get("none"), nullptr);
    EXPECT_EQ(*ir->cache.get("meta"), AnalysisValue(NameList{"a", "none", "meta"}));
    for (const LogElement& step : ir->execution_log) {
        // Start never comes after end, and no fake reports QPU time, so that part stays empty.
        EXPECT_LE(step.timing.start, step.timing.end);
        EXPECT_FALSE(step.timing.qpu.has_value());
    }
}

TEST(PassManager, InvalidatedValuesStayInTheCache) {
    auto j = journal();
    // t marks "a" stale, yet the check below still finds the value "a" stored: invalidation does
    // not erase cache entries.
    PassManager manager({analysis("a", MaxBias{2}),
                         transform("t", j, [](FakeTransform& t) { t.stale = {"a"}; }),
                         transform("reader", j)});
    auto ir = manager.run(Model::with_new_environment());
    ASSERT_TRUE(ir.has_value());
    EXPECT_EQ(*ir->cache.get("a"), AnalysisValue(MaxBias{2}));
}

TEST(PassManager, RequirementCheckRunsNothingWhenItFails) {
    auto j = journal();
    // "needs" requires "later", which runs after it, so the check fails. The empty journal shows
    // that the requirements of the whole list are checked before "first" runs.
    PassManager manager({transform("first", j),
                         transform("needs", j, [](FakeTransform& t) { t.reqs = {"later"}; }),
                         analysis("later", MaxBias{1}, j)});
    auto ir = manager.run(Model::with_new_environment());
    ASSERT_FALSE(ir.has_value());
    EXPECT_EQ(error_text(ir.error()),
              "compilation error: Dependency issue: Pass 'needs' requires 'later', which is not "
              "satisfied.");
    EXPECT_TRUE(j->empty());
}

TEST(RequirementCheck, ManagerAddsTheNameBeforeRemovingInvalidations) {
    // A transformation that invalidates its own name leaves it unsatisfied for the next pass...
    auto self_invalidating = [] {
        return transform("t", nullptr, [](FakeTransform& t) { t.stale = {"t"}; });
    };
    auto needs_t = [] { return transform("u", nullptr, [](FakeTransform& t) { t.reqs = {"t"}; }); };
    std::vector<Pass> flat;
    flat.push_back(self_invalidating());
    flat.push_back(needs_t());
    EXPECT_FALSE(check_requirements(flat).has_value());
    // ...while a pipeline removes invalidations first, so its name stays satisfied.
    std::vector<Pass> inner;
    inner.push_back(self_invalidating());
    Pipeline p(std::move(inner), "p");
    EXPECT_TRUE(p.satisfied().contains("t"));
    std::vector<Pass> nested;
    nested.push_back(pipeline(p.passes(), "p"));
    nested.push_back(needs_t());
    EXPECT_TRUE(check_requirements(nested).has_value());
}

TEST(RequirementCheck, OnlyTheFirstMissingNameIsReported) {
    std::vector<Pass> passes;
    // Requirements are checked in order and the first unmet one, "x", ends the check, so "y" never
    // appears in the message.
    passes.push_back(transform("t", nullptr, [](FakeTransform& t) { t.reqs = {"x", "y"}; }));
    auto status = check_requirements(passes);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message(),
              "compilation error: Dependency issue: Pass 't' requires 'x', which is not "
              "satisfied.");
}

TEST(PassManager, FailingStepEndsTheRunWithItsErrorUnchanged) {
    auto j = journal();
    // The journal holds only "run bad": the failing step ends the run before "after". The error
    // text is the pass's own ModelError.
    PassManager manager({transform("bad", j,
                                   [](FakeTransform& t) {
                                       t.run_error = ModelError::TransformationPass("bad", "no");
                                   }),
                         transform("after", j)});
    auto ir = manager.run(Model::with_new_environment());
    ASSERT_FALSE(ir.has_value());
    EXPECT_EQ(error_text(ir.error()), "error in Transformation pass 'bad': no");
    EXPECT_EQ(*j, std::vector<std::string>{"run bad"});
}

TEST(PassManager, HostExceptionsPassThroughEveryLevelUnchanged) {
    HostThing exception;
    const PassError escaping = PassError::host_exception(exception.handle());
    auto failing = [&] {
        return transform("py", nullptr, [&](FakeTransform& t) { t.run_failure = escaping; });
    };
    std::vector<Pass> in_if_else;
    in_if_else.push_back(failing());
    std::vector<Pass> branches;
    // always(true) selects the "then" branch, so the exception is raised two levels deep: in an
    // if-else inside a pipeline. The manager's error must hold the same object, compared by
    // address.
    branches.push_back(Pass(IfElsePass({}, always(true), branch(std::move(in_if_else), "then"),
                                       branch({}, "otherwise"), "choose")));
    PassManager manager({pipeline(std::move(branches), "outer")});
    auto ir = manager.run(Model::with_new_environment());
    ASSERT_FALSE(ir.has_value());
    ASSERT_NE(ir.error().host_exception(), nullptr);
    EXPECT_EQ(ir.error().host_exception()->get(), &exception);
}

TEST(PassManager, BackwardsCopiesObjectiveValuesIntoRawEnergiesAndEvaluatesOnTheInput) {
    PassManager manager({transform("t")});
    auto ir = manager.run(model_with_x());
    ASSERT_TRUE(ir.has_value());
    // The solver's objective values 7 and 8 move into raw_energies, and obj_values are recomputed
    // on the input: 1 + 2*0 = 1 and 1 + 2*1 = 3.
    auto back = manager.backwards(solution_of_x(std::vector<double>{7.0, 8.0}), *ir);
    ASSERT_TRUE(back.has_value()) << error_text(back.error());
    EXPECT_EQ(back->raw_energies(), (std::vector<double>{7.0, 8.0}));
    EXPECT_EQ(back->obj_values(), (std::vector<double>{1.0, 3.0}));  // 1 + 2x on the input
    EXPECT_TRUE(back->feasible().has_value());
}

TEST(PassManager, BackwardsLeavesRawEnergiesWhenPresentOrNoObjectiveValuesOrZeroCount) {
    PassManager manager;
    auto ir = manager.run(model_with_x());
    ASSERT_TRUE(ir.has_value());
    // There are three cases here. Existing raw energies {1, 1} are kept over the objective values.
    // Absent objective values leave raw energies unset. Zero counts also leave them unset.
    Solution with_raw = solution_of_x(std::vector<double>{7.0, 8.0});
    ASSERT_TRUE(with_raw.set_raw_energies(std::vector<double>{1.0, 1.0}).has_value());
    EXPECT_EQ(manager.backwards(with_raw, *ir)->raw_energies(), (std::vector<double>{1.0, 1.0}));
    EXPECT_FALSE(manager.backwards(solution_of_x(std::nullopt), *ir)->raw_energies());
    EXPECT_FALSE(manager.backwards(solution_of_x(std::vector<double>{7.0, 8.0}, {0, 0}), *ir)
                     ->raw_energies());
}

TEST(PassManager, BackwardsReturnsTheEvaluationError) {
    PassManager manager;
    auto ir = manager.run(model_with_x());
    ASSERT_TRUE(ir.has_value());
    // An empty Solution has no sample for x, so evaluating the input objective fails and backwards
    // returns that error.
    auto back = manager.backwards(Solution(), *ir);
    ASSERT_FALSE(back.has_value());
    EXPECT_EQ(error_text(back.error()),
              "error in evaluation: variable 'x' is not contained in sample");
}

// --- backward pairing ---

struct Walk {
    Journal j = journal();
    std::vector<Pass> passes;
    std::optional<IR> ir;
    // Clears the journal so only backward calls are recorded, then pairs `with` against the log of
    // the earlier run. ir must be set before calling.
    PassResult<Solution> back(std::span<const Pass> with) {
        j->clear();
        return backwards_passes(with, Solution(), *ir, ir->execution_log);
    }
};

TEST(BackwardWalk, RunsChangingStepsLastToFirstAndSkipsTheOthers) {
    Walk w;
    w.passes.push_back(transform("a", w.j));
    w.passes.push_back(analysis("an", MaxBias{1}));
    w.passes.push_back(
        transform("idle", w.j, [](FakeTransform& t) { t.action = ActionType::DidNothing; }));
    w.passes.push_back(transform("b", w.j, [](FakeTransform& t) { t.value = MaxBias{5}; }));
    // The forward run produces the log that the backward walk pairs against. Its own forward
    // journal entries are cleared by back.
    w.ir = *execute_passes(w.passes, Model::with_new_environment(), {}, w.passes);
    ASSERT_TRUE(w.back(w.passes).has_value());
    // Only the changing steps are walked, last to first; the analysis and the DidNothing step are
    // skipped. b's entry carries its stored 5, while a, which stored nothing, shows "-".
    EXPECT_EQ(*w.j, (std::vector<std::string>{"back b 5", "back a -"}));
}

TEST(BackwardWalk, ShorterLogPairsOnlyTheFirstEntries) {
    Walk w;
    w.passes.push_back(transform("a", w.j));
    w.passes.push_back(transform("b", w.j));
    // Only the first pass ran, so the one-entry log pairs just "a", and "b" is never walked.
    w.ir =
        *execute_passes(std::span(w.passes).first(1), Model::with_new_environment(), {}, w.passes);
    ASSERT_TRUE(w.back(w.passes).has_value());
    EXPECT_EQ(*w.j, (std::vector<std::string>{"back a -"}));
    // A longer log than list pairs the list's entries only.
    ASSERT_TRUE(w.back(std::span(w.passes).first(0)).has_value());
    EXPECT_TRUE(w.j->empty());
}

TEST(BackwardWalk, KindMismatchIsSkipped) {
    Walk w;
    w.passes.push_back(analysis("a", MaxBias{1}));
    w.ir = *execute_passes(w.passes, Model::with_new_environment(), {}, w.passes);
    std::vector<Pass> other;
    other.push_back(transform("a", w.j));  // a transformation paired with an analysis step
    // Pairing a transformation with an analysis step is not an error; that pair simply gets no
    // backward call.
    ASSERT_TRUE(w.back(other).has_value());
    EXPECT_TRUE(w.j->empty());
}

TEST(BackwardWalk, NameMismatchIsRefusedBeforeAnyStep) {
    Walk w;
    w.passes.push_back(transform("a", w.j));
    w.passes.push_back(transform("b", w.j));
    w.ir = *execute_passes(w.passes, Model::with_new_environment(), {}, w.passes);
    std::vector<Pass> other;
    other.push_back(transform("z", w.j));
    other.push_back(transform("b", w.j));
    // "z" against the logged "a" is refused. The empty journal shows that even the matching "b",
    // which comes later in the list but would be walked first, did not run: all pairs are checked
    // before any step.
    auto back = w.back(other);
    ASSERT_FALSE(back.has_value());
    EXPECT_EQ(error_text(back.error()),
              "compilation error: Backward issue: Pass 'z' is paired with the log entry of 'a'.");
    EXPECT_TRUE(w.j->empty());
}

TEST(BackwardWalk, SameNamedStepsSeeTheirOwnRecords) {
    Walk w;
    w.passes.push_back(transform("twin", w.j, [](FakeTransform& t) { t.value = MaxBias{1}; }));
    w.passes.push_back(transform("twin", w.j, [](FakeTransform& t) { t.value = MaxBias{2}; }));
    w.passes.push_back(
        transform("twin", w.j, [](FakeTransform& t) { t.action = ActionType::DidTransform; }));
    w.ir = *execute_passes(w.passes, Model::with_new_environment(), {}, w.passes);
    // The cache keeps the last stored value under "twin", 2. The third twin sets no value, so it
    // does not overwrite it.
    EXPECT_EQ(*w.ir->cache.get("twin"), AnalysisValue(MaxBias{2}));
    ASSERT_TRUE(w.back(w.passes).has_value());
    // The last step stored nothing and sees the final cache; the others their own values.
    EXPECT_EQ(*w.j, (std::vector<std::string>{"back twin 2", "back twin 2", "back twin 1"}));
}

TEST(BackwardWalk, FirstBackwardErrorEndsTheWalk) {
    Walk w;
    w.passes.push_back(transform("a", w.j));
    w.passes.push_back(transform("b", w.j, [](FakeTransform& t) {
        t.back_error = ModelError::TransformationPass("b", "cannot");
    }));
    w.ir = *execute_passes(w.passes, Model::with_new_environment(), {}, w.passes);
    auto back = w.back(w.passes);
    ASSERT_FALSE(back.has_value());
    EXPECT_EQ(error_text(back.error()), "error in Transformation pass 'b': cannot");
    // The walk goes last to first, so b fails first and a's backward step never runs.
    EXPECT_EQ(*w.j, (std::vector<std::string>{"back b -"}));
}

TEST(PassManager, BackwardsChecksNestedPairsBeforeAnyStep) {
    auto j = journal();
    // The pipeline is shared through SharedPipeline so the test can change its contents after the
    // forward run.
    auto inner = std::make_shared<Pipeline>(std::vector<Pass>{}, "inner");
    inner->add(transform("x", j));
    std::vector<Pass> list;
    list.push_back(transform("outer", j));
    list.push_back(Pass(std::unique_ptr<PipelinePass>(std::make_unique<SharedPipeline>(inner))));
    PassManager manager(std::move(list));
    auto ir = manager.run(model_with_x());
    ASSERT_TRUE(ir.has_value());
    inner->clear();
    inner->add(transform("y", j));  // the pipeline changed since the run
    // Drops the forward-run entries so the emptiness check below covers only the backward call.
    j->clear();
    auto back = manager.backwards(solution_of_x(std::nullopt), *ir);
    ASSERT_FALSE(back.has_value());
    // The nested log entry "x" is paired with the new inner pass "y" and refused. The empty
    // journal shows the outer pass was not walked either.
    EXPECT_EQ(error_text(back.error()),
              "compilation error: Backward issue: Pass 'y' is paired with the log entry of 'x'.");
    EXPECT_TRUE(j->empty());
}

}  // namespace
}  // namespace qm::transform
