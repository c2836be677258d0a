/*
 * Checks `Solution::aggregate`, `Solution::filter` and the row-grouping helpers `row_hashes` and
 * `first_occurrences`. `aggregate` folds each row into the first earlier row whose cells match in
 * every column and adds its count there. The other per-row lists keep the entries of the surviving
 * rows. `filter` copies the rows picked by a boolean mask into a new solution. The helper `make`
 * builds every fixture through `SolutionParts` and `from_parts`, so each column must have exactly
 * as many cells as there are counts, or `.value()` fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/solution/solution.hpp"

namespace qm {
namespace {

// NaN never equals itself, so the tests check NaN cells with `std::isnan` rather than with
// `EXPECT_EQ`.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// All columns get the same kind. `from_parts(...).value()` is only usable when every column's
// length matches `counts.size()`.
Solution make(std::vector<std::pair<std::string, std::vector<double>>> cols,
              std::vector<uint64_t> counts, ColKind kind = ColKind::Real) {
    SolutionParts p;
    for (auto& [name, values] : cols)
        p.samples.insert_or_assign(name, ColElement::from_stored(kind, std::move(values)));
    p.counts = std::move(counts);
    return Solution::from_parts(std::move(p)).value();
}

TEST(SolutionAggregate, MergesEqualSamplesIntoFirst) {
    // Rows are (0,1), (1,1) and (0,1). Row 2 equals row 0, so it folds into row 0 with count
    // 2+3=5, and row 1 keeps its count of 5. Row 2's energy 30, objective 3 and flags are dropped
    // with it.
    Solution s = make({{"x", {0, 1, 0}}, {"y", {1, 1, 1}}}, {2, 5, 3}, ColKind::Binary);
    ASSERT_TRUE(s.set_raw_energies(std::vector<double>{10, 20, 30}).has_value());
    ASSERT_TRUE(s.set_obj_values(std::vector<double>{1, 2, 3}).has_value());
    ASSERT_TRUE(s.set_feasible(FlagList{true, false, false}).has_value());
    ASSERT_TRUE(s.set_constraints(FlagMap{{"c", {true, false, false}}}).has_value());
    ASSERT_TRUE(s.set_variable_bounds(FlagMap{{"x", {false, true, true}}}).has_value());
    // The timing has no qpu value. Aggregation is expected to leave the timing in place.
    s.set_timing(Timing{{1, 0}, {2, 0}, std::nullopt});
    ASSERT_TRUE(s.aggregate().has_value());
    EXPECT_EQ(s.samples().at("x").to_f64(), (std::vector<double>{0, 1}));
    EXPECT_EQ(s.samples().at("y").to_f64(), (std::vector<double>{1, 1}));
    EXPECT_EQ(s.counts(), (std::vector<uint64_t>{5, 5}));
    EXPECT_EQ(s.raw_energies(), (std::vector<double>{10, 20}));
    EXPECT_EQ(s.obj_values(), (std::vector<double>{1, 2}));
    EXPECT_EQ(s.feasible(), (FlagList{true, false}));
    EXPECT_EQ(s.constraints().at("c"), (FlagList{true, false}));
    EXPECT_EQ(s.variable_bounds().at("x"), (FlagList{false, true}));
    EXPECT_TRUE(s.timing().has_value());
}

// These cases set out the cell equality that aggregate uses. 0.0 and -0.0 count as different,
// while NaNs of either sign count as equal. Kept rows stay in the order they first appear.
TEST(SolutionAggregate, CellEquality) {
    struct Case {
        std::vector<double> x;
        std::vector<uint64_t> counts;
        std::vector<double> kept;
        std::vector<uint64_t> summed;
    };
    // In the last case (UINT64_MAX-2)+2 reaches UINT64_MAX exactly, so the sum is accepted.
    const Case cases[] = {
        {{0.0, -0.0}, {1, 1}, {0.0, -0.0}, {1, 1}},                // the zeros stay apart
        {{kNaN, -kNaN}, {1, 2}, {kNaN}, {3}},                      // every NaN alike
        {{3, 3, 3}, {1, 2, 4}, {3}, {7}},                          // three into the first
        {{1, 2, 1, 2, 3}, {1, 1, 1, 1, 1}, {1, 2, 3}, {2, 2, 1}},  // order of first occurrences
        {{5}, {9}, {5}, {9}},
        {{}, {}, {}, {}},
        {{1, 1, 2}, {UINT64_MAX - 2, 2, 7}, {1, 2}, {UINT64_MAX, 7}},  // up to the largest count
    };
    for (const auto& c : cases) {
        Solution s = make({{"x", c.x}}, c.counts);
        ASSERT_TRUE(s.aggregate().has_value());
        const auto got = s.samples().at("x").to_f64();
        // The sizes are asserted first so that the loop below never indexes past `got`.
        ASSERT_EQ(got.size(), c.kept.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // `EXPECT_EQ` alone cannot tell 0.0 from -0.0, because they compare equal. Comparing
            // `signbit` as well checks that the kept zero has the expected sign.
            if (std::isnan(c.kept[i])) {
                EXPECT_TRUE(std::isnan(got[i]));
            } else {
                EXPECT_EQ(got[i], c.kept[i]);
                EXPECT_EQ(std::signbit(got[i]), std::signbit(c.kept[i]));
            }
        }
        EXPECT_EQ(s.counts(), c.summed);
    }
}

// Rows 0 and 2 hold equal cells, and (UINT64_MAX-1)+2 goes past the largest count. The call fails
// with a Computation error, and the test expects both counts and cells to be exactly as before.
TEST(SolutionAggregate, CountSumBeyondTheLargestCountFailsAndChangesNothing) {
    Solution s = make({{"x", {1, 0, 1}}}, {UINT64_MAX - 1, 5, 2});
    const auto r = s.aggregate();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), ModelError::Kind::Computation);
    EXPECT_EQ(s.counts(), (std::vector<uint64_t>{UINT64_MAX - 1, 5, 2}));
    EXPECT_EQ(s.samples().at("x").to_f64(), (std::vector<double>{1, 0, 1}));
}

// Rows are (1,0,7), (1,1,7), (1,0,7) and (1,1,8). Rows 0 and 2 merge into counts {2,1,1}. Rows 1
// and 3 differ only in the Integer column `c`, so that column takes part even though its kind
// differs from the others.
TEST(SolutionAggregate, KindsPlayNoPartAndAllColumnsCount) {
    Solution s = make({{"a", {1, 1, 1, 1}}, {"b", {0, 1, 0, 1}}}, {1, 1, 1, 1});
    ASSERT_TRUE(s.add_integer_column("c", std::vector<double>{7, 7, 7, 8}).has_value());
    ASSERT_TRUE(s.aggregate().has_value());
    EXPECT_EQ(s.counts(), (std::vector<uint64_t>{2, 1, 1}));
    EXPECT_EQ(s.samples().at("c").to_f64(), (std::vector<double>{7, 7, 8}));
}

// With no columns, the two count entries are not merged and keep their values.
TEST(SolutionAggregate, NoColumnsNoChange) {
    Solution s;
    ASSERT_TRUE(s.set_counts({5, 3}).has_value());
    ASSERT_TRUE(s.aggregate().has_value());
    EXPECT_EQ(s.counts(), (std::vector<uint64_t>{5, 3}));
}

TEST(SolutionAggregate, ManySamplesKeysDistinct) {
    // 4000 samples over 3 binary columns: 8 distinct keys, counts preserved.
    std::vector<double> a, b, c;
    std::vector<uint64_t> counts;
    // Counts are `i % 5`, so some rows carry count 0. The total must still come out the same after
    // merging.
    for (int i = 0; i < 4000; ++i) {
        a.push_back(i & 1);
        b.push_back((i >> 1) & 1);
        c.push_back((i * 7 >> 2) & 1);
        counts.push_back(static_cast<uint64_t>(i % 5));
    }
    Solution s = make({{"a", a}, {"b", b}, {"c", c}}, counts, ColKind::Binary);
    const uint64_t total = s.total_count();
    ASSERT_TRUE(s.aggregate().has_value());
    EXPECT_EQ(s.total_count(), total);
    EXPECT_LE(s.num_samples(), 8u);
    std::set<std::string> keys;
    // Each row is turned into a comma-joined text key. A set as large as `num_samples` shows that
    // no two remaining rows are equal.
    for (SampleView v : s.samples_view()) keys.insert(v.joined_cells(","));
    EXPECT_EQ(keys.size(), s.num_samples());
}

TEST(SolutionAggregate, ManyColumnsRowsThatDifferOnlyLate) {
    // With many columns the rows are first compared over a prefix of the columns: rows equal on
    // every checked prefix but differing in a later column stay apart, and rows equal everywhere
    // merge whichever prefix tells others apart.
    struct Case {
        std::size_t columns;
        std::size_t differing_column;  // where rows 0 and 1 differ; `columns` for nowhere
        std::vector<uint64_t> counts;
    };
    const Case cases[] = {
        {200, 199, {1, 1, 1}},  // after the last check, at 64
        {300, 100, {1, 1, 1}},  // between the checks at 64 and 128
        {300, 64, {1, 1, 1}},   // just after the first check
        {300, 300, {2, 1}},     // equal: merged
        {128, 128, {2, 1}},     // equal, with exactly one check
        {127, 127, {2, 1}},     // equal, no check
    };
    // Row 0 is all ones. Row 1 is all ones except a zero at `differing_column`; when that equals
    // `columns`, no cell changes and rows 0 and 1 merge into counts {2,1}.
    for (const auto& c : cases) {
        // Row 2 differs from both in column 0, so a prefix check sees a pair equal so far.
        std::vector<std::pair<std::string, std::vector<double>>> cols;
        for (std::size_t j = 0; j < c.columns; ++j) {
            std::vector<double> cells = {1, 1, j == 0 ? 0.0 : 1.0};
            if (j == c.differing_column) cells[1] = 0;
            cols.emplace_back("v" + std::to_string(j), std::move(cells));
        }
        Solution s = make(std::move(cols), {1, 1, 1}, ColKind::Binary);
        ASSERT_TRUE(s.aggregate().has_value());
        // The column count and the differing column are streamed into the failure message, so a
        // failing table entry can be identified.
        EXPECT_EQ(s.counts(), c.counts) << c.columns << " " << c.differing_column;
        EXPECT_EQ(s.num_samples(), c.counts.size());
    }
    // Rows that all differ in the first column: nothing merges, nothing changes.
    std::vector<std::pair<std::string, std::vector<double>>> cols;
    // Column 0 holds 0, 1, -0.0 and NaN, which are four distinct values under the aggregate's
    // equality. So the 256-column rows all stay apart.
    for (std::size_t j = 0; j < 256; ++j)
        cols.emplace_back("v" + std::to_string(j), j == 0 ? std::vector<double>{0, 1, -0.0, kNaN}
                                                          : std::vector<double>(4, 1));
    Solution s = make(cols, {1, 2, 3, 4});
    ASSERT_TRUE(s.aggregate().has_value());
    EXPECT_EQ(s.counts(), (std::vector<uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ(s.num_samples(), 4u);
}

TEST(SolutionFilter, KeepsMaskedSamples) {
    Solution s = make({{"x", {1, 2, 3}}}, {4, 5, 6});
    ASSERT_TRUE(s.set_raw_energies(std::vector<double>{-1, -2, -3}).has_value());
    ASSERT_TRUE(s.set_obj_values(std::vector<double>{1, 2, 3}).has_value());
    ASSERT_TRUE(s.set_feasible(FlagList{true, false, false}).has_value());
    ASSERT_TRUE(s.set_constraints(FlagMap{{"c", {true, false, true}}, {"d", {false, true, false}}})
                    .has_value());
    ASSERT_TRUE(s.set_variable_bounds(FlagMap{{"x", {true, true, false}}}).has_value());
    s.set_timing(Timing{{1, 0}, {2, 0}, 0.25});
    s.set_sense(Sense::Maximize);

    // The mask {true,false,true} keeps rows 0 and 2 in every per-row list, including each
    // constraint and variable-bound list. Timing and sense are copied as they are.
    const Solution f = s.filter({true, false, true}).value();
    EXPECT_EQ(f.samples().at("x").to_f64(), (std::vector<double>{1, 3}));
    EXPECT_EQ(f.counts(), (std::vector<uint64_t>{4, 6}));
    EXPECT_EQ(f.raw_energies(), (std::vector<double>{-1, -3}));
    EXPECT_EQ(f.obj_values(), (std::vector<double>{1, 3}));
    EXPECT_EQ(f.feasible(), (FlagList{true, false}));
    EXPECT_EQ(f.constraints().at("d"), (FlagList{false, false}));
    EXPECT_EQ(f.variable_bounds().at("x"), (FlagList{true, false}));
    EXPECT_EQ(f.timing(), s.timing());
    EXPECT_EQ(f.sense(), Sense::Maximize);

    // An all-false mask gives zero rows, but every constraint name survives with an empty list.
    const Solution none = s.filter({false, false, false}).value();
    EXPECT_EQ(none.num_samples(), 0u);
    EXPECT_EQ(none.constraints().size(), 2u);  // names kept, with empty lists
    EXPECT_TRUE(none.constraints().at("c").empty());

    // A solution without raw energies stays without them after filtering.
    const Solution plain = make({{"x", {1, 2}}}, {1, 1}).filter({false, true}).value();
    EXPECT_FALSE(plain.raw_energies().has_value());
}

TEST(SolutionFilter, MaskLength) {
    const Solution s = make({{"x", {1, 2, 3}}}, {1, 1, 1});
    // A mask one entry shorter than the row count and one entry longer are both refused, with the
    // same message.
    for (const std::vector<bool>& mask :
         {std::vector<bool>{true, true}, std::vector<bool>{true, true, true, true}}) {
        const auto r = s.filter(mask);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(
            r.error().message(),
            "error during computation: The mask's length does not match the number of samples");
    }
    Solution counts_only;
    ASSERT_TRUE(counts_only.set_counts({5, 3}).has_value());
    // With no columns the mask is measured against `num_samples`, which is 0 here, not against the
    // two counts. So a two-entry mask is refused, and an empty mask yields a solution with no
    // counts.
    EXPECT_FALSE(counts_only.filter({true, true}).has_value());
    const Solution empty = counts_only.filter({}).value();
    EXPECT_EQ(empty.num_variables(), 0u);
    EXPECT_TRUE(empty.counts().empty());
}

}  // namespace
}  // namespace qm

#include "core/solution/row_groups.hpp"

namespace qm {
namespace {

// `first_occurrences` maps each row to the index of the first row equal to it. Row 3 (NaN,-0) and
// row 5 (-NaN,-0) match, while row 6 (NaN,0) differs by the sign of its zero. The two extra hash
// vectors show that the hashes only narrow the search.
TEST(SolutionAggregate, GroupingIsExactUnderAnyHash) {
    // Rows: (1,0) (0,1) (1,0) (NaN,-0) (0,1) (-NaN,-0) (NaN,0)
    const std::vector<double> a = {1, 0, 1, kNaN, 0, -kNaN, kNaN};
    const std::vector<double> b = {0, 1, 0, -0.0, 1, -0.0, 0.0};
    // These are raw pointers into `a` and `b`, which must outlive the calls. The 7 passed below is
    // the number of rows read through each pointer.
    const std::vector<const double*> cols = {a.data(), b.data()};
    const std::vector<std::size_t> expected = {0, 1, 0, 3, 1, 3, 6};
    EXPECT_EQ(first_occurrences(cols, 7, row_hashes(cols, 7)), expected);
    // Every row colliding with every other: the exact comparison alone decides.
    EXPECT_EQ(first_occurrences(cols, 7, std::vector<uint64_t>(7, 42)), expected);
    // Collisions between some rows only.
    EXPECT_EQ(first_occurrences(cols, 7, std::vector<uint64_t>{1, 2, 1, 2, 2, 2, 1}), expected);
}

}  // namespace
}  // namespace qm
