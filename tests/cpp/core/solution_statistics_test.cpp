/*
 * Tests the statistics helpers in qm::stats and the Solution methods that wrap them. The free
 * functions take per-row counts with values or feasibility flags and use only their common prefix.
 * The cases fix a total order over doubles that includes the sign of NaN, means that are NaN on
 * empty or zero weight, an exp(-beta * value) weighting that stays finite for huge exponents, cvar
 * over the lowest share of values, and tolerance-based best indices. The second half builds
 * Solutions from parts and checks which field each method reads, the order of parameter checks and
 * the exact error messages.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "core/solution/statistics.hpp"

namespace qm::stats {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Negating a quiet NaN sets its sign bit, which total_less orders before -inf; a positive NaN goes
// after +inf.
const double kNegNaN = -std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

bool same_bits_or_nan(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(SolutionStatistics, TotalOrder) {
    const std::vector<double> ascending = {kNegNaN,
                                           -kInf,
                                           -1.0,
                                           -std::numeric_limits<double>::denorm_min(),
                                           -0.0,
                                           0.0,
                                           std::numeric_limits<double>::denorm_min(),
                                           1.0,
                                           kInf,
                                           kNaN};
    ASSERT_TRUE(std::signbit(kNegNaN));
    // Each neighbouring pair must be ordered strictly one way only. -0.0 sorts before 0.0, and the
    // denormals sit between the zeros and ±1.
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        EXPECT_TRUE(total_less(ascending[i], ascending[i + 1])) << i;
        EXPECT_FALSE(total_less(ascending[i + 1], ascending[i])) << i;
    }
    // A value is never less than itself, even a NaN.
    EXPECT_FALSE(total_less(kNaN, kNaN));
}

TEST(SolutionStatistics, ExpectationAndFeasibility) {
    struct Case {
        std::vector<uint64_t> counts;
        std::vector<double> values;
        double expected;
    };
    // expectation = sum(count * value) / sum(count) over the common prefix; for example, (1*2 +
    // 3*4) / 4 = 3.5. Empty or all-zero counts give 0/0 = NaN. A NaN value propagates, +inf stays
    // +inf, -inf plus +inf is NaN, and a zero count removes a finite value.
    const Case cases[] = {
        {{1, 3}, {2.0, 4.0}, 3.5},
        {{1, 3}, {2.0, 4.0, 100.0}, 3.5},  // common prefix only
        {{}, {}, kNaN},
        {{0, 0}, {1.0, 2.0}, kNaN},
        {{1, 1}, {1.0, kNaN}, kNaN},
        {{1, 1}, {1.0, kInf}, kInf},
        {{1, 1}, {-kInf, kInf}, kNaN},
        {{2, 0}, {1.0, 5.0}, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(same_bits_or_nan(expectation(c.counts, c.values), c.expected)) << c.expected;

    // The ratio is feasible weight over total weight: {2, 2} with {true, false} gives 2/4 = 0.5,
    // and a zero total gives NaN.
    EXPECT_EQ(feasibility_ratio(std::vector<uint64_t>{2, 2}, {true, false}), 0.5);
    EXPECT_TRUE(std::isnan(feasibility_ratio(std::vector<uint64_t>{0, 0}, {true, false})));
    EXPECT_TRUE(std::isnan(feasibility_ratio(std::vector<uint64_t>{}, {})));
    // Count 7 has no flag and is ignored, so the ratio is 4/4 = 1.
    EXPECT_EQ(feasibility_ratio(std::vector<uint64_t>{1, 3, 7}, {true, true}), 1.0);
    // Count sums beyond 2^64 - 1 do not wrap.
    const uint64_t big = std::numeric_limits<uint64_t>::max();
    // The feasible sum is big + 2 = 2^64 + 1 and the total is 2^65, a ratio that rounds to 0.5.
    // 64-bit wrapping would give 1 and 0 instead.
    EXPECT_EQ(feasibility_ratio(std::vector<uint64_t>{big, big, 2}, {true, false, true}), 0.5);
}

TEST(SolutionStatistics, TemperatureWeighted) {
    const std::vector<uint64_t> counts = {1, 3, 2};
    const std::vector<double> values = {2.0, -4.0, 0.25};
    // beta 0 is the plain weighted mean, bit for bit.
    EXPECT_EQ(temperature_weighted(counts, values, 0.0), expectation(counts, values));
    EXPECT_EQ(temperature_weighted(counts, values, -0.0), expectation(counts, values));

    // Matches the unshifted formula where that one does not overflow.
    const double beta = 0.7;
    double d = 0, n = 0;
    for (int i = 0; i < 3; ++i) {
        // The weight is count * exp(-beta * value), so lower values weigh more, and the result is
        // sum(w * v) / sum(w).
        const double t = static_cast<double>(counts[i]) * std::exp(values[i] * -beta);
        d += t;
        n += t * values[i];
    }
    EXPECT_EQ(temperature_weighted(counts, values, beta), n / d);  // bit for bit
    // Where no weight overflows or all vanish, the plain sums are kept even when a shift would
    // round differently.
    const std::vector<double> wide = {-700.0, 0.1, 3.3};
    // With beta 1, exp(700) is about 1e304 and still finite, so the function must keep the
    // unshifted sums.
    d = 0, n = 0;
    for (int i = 0; i < 3; ++i) {
        const double t = static_cast<double>(counts[i]) * std::exp(wide[i] * -1.0);
        d += t;
        n += t * wide[i];
    }
    EXPECT_EQ(temperature_weighted(counts, wide, 1.0), n / d);

    // Exponents far beyond the float range still give the dominating value.
    EXPECT_DOUBLE_EQ(temperature_weighted(std::vector<uint64_t>{1, 1},
                                          std::vector<double>{-1000.0, -999.0}, 1.0),
                     (-1000.0 + -999.0 * std::exp(-1.0)) / (1.0 + std::exp(-1.0)));
    // Here both weights, exp(-1000) and exp(-2000), underflow to zero. After a shift, the relative
    // weights 1 and e^-1000 leave the lower value, 1000.
    EXPECT_DOUBLE_EQ(
        temperature_weighted(std::vector<uint64_t>{1, 1}, std::vector<double>{1000.0, 2000.0}, 1.0),
        1000.0);

    // A NaN value, empty input or all-zero counts each give NaN.
    EXPECT_TRUE(std::isnan(
        temperature_weighted(std::vector<uint64_t>{1, 1}, std::vector<double>{1.0, kNaN}, 1.0)));
    EXPECT_TRUE(
        std::isnan(temperature_weighted(std::vector<uint64_t>{}, std::vector<double>{}, 1.0)));
    EXPECT_TRUE(
        std::isnan(temperature_weighted(std::vector<uint64_t>{0}, std::vector<double>{1.0}, 1.0)));
}

TEST(SolutionStatistics, Cvar) {
    struct Case {
        std::vector<double> values;
        double alpha;
        double expected;
    };
    // cvar sorts the values by total_less and averages the lowest alpha share. For example, {4, 1,
    // 3, 2} at 0.5 takes 1 and 2, giving 1.5; at 1.0 it takes all four; and {5, 3, 9} at 0.3 gives
    // the smallest value, 3.
    const Case cases[] = {
        {{4.0, 1.0, 3.0, 2.0}, 0.5, 1.5},
        {{4.0, 1.0, 3.0, 2.0}, 1.0, 2.5},
        {{5.0, 3.0, 9.0}, 0.3, 3.0},
        {{1.0, kNaN}, 0.5, 1.0},      // a positive NaN sorts last
        {{1.0, kNegNaN}, 0.5, kNaN},  // a negative NaN sorts first
        {{-kInf, 1.0, 2.0}, 0.3, -kInf},
        {{}, 0.5, kNaN},
        {{7.0}, std::numeric_limits<double>::denorm_min(), 7.0},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(same_bits_or_nan(cvar(c.values, c.alpha), c.expected)) << c.alpha;
    const std::vector<double> zeros = {-0.0};
    // With a single -0.0, the result must keep the sign bit; a sum started from +0.0 would give
    // +0.0.
    EXPECT_TRUE(std::signbit(cvar(zeros, 1.0)));
}

TEST(SolutionStatistics, BestIndices) {
    using V = std::vector<std::size_t>;
    struct Case {
        std::vector<bool> feasible;
        std::vector<double> values;
        bool maximize;
        std::optional<V> expected;
    };
    // Rows must be feasible and within about one unit in the last place of the best feasible value
    // under total_less. So 1 + 2^-52 ties with 1 but 1 + 2^-51 does not, and 1e20 + 16384 is one
    // step above 1e20. An infinite or NaN best gives an empty list, while no feasible row at all
    // gives nullopt.
    const Case cases[] = {
        {{true, false, true, true}, {2.0, 0.5, 0.5, 0.75}, false, V{2}},
        {{true, true, true, true}, {2.0, 0.5, 0.5, 0.75}, false, V{1, 2}},
        {{true, false, true, true}, {2.0, 0.5, 0.5, 0.75}, true, V{0}},
        {{true, true}, {1.0, 1.0 + 0x1p-52}, false, V{0, 1}},
        {{true, true}, {1.0, 1.0 + 0x1p-51}, false, V{0}},
        {{true, true}, {1e20, 1e20 + 16384}, true, V{0, 1}},
        {{true, true}, {-kInf, 1.0}, false, V{}},
        {{true, true}, {kInf, 1.0}, true, V{}},
        {{true, true}, {1.0, kInf}, false, V{0}},  // inf is not within any tolerance of 1
        {{true, true}, {kNaN, 1.0}, true, V{}},    // +NaN is the largest
        {{true, true}, {kNaN, 1.0}, false, V{1}},
        {{true, true}, {0.0, -0.0}, false, V{0, 1}},  // -0.0 is best; 0.0 is within tolerance
        {{false, false}, {1.0, 2.0}, false, std::nullopt},
        {{}, {}, false, std::nullopt},
        {{true, true, true}, {3.0, 1.0}, false, V{1}},  // common prefix only
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        EXPECT_EQ(best_indices(c.feasible, c.values, c.maximize), c.expected) << k;
    }
}

}  // namespace
}  // namespace qm::stats

// The statistics as solution methods: parameter checks, array selection and messages.
#include "core/solution/solution.hpp"

namespace qm {
namespace {

// Builds a Solution with only counts, objective values, feasibility flags and sense; value()
// unwraps the result of from_parts.
Solution with_values(std::vector<uint64_t> counts, std::optional<std::vector<double>> obj,
                     std::optional<std::vector<bool>> feasible = {},
                     Sense sense = Sense::Minimize) {
    SolutionParts p;
    p.counts = std::move(counts);
    p.obj_values = std::move(obj);
    p.feasible = std::move(feasible);
    p.sense = sense;
    return Solution::from_parts(std::move(p)).value();
}

TEST(SolutionStatisticsMethods, ErrorsAndOrderOfChecks) {
    // none has counts but no obj_values, raw_energies or feasible, so each method names the part
    // it lacks.
    const Solution none = with_values({1, 1}, std::nullopt);
    struct Case {
        Result<double> got;
        const char* message;
    };
    // The parameter is checked before the field. temperature_weighted with -1, NaN or inf fails on
    // beta even though obj_values is missing, and only beta 0 reaches the field error. alpha must
    // lie in (0, 1], so 0 and -0 fail, and the value is printed back as given, for example
    // 1.0000001.
    const Case cases[] = {
        {none.expectation_value(), "error during computation: Field 'obj_values' not evaluated."},
        {none.expectation_value(ValueSource::Raw),
         "error during computation: Field 'raw_energies' not evaluated."},
        {none.feasibility_ratio(), "error during computation: feasible is not set."},
        {none.temperature_weighted(-1.0), "error during computation: beta needs to be >= 0, is -1"},
        {none.temperature_weighted(std::nan("")),
         "error during computation: beta needs to be >= 0, is NaN"},
        {none.temperature_weighted(INFINITY),
         "error during computation: beta needs to be >= 0, is inf"},
        {none.temperature_weighted(0.0),
         "error during computation: Field 'obj_values' not evaluated."},
        {none.cvar(0.0), "error during computation: alpha not in (0, 1], is 0"},
        {none.cvar(-0.0), "error during computation: alpha not in (0, 1], is -0"},
        {none.cvar(1.0000001), "error during computation: alpha not in (0, 1], is 1.0000001"},
        {none.cvar(std::nan("")), "error during computation: alpha not in (0, 1], is NaN"},
        {none.cvar(1.0, ValueSource::Raw),
         "error during computation: Field 'raw_energies' not evaluated."},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.got.has_value()) << c.message;
        EXPECT_EQ(c.got.error().kind(), ModelError::Kind::Computation);
        EXPECT_EQ(c.got.error().message(), c.message);
    }
    // -0.0 passes the beta check, so the error comes from the missing field instead.
    EXPECT_TRUE(none.temperature_weighted(-0.0, ValueSource::Obj)
                    .error()
                    .message()
                    .ends_with("not evaluated."));
}

TEST(SolutionStatisticsMethods, Values) {
    const Solution s =
        with_values({1, 3}, std::vector<double>{2.0, 4.0}, std::vector<bool>{true, false});
    // The default source is Obj: (1*2 + 3*4) / 4 = 3.5. The feasibility ratio counts only the
    // first row's weight, giving 1/4.
    EXPECT_EQ(s.expectation_value().value(), 3.5);
    EXPECT_EQ(s.expectation_value(ValueSource::Obj).value(), 3.5);
    EXPECT_EQ(s.feasibility_ratio().value(), 0.25);
    EXPECT_EQ(s.temperature_weighted(0.0).value(), 3.5);
    // cvar gives 2.0 rather than the count-weighted 3.0, so it works on the per-row values alone.
    EXPECT_EQ(s.cvar(0.5).value(), 2.0);

    const Solution empty = with_values({}, std::vector<double>{});
    // No rows gives NaN statistics and no best, with or without an empty feasible vector.
    EXPECT_TRUE(std::isnan(empty.expectation_value().value()));
    EXPECT_TRUE(std::isnan(empty.cvar(0.5).value()));
    EXPECT_FALSE(empty.best().has_value());
    EXPECT_FALSE(with_values({}, std::vector<double>{}, std::vector<bool>{}).best().has_value());
}

TEST(SolutionStatisticsMethods, Best) {
    const Solution s = with_values({1, 1, 1, 1}, std::vector<double>{2.0, 0.5, 0.5, 0.75},
                                   std::vector<bool>{true, false, true, true});
    const auto best = s.best();
    ASSERT_TRUE(best.has_value());
    ASSERT_EQ(best->size(), 1u);
    EXPECT_EQ((*best)[0].index(), 2u);
    // Each entry of best() refers back to s and carries its row index.
    EXPECT_EQ(&(*best)[0].solution(), &s);
    const Solution m = with_values({1, 1, 1, 1}, std::vector<double>{2.0, 0.5, 0.5, 0.75},
                                   std::vector<bool>{true, false, true, true}, Sense::Maximize);
    // Maximize selects 2.0, at index 0.
    EXPECT_EQ(m.best_indices(), (std::vector<std::size_t>{0}));
    // Without feasible flags, best() returns no value.
    EXPECT_FALSE(with_values({1}, std::vector<double>{1.0}).best().has_value());
}

TEST(SolutionStatisticsMethods, HighestConstraintViolation) {
    Solution s = with_values({9, 1, 1}, std::nullopt);
    EXPECT_EQ(s.highest_constraint_violation().error().message(),
              "error during computation: constraints is not set.");
    // Violations are per row, not weighted by the counts {9, 1, 1}: a fails in rows 1 and 2 and b
    // in row 0. That gives a = 2 against b = 1, while weighting would give b = 9.
    ASSERT_TRUE(s.set_constraints(FlagMap{{"a", {true, false, false}}, {"b", {false, true, true}}})
                    .has_value());
    EXPECT_EQ(s.highest_constraint_violation().value(), "a");
    EXPECT_EQ(s.violations_by_constraint(),
              (std::unordered_map<std::string, std::size_t>{{"a", 2}, {"b", 1}}));
    ASSERT_TRUE(s.set_constraints(FlagMap{{"a", {true, true, true}}, {"b", {true, true, true}}})
                    .has_value());
    // No violations gives a successful result that holds an empty optional.
    EXPECT_EQ(s.highest_constraint_violation().value(), std::nullopt);
    // Ties go to the first name in insertion order.
    for (const char* first : {"a", "b"}) {
        // Both names have exactly one violation in each pass, so only insertion order decides the
        // winner.
        const std::string other = first == std::string("a") ? "b" : "a";
        ASSERT_TRUE(
            s.set_constraints(FlagMap{{first, {false, true, true}}, {other, {true, false, true}}})
                .has_value());
        EXPECT_EQ(s.highest_constraint_violation().value(), first);
    }
}

}  // namespace
}  // namespace qm
