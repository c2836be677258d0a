/*
 * Checks `Solution::from_many`, which joins the rows of several solutions in input order and then
 * aggregates them. All inputs must share the same sense, column kinds and column names. Optional
 * per-row lists, constraint names and timing survive only when every input has them. Timing spans
 * the earliest start to the latest end, with qpu times added together. An optional evaluator runs
 * once on the aggregated result, and its error is passed on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/solution/solution.hpp"

namespace qm {
namespace {

// Builds a one-column fixture through `from_parts`; values and counts must have equal length.
Solution one_col(const char* name, ColKind kind, std::vector<double> values,
                 std::vector<uint64_t> counts, Sense sense = Sense::Minimize) {
    SolutionParts p;
    p.samples.insert_or_assign(name, ColElement::from_stored(kind, std::move(values)));
    p.counts = std::move(counts);
    p.sense = sense;
    return Solution::from_parts(std::move(p)).value();
}

TEST(SolutionMerge, EmptyAndSingle) {
    // No inputs give a default solution.
    const Solution e = Solution::from_many({}).value();
    EXPECT_TRUE(Solution::eq(e, Solution()));

    const std::vector<Solution> one = {one_col("x", ColKind::Binary, {1, 0, 1}, {1, 2, 3})};
    // A single input is still aggregated: x = {1,0,1} with counts {1,2,3} becomes {1,0} with
    // counts {4,2}.
    const Solution m = Solution::from_many(one).value();
    EXPECT_EQ(m.samples().at("x").to_f64(), (std::vector<double>{1, 0}));
    EXPECT_EQ(m.counts(), (std::vector<uint64_t>{4, 2}));
}

TEST(SolutionMerge, EqualSamplesAcrossInputsMerge) {
    const std::vector<Solution> in = {one_col("x", ColKind::Binary, {1}, {2}),
                                      one_col("x", ColKind::Binary, {1}, {3})};
    const Solution m = Solution::from_many(in).value();
    EXPECT_EQ(m.num_samples(), 1u);
    EXPECT_EQ(m.counts(), (std::vector<uint64_t>{5}));
    // Inputs are untouched.
    EXPECT_EQ(in[0].counts(), (std::vector<uint64_t>{2}));
}

// Raw energies exist only in `b` and feasibility only in `a`, so both are dropped. Objective
// values exist in both and are joined in input order. The x cells 1, 2 and 3 are all distinct, so
// no rows merge.
TEST(SolutionMerge, OptionalListsDropUnlessBothHaveThem) {
    Solution a = one_col("x", ColKind::Real, {1, 2}, {1, 1});
    Solution b = one_col("x", ColKind::Real, {3}, {1});
    ASSERT_TRUE(b.set_raw_energies(std::vector<double>{5}).has_value());
    ASSERT_TRUE(a.set_obj_values(std::vector<double>{10, 20}).has_value());
    ASSERT_TRUE(b.set_obj_values(std::vector<double>{30}).has_value());
    ASSERT_TRUE(a.set_feasible(FlagList{true, false}).has_value());
    const std::vector<Solution> in = {a, b};
    const Solution m = Solution::from_many(in).value();
    EXPECT_FALSE(m.raw_energies().has_value());
    EXPECT_FALSE(m.feasible().has_value());
    EXPECT_EQ(m.obj_values(), (std::vector<double>{10, 20, 30}));
    EXPECT_EQ(m.samples().at("x").to_f64(), (std::vector<double>{1, 2, 3}));
}

TEST(SolutionMerge, Timings) {
    Solution a = one_col("x", ColKind::Real, {1}, {1});
    Solution b = one_col("x", ColKind::Real, {2}, {1});
    a.set_timing(Timing{{10, 0}, {20, 0}, 1.5});
    b.set_timing(Timing{{5, 0}, {15, 0}, std::nullopt});
    std::vector<Solution> in = {a, b};
    // Start is the earlier 5 and end the later 20. A missing qpu adds nothing, leaving 1.5, and
    // 1.5 plus 0.25 then gives 1.75.
    EXPECT_EQ(Solution::from_many(in)->timing(), (Timing{{5, 0}, {20, 0}, 1.5}));
    in[1].timing_mut()->qpu = 0.25;
    EXPECT_EQ(Solution::from_many(in)->timing()->qpu, 1.75);
    // {5,1} loses to {5,0} as the start, and {20,7} wins over {20,0} as the end.
    in[0].timing_mut()->start = {5, 1};  // seconds first, then nanoseconds
    in[1].timing_mut()->end = {20, 7};
    EXPECT_EQ(Solution::from_many(in)->timing(), (Timing{{5, 0}, {20, 7}, 1.75}));
    in[1].set_timing(std::nullopt);
    // If any input lacks timing, the result has none.
    EXPECT_FALSE(Solution::from_many(in)->timing().has_value());
}

TEST(SolutionMerge, Refusals) {
    struct Case {
        std::vector<Solution> in;
        ModelError::Kind kind;
        std::string message;
    };
    // Sense is refused in either order and also when the mismatch comes from a third input. A kind
    // clash names the later input's kind. Solutions are numbered from 0.
    const Case cases[] = {
        {{one_col("x", ColKind::Real, {1}, {1}),
          one_col("x", ColKind::Real, {1}, {1}, Sense::Maximize)},
         ModelError::Kind::UnsupportedOperation,
         "the operation 'solutions with different sense cannot be merged.' is not supported"},
        {{one_col("x", ColKind::Real, {1}, {1}, Sense::Maximize),
          one_col("x", ColKind::Real, {1}, {1})},
         ModelError::Kind::UnsupportedOperation,
         "the operation 'solutions with different sense cannot be merged.' is not supported"},
        {{one_col("x", ColKind::Real, {1}, {1}), one_col("x", ColKind::Real, {2}, {1}),
          one_col("x", ColKind::Real, {1}, {1}, Sense::Maximize)},
         ModelError::Kind::UnsupportedOperation,
         "the operation 'solutions with different sense cannot be merged.' is not supported"},
        {{one_col("x", ColKind::Binary, {1}, {1}), one_col("x", ColKind::Spin, {1}, {1})},
         ModelError::Kind::Dtype,
         "invalid data type: spin"},
        {{one_col("x", ColKind::Real, {1}, {1}), one_col("y", ColKind::Real, {1}, {1})},
         ModelError::Kind::SampleIncorrectLength,
         "sample incorrect length: variable 'y' of solution 1 is missing in the solutions before "
         "it"},
    };
    for (const auto& c : cases) {
        const auto r = Solution::from_many(c.in);
        ASSERT_FALSE(r.has_value()) << c.message;
        EXPECT_EQ(r.error().kind(), c.kind);
        EXPECT_EQ(r.error().message(), c.message);
    }
    // A later input that lacks a column.
    SolutionParts two;
    two.samples.insert_or_assign("x", ColElement::from_stored(ColKind::Real, {1}));
    two.samples.insert_or_assign("y", ColElement::from_stored(ColKind::Real, {1}));
    two.counts = {1};
    const std::vector<Solution> in = {Solution::from_parts(two).value(),
                                      one_col("x", ColKind::Real, {2}, {1})};
    // The error text differs by direction: a name only in a later input is reported as missing in
    // the earlier ones, while a name missing from a later input is reported as missing in that
    // input.
    EXPECT_EQ(Solution::from_many(in).error().message(),
              "sample incorrect length: variable 'y' is missing in solution 1");
}

TEST(SolutionMerge, SolutionsWithoutRowsJoinAnything) {
    Solution empty;
    const std::vector<Solution> in = {empty, one_col("x", ColKind::Binary, {1, 1}, {1, 1}),
                                      Solution()};
    // Solutions without rows or columns impose no column names. The two x rows then merge into one
    // count of 2.
    const Solution m = Solution::from_many(in).value();
    EXPECT_EQ(m.counts(), (std::vector<uint64_t>{2}));
    EXPECT_EQ(m.samples().at("x").kind(), ColKind::Binary);
}

TEST(SolutionMerge, FlagNamesMissingFromAnInputAreDropped) {
    Solution a = one_col("x", ColKind::Real, {1}, {1});
    Solution b = one_col("x", ColKind::Real, {2}, {1});
    ASSERT_TRUE(a.set_constraints(FlagMap{{"c", {true}}, {"d", {false}}}).has_value());
    ASSERT_TRUE(b.set_constraints(FlagMap{{"c", {false}}, {"e", {true}}}).has_value());
    const std::vector<Solution> in = {a, b};
    const Solution m = Solution::from_many(in).value();
    // Only "c" appears in both inputs. Its lists are joined, while "d" and "e" are dropped.
    EXPECT_EQ(m.constraints(), (FlagMap{{"c", {true, false}}}));
}

TEST(SolutionMerge, EvaluatorRunsOnTheAggregatedResult) {
    const std::vector<Solution> in = {one_col("x", ColKind::Binary, {1}, {2}),
                                      one_col("x", ColKind::Binary, {1}, {3})};
    std::size_t seen_samples = 0;
    // The evaluator receives the already merged solution and returns a new one. `QM_TRY` returns
    // the error early if setting the objective values fails.
    const SolutionEvaluator evaluate = [&](const Solution& s) -> Result<Solution> {
        seen_samples = s.num_samples();
        Solution out = s;
        QM_TRY(out.set_obj_values(std::vector<double>(s.num_rows(), 7.0)));
        return out;
    };
    const Solution m = Solution::from_many(in, &evaluate).value();
    // The two equal inputs merge first, so the evaluator sees one sample and its objective value
    // ends up in the result.
    EXPECT_EQ(seen_samples, 1u);
    EXPECT_EQ(m.obj_values(), (std::vector<double>{7.0}));

    const SolutionEvaluator failing = [](const Solution&) -> Result<Solution> {
        return fail(ModelError::Evaluation("variable 'y' is not contained in sample"));
    };
    // A failing evaluator makes `from_many` fail with the evaluator's Evaluation error.
    EXPECT_EQ(Solution::from_many(in, &failing).error().kind(), ModelError::Kind::Evaluation);
}

}  // namespace
}  // namespace qm
