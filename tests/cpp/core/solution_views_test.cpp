/*
 * Checks the read-only views over a Solution. result_at and samples_view hand out ResultView and
 * SampleView objects that hold a solution and a row index and read counts, energies, flags and
 * cells from it on demand. mixed() builds the three-sample solution most tests read, with one
 * column of each kind. The tests also cover text rendering, copying one row out with
 * single_sample, and the InternalFailure thrown when a view reads a row past the end.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/solution/solution.hpp"
#include "support/internal_failure.hpp"

namespace qm {
namespace {

// Columns b, s, i and r, one per kind, with per-row counts, energies, two constraint flag lists
// and one bound flag list; value() assumes from_parts succeeds.
Solution mixed() {
    SolutionParts p;
    p.samples.insert_or_assign("b", ColElement::from_stored(ColKind::Binary, {1, 0, 1}));
    p.samples.insert_or_assign("s", ColElement::from_stored(ColKind::Spin, {-1, 1, 1}));
    p.samples.insert_or_assign("i", ColElement::from_stored(ColKind::Integer, {4, 0, -3}));
    p.samples.insert_or_assign("r", ColElement::from_stored(ColKind::Real, {2.5, 2.0, -0.0}));
    p.counts = {3, 1, 2};
    p.raw_energies = std::vector<double>{-1.0, -2.0, -3.0};
    p.constraints = {{"c1", {true, false, true}}, {"c2", {false, false, true}}};
    p.variable_bounds = {{"b", {true, true, false}}};
    p.timing = Timing{{1, 0}, {2, 0}, 0.5};
    p.sense = Sense::Maximize;
    return Solution::from_parts(std::move(p)).value();
}

TEST(SolutionViews, ResultAtAndSamplesView) {
    const Solution s = mixed();
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(s.result_at(i).has_value());
    // Row indexes at or past the three samples give nothing.
    EXPECT_FALSE(s.result_at(3).has_value());
    EXPECT_EQ(s.samples_view().size(), 3u);

    // With counts set but no sample columns there are no samples: result_at(0) is empty and the
    // samples view spans 0 to 0.
    Solution counts_only;
    ASSERT_TRUE(counts_only.set_counts({1, 2}).has_value());
    EXPECT_FALSE(counts_only.result_at(0).has_value());
    const auto view = counts_only.samples_view();
    EXPECT_EQ(view.start(), 0u);
    EXPECT_EQ(view.end_index(), 0u);
    EXPECT_FALSE(view.at(0).has_value());

    std::vector<std::string> texts;
    for (SampleView v : s.samples_view()) texts.push_back(v.to_text());
    // Cells follow column insertion order b, s, i, r; the Real cell keeps a decimal point ("2.0",
    // "-0.0") while the others print as integers.
    EXPECT_EQ(texts,
              (std::vector<std::string>{"[1, -1, 4, 2.5]", "[0, 1, 0, 2.0]", "[1, 1, -3, -0.0]"}));
}

TEST(SolutionViews, ResultViewFields) {
    const Solution s = mixed();
    const ResultView r = *s.result_at(1);
    EXPECT_EQ(r.count(), 1u);
    EXPECT_EQ(r.raw_energy(), -2.0);
    EXPECT_FALSE(r.obj_value().has_value());  // absent even though raw energies are present
    EXPECT_FALSE(r.feasible().has_value());
    // Each constraint contributes its flag at row 1.
    EXPECT_EQ(r.constraints(), (SampleFlags{{"c1", false}, {"c2", false}}));
    EXPECT_EQ(r.variable_bounds(), (SampleFlags{{"b", true}}));
    EXPECT_EQ(r.sample().index(), 1u);

    SolutionParts p;
    p.samples.insert_or_assign("x", ColElement::from_stored(ColKind::Real, {1.0}));
    p.counts = {1};
    const Solution one = Solution::from_parts(std::move(p)).value();
    EXPECT_FALSE(one.result_at(0)->constraints().has_value());  // nothing, not an empty map
    EXPECT_FALSE(one.result_at(0)->variable_bounds().has_value());
}

TEST(SolutionViews, SampleViewGet) {
    const Solution s = mixed();
    const SampleView v(s, 0);
    // Index 2 is the third column, i, held in alternative 2 as an int64; the name "s" gives
    // alternative 1, an int8.
    EXPECT_EQ(v.get(SampleIndex(uint64_t{2})).value(),
              SampleValue(std::in_place_index<2>, int64_t{4}));
    EXPECT_EQ(v.get(SampleIndex(std::string("s"))).value(),
              SampleValue(std::in_place_index<1>, int8_t{-1}));
    // Four columns make index 4 the first out of bounds.
    EXPECT_EQ(v.get(SampleIndex(uint64_t{4})).error().message(),
              "index out of bounds: 4, sample length is 4");
    EXPECT_EQ(v.get(SampleIndex(std::string("zz"))).error().kind(),
              ModelError::Kind::VariableNotExisting);
    EXPECT_EQ(v.value_by_name("r").value(), 2.5);
    EXPECT_EQ(v.value_by_name("zz").error().message(), "variable does not exist: zz");
    EXPECT_EQ(v.values().size(), 4u);
}

TEST(SolutionViews, TextAndJoinedCells) {
    const Solution s = mixed();
    EXPECT_EQ(SampleView(s, 1).to_text(), "[0, 1, 0, 2.0]");
    // Unlike to_text, joined_cells prints 2.0 as "2" and -0.0 as "-0".
    EXPECT_EQ(SampleView(s, 1).joined_cells(","), "0,1,0,2");
    EXPECT_EQ(SampleView(s, 2).joined_cells(";"), "1;1;-3;-0");
    SolutionParts p;
    p.counts = {1};
    const Solution none = Solution::from_parts(std::move(p)).value();
    // A solution without columns renders as "[]" and joins to an empty string.
    EXPECT_EQ(SampleView(none, 0).to_text(), "[]");
    EXPECT_EQ(SampleView(none, 0).joined_cells(","), "");
}

TEST(SolutionViews, SingleSample) {
    const Solution s = mixed();
    // Row 2 of every per-sample field is copied; the column names and kinds, timing and sense
    // carry over unchanged.
    const Solution one = s.single_sample(2);
    EXPECT_EQ(one.num_samples(), 1u);
    EXPECT_EQ(one.variable_names(), s.variable_names());
    EXPECT_EQ(one.samples().at("i").kind(), ColKind::Integer);
    EXPECT_EQ(one.counts(), (std::vector<uint64_t>{2}));
    EXPECT_EQ(one.raw_energies(), (std::vector<double>{-3.0}));
    EXPECT_FALSE(one.feasible().has_value());
    EXPECT_EQ(one.constraints().at("c2"), FlagList{true});
    EXPECT_EQ(one.variable_bounds().at("b"), FlagList{false});
    EXPECT_EQ(one.timing(), s.timing());
    EXPECT_EQ(one.sense(), Sense::Maximize);
}

TEST(SolutionViews, ReadsAreChecked) {
    const Solution s = mixed();
    // A view can be built on a row that does not exist; reading through it throws instead of
    // returning nothing.
    const ResultView stale(s, 7);
    EXPECT_THROW((void)stale.count(), InternalFailure);
    EXPECT_THROW((void)stale.constraints(), InternalFailure);
    EXPECT_THROW((void)SampleView(s, 7).to_text(), InternalFailure);
    // With three samples, row 3 is past the end.
    EXPECT_THROW((void)s.single_sample(3), InternalFailure);
}

}  // namespace
}  // namespace qm
