/*
 * Checks the rules `Solution` keeps for its data. Every per-row list must match the row count,
 * which comes from the columns or, when there are none, from the counts. A refused call changes
 * nothing. Column inserts are validated by kind, and a replaced column keeps its place. The file
 * also covers typed reads and their errors, the wrapping total count, equality and `clone`.
 * `three_samples` is the shared fixture with one column of each kind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/solution/solution.hpp"
#include "support/internal_failure.hpp"

namespace qm {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// These wrap the `SampleValue` alternatives 1, 2 and 3, so expected values read briefly.
SampleValue spin(int8_t v) { return SampleValue(std::in_place_index<1>, v); }
SampleValue integer(int64_t v) { return SampleValue(std::in_place_index<2>, v); }
SampleValue real(double v) { return SampleValue(std::in_place_index<3>, v); }

// Columns x (Binary), s (Spin), n (Integer), r (Real) over three samples.
Solution three_samples() {
    // Column order is x, s, n, r, so index 3 is the Real column. The -0.0 in `r` is what the
    // Equality test compares against 0.0.
    SolutionParts p;
    p.samples.insert_or_assign("x", ColElement::from_stored(ColKind::Binary, {0, 1, 1}));
    p.samples.insert_or_assign("s", ColElement::from_stored(ColKind::Spin, {-1, 1, -1}));
    p.samples.insert_or_assign("n", ColElement::from_stored(ColKind::Integer, {4, -2, 7}));
    p.samples.insert_or_assign("r", ColElement::from_stored(ColKind::Real, {2.5, 2.0, -0.0}));
    p.counts = {1, 2, 3};
    return Solution::from_parts(std::move(p)).value();
}

TEST(SolutionData, NewSolutionIsEmpty) {
    const Solution s;
    EXPECT_EQ(s.num_samples(), 0u);
    EXPECT_TRUE(s.counts().empty());
    EXPECT_FALSE(s.raw_energies() || s.obj_values() || s.feasible() || s.timing());
    EXPECT_EQ(s.sense(), Sense::Minimize);
    // A default solution holds no rows and no optional lists, and minimizes. `with_sense` only
    // changes the sense.
    EXPECT_EQ(Solution::with_sense(Sense::Maximize).sense(), Sense::Maximize);
}

TEST(SolutionData, ShapeIsCheckedOnEveryPath) {
    SolutionParts p;
    p.samples.insert_or_assign("x", ColElement::from_stored(ColKind::Binary, {0, 1}));
    p.samples.insert_or_assign("y", ColElement::from_stored(ColKind::Binary, {0}));
    p.counts = {1, 1};
    // One column is shorter than the counts. The error message names that column and the row
    // count.
    const auto r = Solution::from_parts(std::move(p));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), ModelError::Kind::SampleIncorrectLength);
    EXPECT_EQ(r.error().message(),
              "sample incorrect length: column 'y' has 1 entries, the solution has 2 rows");

    Solution s = three_samples();
    const std::vector<double> two = {0, 1};
    // Replacing an existing column is checked for length just like adding a new one.
    EXPECT_EQ(s.add_binary_column("z", two).error().kind(),
              ModelError::Kind::SampleIncorrectLength);
    EXPECT_EQ(s.add_binary_column("x", two).error().kind(),
              ModelError::Kind::SampleIncorrectLength);  // replacing too
    EXPECT_EQ(s.set_counts({1, 2}).error().kind(), ModelError::Kind::SampleIncorrectLength);
    EXPECT_EQ(s.set_obj_values(std::vector<double>{1.0}).error().kind(),
              ModelError::Kind::SampleIncorrectLength);
    EXPECT_EQ(s.set_feasible(FlagList{true}).error().kind(),
              ModelError::Kind::SampleIncorrectLength);
    EXPECT_EQ(s.set_constraints(FlagMap{{"c", {true}}}).error().message(),
              "sample incorrect length: constraint 'c' has 1 entries, the solution has 3 rows");
    EXPECT_EQ(s.set_variable_bounds(FlagMap{{"x", {true, true, true, true}}}).error().kind(),
              ModelError::Kind::SampleIncorrectLength);
    // Inserting an empty Real column into a three-row solution is refused as a length mismatch.
    EXPECT_EQ(s.insert_column("e", ColKind::Real).error().kind(),
              ModelError::Kind::SampleIncorrectLength);
    // Nothing changed.
    EXPECT_TRUE(Solution::eq(s, three_samples()));
    EXPECT_TRUE(s.constraints().empty());

    // Without columns the counts set the rows.
    Solution t;
    // With no columns, the two counts fix `num_rows` at 2 while `num_samples` stays 0.
    ASSERT_TRUE(t.set_counts({5, 3}).has_value());
    EXPECT_EQ(t.num_samples(), 0u);
    EXPECT_EQ(t.num_rows(), 2u);
    EXPECT_TRUE(t.set_raw_energies(std::vector<double>{1, 2}).has_value());
    // Once raw energies hold two entries, they pin the row count as well, so a single count is
    // refused.
    EXPECT_FALSE(t.set_counts({1}).has_value());  // raw energies hold two entries
    EXPECT_TRUE(t.add_real_column("x", {1.0, 2.0}).has_value());
    EXPECT_EQ(t.num_samples(), 2u);
    EXPECT_TRUE(t.set_raw_energies(std::nullopt).has_value());
}

TEST(SolutionData, ValidatedInserts) {
    Solution s;
    ASSERT_TRUE(s.set_counts({1, 1, 1, 1}).has_value());
    const std::vector<double> b = {0.0, 0.9, 1.99, -0.5};
    ASSERT_TRUE(s.add_binary_column("b", b).has_value());
    EXPECT_EQ(s.samples().at("b").to_f64(), (std::vector<double>{0, 0, 1, 0}));

    const std::vector<double> bad = {0.0, 2.0, 1.0, 0.0};
    // A refused replacement leaves the old "b" column in place.
    const Status st = s.add_binary_column("b", bad);
    EXPECT_EQ(st.error(), ModelError::SampleIncompatibleVtype());
    EXPECT_EQ(s.samples().at("b").to_f64(), (std::vector<double>{0, 0, 1, 0}));  // untouched

    const std::vector<double> sp = {1.5, -1.2, 1.0, -1.0};
    ASSERT_TRUE(s.add_spin_column("s", sp).has_value());
    EXPECT_EQ(s.samples().at("s").to_f64(), (std::vector<double>{1, -1, 1, -1}));
    const std::vector<double> zero_spin = {1.0, 0.0, 1.0, 1.0};
    // 0.0 is not a spin value, so this whole column is refused.
    EXPECT_FALSE(s.add_spin_column("s2", zero_spin).has_value());

    const std::vector<double> in = {2.9, -2.9, 0.0, 5.0};
    ASSERT_TRUE(s.add_integer_column("i", in).has_value());
    EXPECT_EQ(s.samples().at("i").to_f64(), (std::vector<double>{2, -2, 0, 5}));
    for (double v : {kNaN, 1e19, -1e19}) {
        const std::vector<double> one = {0.0, v, 0.0, 0.0};
        EXPECT_FALSE(s.add_integer_column("i2", one).has_value()) << v;
    }
    ASSERT_TRUE(s.add_real_column("r", {kNaN, 0, 0, 0}).has_value());
    EXPECT_TRUE(std::isnan(s.samples().at("r").at(0)));

    const std::vector<double> any = {7, 7, 7};
    // InvertedBinary reports success but adds no column, even though three values do not match
    // four rows.
    EXPECT_TRUE(s.add_var("inv", any, Vtype::InvertedBinary).has_value());
    EXPECT_FALSE(s.samples().contains("inv"));
    const std::vector<double> two = {1, 0, 1, 0};
    ASSERT_TRUE(s.add_var("v", two, Vtype::Binary).has_value());
    EXPECT_EQ(s.samples().at("v").kind(), ColKind::Binary);
    ASSERT_TRUE(s.add_var("w", two, Vtype::Real).has_value());
    EXPECT_EQ(s.samples().at("w").kind(), ColKind::Real);
}

TEST(SolutionData, ColumnOrderOnReplaceAndRemove) {
    Solution s = three_samples();
    // Replacing "s" keeps it in second place and switches its kind to Real.
    ASSERT_TRUE(s.add_real_column("s", {0.5, 0.5, 0.5}).has_value());
    EXPECT_EQ(s.variable_names(), (std::vector<std::string>{"x", "s", "n", "r"}));
    EXPECT_EQ(s.samples().at("s").kind(), ColKind::Real);
    const auto removed = s.remove_var("s");
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->kind(), ColKind::Real);
    EXPECT_EQ(s.variable_names(), (std::vector<std::string>{"x", "n", "r"}));
    EXPECT_FALSE(s.remove_var("nope").has_value());
    const std::vector<std::string> names = {"r", "nope", "x", "r"};
    // `remove_vars` returns one result per name, in order. The second "r" finds nothing because
    // the first one already removed it.
    const auto many = s.remove_vars(names);
    ASSERT_EQ(many.size(), 4u);
    EXPECT_TRUE(many[0] && !many[1] && many[2] && !many[3]);  // a repeated name finds nothing
    EXPECT_EQ(many[0]->kind(), ColKind::Real);
    EXPECT_EQ(many[2]->kind(), ColKind::Binary);
    EXPECT_EQ(s.variable_names(), (std::vector<std::string>{"n"}));
    EXPECT_EQ(s.samples().at("n").at(2), 7.0);  // lookup still works after the removals
}

TEST(SolutionData, TypedReadErrors) {
    const Solution s = three_samples();
    EXPECT_EQ(s.sample_value_by_name(1, "s").value(), spin(1));
    EXPECT_EQ(s.sample_value_at(2, 2).value(), integer(7));
    EXPECT_EQ(s.sample_value_at(0, 3).value(), real(2.5));

    struct Case {
        Result<SampleValue> got;
        ModelError::Kind kind;
        const char* message;
    };
    Solution counts_only;
    ASSERT_TRUE(counts_only.set_counts({5, 3}).has_value());
    const Case cases[] = {
        {s.sample_value_by_name(3, "nope"), ModelError::Kind::IndexOutOfBounds,
         "index out of bounds: 3, is 3"},
        {s.sample_value_by_name(0, "nope"), ModelError::Kind::VariableNotExisting,
         "variable does not exist: nope"},
        {s.sample_value_at(3, 0), ModelError::Kind::IndexOutOfBounds,
         "index out of bounds: 3, number of samples is 3"},
        {s.sample_value_at(0, 4), ModelError::Kind::IndexOutOfBounds,
         "index out of bounds: 4, sample length is 4"},
        {counts_only.sample_value_at(0, 0), ModelError::Kind::IndexOutOfBounds,
         "index out of bounds: 0, number of samples is 0"},
        {counts_only.sample_value_by_name(0, "x"), ModelError::Kind::IndexOutOfBounds,
         "index out of bounds: 0, is 0"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.got.has_value()) << c.message;
        EXPECT_EQ(c.got.error().kind(), c.kind);
        EXPECT_EQ(c.got.error().message(), c.message);
    }
    // `cell(row, column)` returns the stored double. Unlike the `sample_value_*` reads, bad
    // indices and names throw `InternalFailure`.
    EXPECT_EQ(s.cell(1, 3), 2.0);
    EXPECT_EQ(s.cell_by_name("n", 1), -2.0);
    EXPECT_THROW((void)s.cell(3, 0), InternalFailure);
    EXPECT_THROW((void)s.cell(0, 4), InternalFailure);
    EXPECT_THROW((void)s.cell_by_name("nope", 0), InternalFailure);
}

TEST(SolutionData, TotalCountWraps) {
    Solution s;
    EXPECT_EQ(s.total_count(), 0u);
    // The sum wraps modulo 2^64, so UINT64_MAX+2 gives 1. `aggregate` refuses an overflowing sum
    // instead.
    ASSERT_TRUE(s.set_counts({UINT64_MAX, 2}).has_value());
    EXPECT_EQ(s.total_count(), 1u);
}

TEST(SolutionData, Equality) {
    const Solution a = three_samples();
    EXPECT_TRUE(Solution::eq(a, a.clone()));

    // Column order is ignored.
    SolutionParts p = Solution(a).into_parts();
    SolutionParts q;
    // The columns are re-inserted in reverse order to show that `eq` ignores column order.
    for (auto it = p.samples.entries().rbegin(); it != p.samples.entries().rend(); ++it)
        q.samples.insert_or_assign(it->first, it->second);
    q.counts = p.counts;
    EXPECT_TRUE(Solution::eq(a, Solution::from_parts(q).value()));

    // A NaN cell makes a solution unequal to its copy; 0.0 equals -0.0.
    Solution nan_sol = a;
    // `eq` compares cells as doubles, so a NaN cell fails and 0.0 equals -0.0. Aggregation keeps
    // the two zeros apart.
    ASSERT_TRUE(nan_sol.add_real_column("r", {kNaN, 0.0, 0.0}).has_value());
    EXPECT_FALSE(Solution::eq(nan_sol, nan_sol.clone()));
    Solution zero = a;
    ASSERT_TRUE(zero.add_real_column("r", {2.5, 2.0, 0.0}).has_value());
    EXPECT_TRUE(Solution::eq(a, zero));

    // Column kinds take part.
    Solution other_kind = a;
    ASSERT_TRUE(other_kind.add_real_column("x", {0, 1, 1}).has_value());
    EXPECT_FALSE(Solution::eq(a, other_kind));

    // Absent feasibility equals empty feasibility; absent raw energies do not equal empty ones.
    Solution e1, e2;
    ASSERT_TRUE(e2.set_feasible(FlagList{}).has_value());
    EXPECT_TRUE(Solution::eq(e1, e2));
    ASSERT_TRUE(e2.set_raw_energies(std::vector<double>{}).has_value());
    EXPECT_FALSE(Solution::eq(e1, e2));

    // Flag maps compare one way.
    Solution f1 = a, f2 = a;
    // Constraint names of the first argument must match in the second, but extra names in the
    // second are ignored. Swapping the arguments therefore changes the result.
    ASSERT_TRUE(f1.set_constraints(FlagMap{{"c1", {true, false, true}}}).has_value());
    ASSERT_TRUE(f2.set_constraints(FlagMap{{"c1", {true, false, true}}, {"c2", {true, true, true}}})
                    .has_value());
    EXPECT_TRUE(Solution::eq(f1, f2));
    EXPECT_FALSE(Solution::eq(f2, f1));

    // Timing, sense and counts all take part in equality.
    Solution t = a;
    t.set_timing(Timing{{1, 0}, {2, 0}, std::nullopt});
    EXPECT_FALSE(Solution::eq(a, t));
    Solution m = a;
    m.set_sense(Sense::Maximize);
    EXPECT_FALSE(Solution::eq(a, m));
    Solution c = a;
    ASSERT_TRUE(c.set_counts({1, 2, 4}).has_value());
    EXPECT_FALSE(Solution::eq(a, c));
}

TEST(SolutionData, CloneIsIndependent) {
    const Solution a = three_samples();
    Solution b = a.clone();
    // Changing the clone leaves the original's column at 2.5.
    ASSERT_TRUE(b.add_real_column("r", {9, 9, 9}).has_value());
    EXPECT_EQ(a.samples().at("r").at(0), 2.5);
    EXPECT_EQ(b.variable_names(), a.variable_names());
}

}  // namespace
}  // namespace qm
