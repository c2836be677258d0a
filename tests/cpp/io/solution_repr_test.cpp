/*
 * Checks the one-line repr of a Solution, plus the str and table forms, through the public
 * Solution type. The helpers build solutions from SolutionParts with from_parts, failing the test
 * with the error message when the parts are rejected, and render the repr in text mode. The
 * expected strings show how per-variable columns are regrouped into per-sample rows, how absent
 * optional lists print None, and how timing and sense appear.
 */
#include "io/solution_repr.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/solution/solution.hpp"
#include "io/solution_table.hpp"

namespace qm {
namespace {

std::string repr(const Solution& solution) {
    std::string out;
    fmt_solution_repr(solution, out, FormatOptions::text());
    return out;
}

// ASSERT inside a helper returns only from the helper, so a failed status ends that call while the
// test goes on.
void ok(const Status& status) { ASSERT_TRUE(status.has_value()) << status.error().message(); }

// If the parts are rejected, the failure is recorded and an empty Solution is returned, so the
// test can continue.
Solution from(SolutionParts parts) {
    auto solution = Solution::from_parts(std::move(parts));
    EXPECT_TRUE(solution.has_value()) << solution.error().message();
    return solution ? std::move(*solution) : Solution();
}

ColElement column(ColKind kind, std::vector<double> values) {
    return ColElement::from_stored(kind, std::move(values));
}

TEST(SolutionRepr, EmptySolution) {
    EXPECT_EQ(repr(Solution()),
              "Solution(samples=[], obj_values=None, raw_energies=None, counts=[], constraints=[], "
              "variable_bounds=[], feasible=None, runtime=None, n_samples=0, variable_names=[], "
              "sense=Minimize)");
}

// Columns x and y become the sample rows [1, 0.5] and [0, 2.0]. Binary cells print as integers,
// and real cells keep a .0. obj_values print without a forced .0, so -2 stays -2. n_samples is the
// count total, 3 + 1 = 4, and the constraint flags become one map per sample.
TEST(SolutionRepr, WorkedExample) {
    SolutionParts p;
    p.samples.insert_or_assign("x", column(ColKind::Binary, {1, 0}));
    p.samples.insert_or_assign("y", column(ColKind::Real, {0.5, 2.0}));
    p.counts = {3, 1};
    p.obj_values = std::vector<double>{1.5, -2};
    p.constraints = FlagMap{{"c0", {true, false}}};
    const Solution s = from(std::move(p));
    EXPECT_EQ(
        repr(s),
        "Solution(samples=[[1, 0.5], [0, 2.0]], obj_values=[1.5, -2], raw_energies=None, "
        "counts=[3, 1], "
        "constraints=[{c0: True}, {c0: False}], variable_bounds=[], feasible=None, runtime=None, "
        "n_samples=4, variable_names=[x, y], sense=Minimize)");
}

TEST(SolutionRepr, FlagsTimingAndSense) {
    SolutionParts p;
    p.sense = Sense::Maximize;
    p.samples.insert_or_assign("n", column(ColKind::Integer, {4}));
    p.samples.insert_or_assign("r", column(ColKind::Real, {1e21}));
    p.counts = {2};
    p.raw_energies = std::vector<double>{-0.0};
    p.feasible = FlagList{false};
    p.variable_bounds = FlagMap{{"n", {true}}};  // no entry for r
    // A timing from 0 s to 1 s plus 500,000,000 ns prints runtime=1.5. The raw energy -0.0 keeps
    // its sign as -0.
    p.timing = Timing{{0, 0}, {1, 500'000'000}, std::nullopt};
    Solution s = from(std::move(p));
    EXPECT_EQ(repr(s),
              "Solution(samples=[[4, 1000000000000000000000.0]], obj_values=None, "
              "raw_energies=[-0], counts=[2], "
              "constraints=[], variable_bounds=[[True, None]], feasible=[False], runtime=1.5, "
              "n_samples=2, "
              "variable_names=[n, r], sense=Maximize)");
    s.set_timing(Timing{{1, 0}, {0, 0}, std::nullopt});  // end before start: the error's message
    // The runtime field carries the message of the error that total() returns for this timing. The
    // test rebuilds the same timing to get that message instead of writing the text out.
    EXPECT_NE(
        repr(s).find(", runtime=" + Timing{{1, 0}, {0, 0}, {}}.total().error().message() + ", "),
        std::string::npos);
}

// Counts and objective values without any column are accepted. n_samples is still the count total,
// 5.
TEST(SolutionRepr, ConstraintFlagsWithoutSamples) {
    SolutionParts p;
    p.counts = {5};
    p.obj_values = std::vector<double>{2.0};
    p.constraints = FlagMap{{"c0", {true}}};
    // Without columns there are no samples: the constraint list is empty, the lists print whole.
    EXPECT_EQ(repr(from(std::move(p))),
              "Solution(samples=[], obj_values=[2], raw_energies=None, counts=[5], constraints=[], "
              "variable_bounds=[], feasible=None, runtime=None, n_samples=5, variable_names=[], "
              "sense=Minimize)");
}

// The str form is the column table followed by the summary block. Rows follow
// solution_sample_order, here 1, 0, 2: -0.75 is lowest under Minimize, then 1.5, then the
// infeasible sample with 4.0. Debug options throw InternalFailure.
TEST(SolutionTable, StrFormAndModes) {
    Solution s;
    ok(s.set_counts({2, 1, 3}));
    ok(s.add_binary_column("x", std::vector<double>{1, 0, 1}));
    ok(s.add_integer_column("y", std::vector<double>{3, -2, 10}));
    ok(s.add_real_column("z", {0.5, 2.25, -1.0}));
    ok(s.set_obj_values(std::vector<double>{1.5, -0.75, 4.0}));
    ok(s.set_raw_energies(std::vector<double>{1.5, -0.75, 4.0}));
    ok(s.set_feasible(FlagList{true, true, false}));
    EXPECT_EQ(solution_sample_order(s), (std::vector<std::size_t>{1, 0, 2}));
    std::string text;
    fmt_solution(s, text, FormatOptions::text());
    EXPECT_EQ(text,
              "x  y    z │ feas   raw   obj count\n"
              "0 -2 2.25 │    t -0.75 -0.75     1\n"
              "1  3  0.5 │    t   1.5   1.5     2\n"
              "1 10 -1.0 │    f   4.0   4.0     3\n\n"
              "Total samples: 6\nUnique samples: 3\nTotal variables: 3");
    std::string row;
    // The row layout transposes the table: each variable becomes one line, with its cells
    // right-aligned to the cell width of 5.
    fmt_solution(s, row,
                 FormatOptions::table({80, 5, 10, 10, MetadataPosition::Hide, TableLayout::Row}));
    EXPECT_TRUE(row.starts_with("x     0     1     1\ny    -2     3    10\n"));
    std::string debug;
    EXPECT_THROW(fmt_solution(s, debug, FormatOptions::debug()), InternalFailure);
}

}  // namespace
}  // namespace qm
