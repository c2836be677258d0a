/*
 * Checks the sample ordering, the column and row table layouts, and the summary block of the
 * solution table renderers, fed directly with a SolutionSource instead of a Solution. A Fixture
 * owns the names, columns and optional lists, and source() builds a SolutionSource that points
 * into them. A source is therefore usable only while its Fixture lives and stays unchanged. Most
 * tests render the three-sample worked example under different line widths, layouts and metadata
 * positions, and compare the result with golden text followed by the summary block.
 */
#include "io/solution_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "io/solution_source.hpp"
#include "support/internal_failure.hpp"

namespace qm {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A solution gathered the way the renderers read one, built from plain lists.
struct Fixture {
    std::vector<std::string> names;
    std::vector<ColElement> columns;
    std::vector<std::uint64_t> counts;
    // An absent optional list becomes a null pointer in the source, and the tables show a ? cell
    // for it.
    std::optional<std::vector<double>> raw, obj;
    std::optional<std::vector<bool>> feasible;
    std::optional<Timing> timing;
    bool maximize = false;

    // Names and columns are kept in two parallel vectors, which source() pairs by index.
    void column(std::string name, ColKind kind, std::vector<double> values) {
        names.push_back(std::move(name));
        columns.push_back(ColElement::from_stored(kind, std::move(values)));
    }
    // Each column entry points at the Fixture's own element. total_count is summed here, and the
    // summary prints it as Total samples: 2 + 1 + 3 = 6 in the worked example.
    SolutionSource source() const {
        SolutionSource s;
        for (std::size_t i = 0; i < columns.size(); ++i)
            s.columns.push_back({names[i], &columns[i]});
        s.counts = counts;
        s.raw_energies = raw ? &*raw : nullptr;
        s.obj_values = obj ? &*obj : nullptr;
        s.feasible = feasible ? &*feasible : nullptr;
        s.timing = timing ? &*timing : nullptr;
        s.maximize = maximize;
        for (auto c : counts) s.total_count += c;
        return s;
    }
    // Column layout goes to table_column_layout; any other layout goes to the row renderer.
    std::string table(SolutionPrintOptions options) const {
        return options.layout == TableLayout::Column ? table_column_layout(source(), options)
                                                     : table_row_layout(source(), options);
    }
};

// The three-sample example: Binary x, Integer y, Real z.
Fixture worked_example() {
    Fixture f;
    f.column("x", ColKind::Binary, {1, 0, 1});
    f.column("y", ColKind::Integer, {3, -2, 10});
    f.column("z", ColKind::Real, {0.5, 2.25, -1.0});
    f.counts = {2, 1, 3};
    f.obj = {1.5, -0.75, 4.0};
    f.raw = {1.5, -0.75, 4.0};
    f.feasible = {true, true, false};
    return f;
}

// After two line breaks come the three totals: 6 is the count sum, then 3 sample rows and 3
// columns.
const char* const kSummary = "\n\nTotal samples: 6\nUnique samples: 3\nTotal variables: 3";

// Keeps the cell width at 5 and both count limits at 10, and varies only the line width, the
// layout and the metadata position.
SolutionPrintOptions options(std::uint64_t line, TableLayout layout,
                             MetadataPosition metadata = MetadataPosition::After) {
    return {line, 5, 10, 10, metadata, layout};
}

// Under Minimize, sample 1 (objective -0.75) comes first, then sample 0 (1.5), then the infeasible
// sample 2 with 4.0.
TEST(SolutionTableOrder, WorkedExampleOrder) {
    EXPECT_EQ(sample_order(worked_example().source()), (std::vector<std::size_t>{1, 0, 2}));
}

// The order cut to its first rows is the prefix of the whole order: many ties (feasibility,
// values, counts), both senses, -0.0 beside 0.0, infinities, and NaN (which takes the full sort).
TEST(SolutionTableOrder, CutOrderIsThePrefix) {
    // The pool repeats values and holds both zeros and an infinity, so ties between samples are
    // frequent.
    const double pool[] = {1.0, 2.0, -0.0, 0.0, std::numeric_limits<double>::infinity(), -3.5};
    for (int round = 0; round < 40; ++round) {
        Fixture f;
        const std::size_t n = 50;
        std::vector<double> cells(n, 0.0);
        f.column("x", ColKind::Binary, cells);
        f.obj.emplace();
        f.raw.emplace();
        f.feasible.emplace();
        // A fixed linear congruential generator, seeded per round, keeps the random data
        // reproducible.
        unsigned state = 12345u + static_cast<unsigned>(round);
        const auto next = [&] { return (state = state * 1103515245u + 12345u) >> 16; };
        for (std::size_t i = 0; i < n; ++i) {
            f.obj->push_back(pool[next() % 6]);
            f.raw->push_back(pool[next() % 6]);
            f.feasible->push_back(next() % 3 != 0);
            f.counts.push_back(next() % 3);
        }
        // Every fourth round puts a NaN into one objective value, and odd rounds maximize.
        if (round % 4 == 3) (*f.obj)[next() % n] = kNaN;
        f.maximize = round % 2 == 1;
        const std::vector<std::size_t> full = sample_order(f.source());
        // The limits cover zero, one, a middle value, n - 1, n and more than n. A limit above n
        // must return the whole order.
        for (std::size_t limit :
             {std::size_t{0}, std::size_t{1}, std::size_t{10}, n - 1, n, n + 5}) {
            const std::vector<std::size_t> cut = sample_order(f.source(), limit);
            ASSERT_EQ(cut,
                      std::vector<std::size_t>(full.begin(), full.begin() + std::min(limit, n)))
                << round << " " << limit;
        }
    }
}

// With no feasibility flags, Minimize sorts by ascending objective: the values 1, 3, 2, 2 give 0,
// 2, 3, 1, with the tied samples 2 and 3 in index order. Maximize gives 1, 2, 3, 0.
TEST(SolutionTableOrder, SenseFeasibilityAndFallThrough) {
    Fixture f;
    f.column("x", ColKind::Binary, {0, 0, 0, 0});
    f.counts = {1, 1, 1, 1};
    f.obj = {1, 3, 2, 2};
    EXPECT_EQ(sample_order(f.source()), (std::vector<std::size_t>{0, 2, 3, 1}));
    f.maximize = true;
    EXPECT_EQ(sample_order(f.source()), (std::vector<std::size_t>{1, 2, 3, 0}));
    // Equal objective values fall through to the raw energies, then to the counts.
    f.raw = {0, 0, 5, 5};
    // Samples 2 and 3 tie on objective 2 and raw energy 5. The larger count, 7, puts sample 3
    // first.
    f.counts = {1, 1, 1, 7};
    EXPECT_EQ(sample_order(f.source()), (std::vector<std::size_t>{1, 3, 2, 0}));
    // A feasible sample with the worst value still comes before every infeasible one.
    f.feasible = {true, false, false, false};
    // Sample 0 is feasible, so it leads despite the worst objective, 1, under Maximize. The other
    // three keep their earlier relative order.
    EXPECT_EQ(sample_order(f.source()), (std::vector<std::size_t>{0, 1, 3, 2}));
}

// With only counts, the order is by descending count, with ties in index order: counts 1, 3, 1, 3,
// 2 give 1, 3, 4, 0, 2.
TEST(SolutionTableOrder, CountsAloneAndNaNStayInBounds) {
    Fixture f;
    f.column("x", ColKind::Binary, {0, 0, 0, 0, 0});
    f.counts = {1, 3, 1, 3, 2};
    EXPECT_EQ(sample_order(f.source()), (std::vector<std::size_t>{1, 3, 4, 0, 2}));
    // NaN makes the comparison non-transitive; the order is still a permutation.
    f.obj = {kNaN, 1, kNaN, 0, kNaN};
    auto order = sample_order(f.source());
    // The exact order is not compared, only that each index appears exactly once.
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

struct LayoutCase {
    const char* what;
    SolutionPrintOptions options;
    const char* table;  // before the summary block
};

// Narrower lines drop variable columns from the right and show ... in their place, while the
// metadata columns stay. Before swaps the two sides of the │ divider, and Hide removes both the
// metadata and the divider. The row layout transposes the table and puts a ─ rule as wide as its
// lines between the variables and the metadata. It cuts samples from the right.
TEST(SolutionTableLayout, WorkedExampleGoldens) {
    const LayoutCase cases[] = {
        {"column 80", options(80, TableLayout::Column),
         "x  y    z │ feas   raw   obj count\n"
         "0 -2 2.25 │    t -0.75 -0.75     1\n"
         "1  3  0.5 │    t   1.5   1.5     2\n"
         "1 10 -1.0 │    f   4.0   4.0     3"},
        {"column 33", options(33, TableLayout::Column),
         "x  y     │ feas   raw   obj count\n"
         "0 -2 ... │    t -0.75 -0.75     1\n"
         "1  3 ... │    t   1.5   1.5     2\n"
         "1 10 ... │    f   4.0   4.0     3"},
        {"column 30", options(30, TableLayout::Column),
         "x     │ feas   raw   obj count\n"
         "0 ... │    t -0.75 -0.75     1\n"
         "1 ... │    t   1.5   1.5     2\n"
         "1 ... │    f   4.0   4.0     3"},
        {"column before", options(80, TableLayout::Column, MetadataPosition::Before),
         "feas   raw   obj count │ x  y    z\n"
         "   t -0.75 -0.75     1 │ 0 -2 2.25\n"
         "   t   1.5   1.5     2 │ 1  3  0.5\n"
         "   f   4.0   4.0     3 │ 1 10 -1.0"},
        {"column hide", options(80, TableLayout::Column, MetadataPosition::Hide),
         "x  y    z\n"
         "0 -2 2.25\n"
         "1  3  0.5\n"
         "1 10 -1.0"},
        {"row 80", options(80, TableLayout::Row),
         "         x     0     1     1\n"
         "         y    -2     3    10\n"
         "         z  2.25   0.5  -1.0\n"
         "────────────────────────────\n"
         "  feasible     t     t     f\n"
         "raw energy -0.75   1.5   4.0\n"
         "objective  -0.75   1.5   4.0\n"
         "     count     1     2     3"},
        {"row 20", options(20, TableLayout::Row),
         "         x     0 ...\n"
         "         y    -2 ...\n"
         "         z  2.25 ...\n"
         "────────────────────\n"
         "  feasible     t ...\n"
         "raw energy -0.75 ...\n"
         "objective  -0.75 ...\n"
         "     count     1 ..."},
        {"row before", options(80, TableLayout::Row, MetadataPosition::Before),
         "  feasible     t     t     f\n"
         "raw energy -0.75   1.5   4.0\n"
         "objective  -0.75   1.5   4.0\n"
         "     count     1     2     3\n"
         "────────────────────────────\n"
         "         x     0     1     1\n"
         "         y    -2     3    10\n"
         "         z  2.25   0.5  -1.0"},
        {"row hide", options(80, TableLayout::Row, MetadataPosition::Hide),
         "x     0     1     1\n"
         "y    -2     3    10\n"
         "z  2.25   0.5  -1.0"},
    };
    const Fixture f = worked_example();
    for (const auto& c : cases)
        EXPECT_EQ(f.table(c.options), std::string(c.table) + kSummary) << c.what;
}

// max_lines caps the sample rows in column layout and the variable lines in row layout. A ... line
// stands for whatever is left out.
TEST(SolutionTableLayout, MoreSamplesOrVariablesThanMaxLines) {
    const Fixture f = worked_example();
    SolutionPrintOptions column = options(80, TableLayout::Column);
    column.max_lines = 2;
    EXPECT_EQ(f.table(column), std::string("x  y    z │ feas   raw   obj count\n"
                                           "0 -2 2.25 │    t -0.75 -0.75     1\n"
                                           "1  3  0.5 │    t   1.5   1.5     2\n...") +
                                   kSummary);
    SolutionPrintOptions row = options(80, TableLayout::Row, MetadataPosition::Hide);
    row.max_lines = 1;
    // Binary cells are right-aligned in max(max_col_len, W[j]) before they are measured.
    EXPECT_EQ(f.table(row), std::string("x     0     1     1\n...") + kSummary);
}

// With no columns, the column layout prints only the metadata header, and Hide leaves just the
// summary. The row layout prints an empty variable line, a 10-character rule as wide as the
// labels, and then the labels.
TEST(SolutionTableLayout, NoColumnsAndMissingMetadata) {
    Fixture empty;
    const std::string block = "\n\nTotal samples: 0\nUnique samples: 0\nTotal variables: 0";
    EXPECT_EQ(empty.table(options(80, TableLayout::Column)), "│ feas raw obj count" + block);
    EXPECT_EQ(empty.table(options(80, TableLayout::Column, MetadataPosition::Hide)), block);
    EXPECT_EQ(empty.table(options(80, TableLayout::Row)),
              "\n──────────\n  feasible\nraw energy\nobjective \n     count" + block);

    // Without obj, raw or feasible lists, every metadata cell shows ?. Spin cells print as 1 and
    // -1.
    Fixture bare;
    bare.column("s", ColKind::Spin, {1, -1});
    bare.counts = {1, 1};
    EXPECT_EQ(bare.table(options(80, TableLayout::Column)),
              " s │ feas raw obj count\n"
              " 1 │    ?   ?   ?     1\n"
              "-1 │    ?   ?   ?     1"
              "\n\nTotal samples: 2\nUnique samples: 2\nTotal variables: 1");
    EXPECT_EQ(bare.table(options(80, TableLayout::Row)),
              "         s     1    -1\n"
              "──────────────────────\n"
              "  feasible     ?     ?\n"
              "raw energy     ?     ?\n"
              "objective      ?     ?\n"
              "     count     1     1"
              "\n\nTotal samples: 2\nUnique samples: 2\nTotal variables: 1");
}

// A name is cut to the column width in bytes, on a character boundary, and then right-aligned by
// characters. r│long keeps five bytes, r│l, which is three characters padded by two blanks.
TEST(SolutionTableLayout, NamesAreCutToTheirColumn) {
    Fixture f;
    f.column("abcdef", ColKind::Binary, {1});
    f.column("r│long", ColKind::Real, {kNaN});
    f.column("big", ColKind::Integer, {1e6});
    f.counts = {1};
    EXPECT_EQ(f.table(options(80, TableLayout::Column, MetadataPosition::Hide)),
              "abcde   r│l   big\n    1   NaN   1e6\n\nTotal samples: 1\nUnique samples: 1\nTotal "
              "variables: 3");
}

// Line budgets from 0 to 9 and cell widths from 0 to 70000 must still produce a table; only its
// ending with the summary block is checked.
TEST(SolutionTableLayout, TinyBudgetsNeverUnderflow) {
    const Fixture f = worked_example();
    for (std::uint64_t line : {0, 1, 5, 9}) {
        for (auto layout : {TableLayout::Row, TableLayout::Column}) {
            for (std::uint64_t width : {0, 1, 3, 70000}) {
                SolutionPrintOptions o{line, width, 10, 1, MetadataPosition::After, layout};
                EXPECT_TRUE(f.table(o).ends_with(kSummary)) << line << " " << width;
            }
        }
    }
    // The label column alone is wider than the budget: it stays, followed by " ...".
    EXPECT_EQ(f.table(options(8, TableLayout::Row, MetadataPosition::Hide)),
              std::string("x ...\ny ...\nz ...") + kSummary);
    // Not even the first sample's cell fits (every row ends at position 0): the label column
    // still stays, every line says that samples are left out, and the rule leaves room for it.
    EXPECT_EQ(f.table(options(5, TableLayout::Row, MetadataPosition::Hide)),
              std::string("x ...\ny ...\nz ...") + kSummary);
    // With metadata shown, the wider label column still stays. The rule spans the label plus "
    // ...", which is 14 characters.
    EXPECT_EQ(f.table(options(5, TableLayout::Row)),
              "         x ...\n"
              "         y ...\n"
              "         z ...\n"
              "──────────────\n"
              "  feasible ...\n"
              "raw energy ...\n"
              "objective  ...\n"
              "     count ..." +
                  std::string(kSummary));
}

TEST(SolutionTableLayout, RowLimitLowersLaterRows) {
    Fixture f;
    // Values of 1e9 need the exponent form 1.0e9 at width 5, which fills each cell.
    f.column("a", ColKind::Real, {1e9, 2e9, 3e9, 4e9, 5e9});
    f.column("b", ColKind::Integer, {1, 2, 3, 4, 5});
    f.counts = {5, 4, 3, 2, 1};
    // Row "a" passes the budget at position 3 (running length 6 + 6 + 6 + 6 > 18), which lowers
    // the limit to 3: row "b" keeps positions 0..3 only. The width check then keeps three table
    // columns (1 + 5 + 5 + 2 blanks fits into 18 - 4).
    EXPECT_EQ(
        f.table(SolutionPrintOptions{18, 5, 10, 10, MetadataPosition::Hide, TableLayout::Row}),
        "a 1.0e9 2.0e9 ...\nb     1     2 ..."
        "\n\nTotal samples: 15\nUnique samples: 5\nTotal variables: 2");
    // With room for everything, both rows show all five samples.
    EXPECT_TRUE(
        f.table(SolutionPrintOptions{80, 5, 10, 10, MetadataPosition::Hide, TableLayout::Row})
            .starts_with("a 1.0e9 2.0e9 3.0e9 4.0e9 5.0e9\nb     1     2     3     4     5\n"));
}

// A timing from 10 s to 11.5 s adds a Timing section with Total: 1.5s after the totals, and a qpu
// value adds a QPU line. Here an end before the start prints Total: 0s, whereas the repr shows the
// error message.
TEST(SolutionTableSummary, Timing) {
    Fixture f;
    f.timing = Timing{{10, 0}, {11, 500'000'000}, std::nullopt};
    EXPECT_EQ(
        metadata_block(f.source()),
        "\n\nTotal samples: 0\nUnique samples: 0\nTotal variables: 0\n\nTiming:\nTotal: 1.5s");
    f.timing->qpu = 0.25;
    EXPECT_TRUE(metadata_block(f.source()).ends_with("\nTotal: 1.5s\nQPU: 0.25s"));
    f.timing = Timing{{11, 0}, {10, 0}, std::nullopt};  // end before start
    EXPECT_TRUE(metadata_block(f.source()).ends_with("\nTotal: 0s"));
}

// The sample text is indented two blanks, followed by ": " and its count.
TEST(SolutionTableSummary, SampleRow) { EXPECT_EQ(sample_row("[1, 0]", 3), "  [1, 0]: 3"); }

// A counts list shorter than the columns throws InternalFailure instead of being read past its
// end.
TEST(SolutionTableSource, ShortListsAreInternalFailures) {
    Fixture f = worked_example();
    f.counts = {1};
    EXPECT_THROW(f.table(options(80, TableLayout::Column)), InternalFailure);
}

}  // namespace
}  // namespace qm
