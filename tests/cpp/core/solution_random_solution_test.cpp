/*
 * Checks Solution::from_random, which draws values for every variable of an ArcEnv from a seeded
 * ChaCha12 stream and merges identical rows into counts. The helpers build a four-variable
 * environment with one variable of each drawn type and wrap it in a RandomSource with a sense. The
 * tests cover reproducibility per seed, the column-by-column draw order, the value range of each
 * type, the error messages for bounds that cannot be sampled, and edge cases such as zero samples,
 * InvertedBinary-only environments and an evaluate callback.
 */
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/environment/arc_env.hpp"
#include "core/solution/random/chacha12.hpp"
#include "core/solution/random/seed.hpp"
#include "core/solution/random_solution.hpp"

namespace qm {
namespace {

// Shorthand for the lower and upper bound pair given to add_variable; both plain doubles and
// Bound::unbounded() convert to Bound here.
LazyBounds bounds(Bound lo, Bound hi) { return LazyBounds{lo, hi}; }

// The sense defaults to Minimize and the third member is value-initialised; the test that needs an
// evaluate hook assigns it afterwards.
RandomSource source_of(const ArcEnv& env, Sense sense = Sense::Minimize) {
    return RandomSource{env, sense, {}};
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
// returning void. The creation order b, s, i, r becomes the column order checked by variable_names
// below.
ArcEnv mixed_env() {
    ArcEnv env = ArcEnv::create();
    EXPECT_TRUE(env.add_variable("b", Vtype::Binary).has_value());
    EXPECT_TRUE(env.add_variable("s", Vtype::Spin).has_value());
    EXPECT_TRUE(env.add_variable("i", Vtype::Integer, bounds(2.0, 5.0)).has_value());
    EXPECT_TRUE(env.add_variable("r", Vtype::Real, bounds(-1.0, 1.0)).has_value());
    return env;
}

TEST(SolutionRandom, SeededDrawsAreReproducible) {
    const ArcEnv env = mixed_env();
    // The same seed, 17, must give identical samples and counts twice, while seed 18 must give
    // different samples.
    const Solution a = Solution::from_random(200, 17, source_of(env)).value();
    const Solution b = Solution::from_random(200, 17, source_of(env)).value();
    EXPECT_EQ(a.samples(), b.samples());
    EXPECT_EQ(a.counts(), b.counts());
    EXPECT_EQ(a.total_count(), 200u);
    EXPECT_EQ(a.variable_names(), (std::vector<std::string>{"b", "s", "i", "r"}));
    const Solution c = Solution::from_random(200, 18, source_of(env)).value();
    EXPECT_NE(a.samples(), c.samples());
    // Random sampling fills timing but leaves its qpu part empty, and sets none of obj_values,
    // raw_energies or feasible.
    EXPECT_TRUE(a.timing().has_value());
    EXPECT_FALSE(a.timing()->qpu.has_value());
    EXPECT_FALSE(a.obj_values() || a.raw_energies() || a.feasible());
    // Without a seed the key comes from the operating system.
    EXPECT_EQ(Solution::from_random(50, std::nullopt, source_of(env))->total_count(), 50u);
}

TEST(SolutionRandom, ColumnsFollowTheDrawRules) {
    // One column per variable in creation order; each variable takes all its draws before the next.
    ArcEnv env = ArcEnv::create();
    ASSERT_TRUE(env.add_variable("b", Vtype::Binary).has_value());
    ASSERT_TRUE(env.add_variable("s", Vtype::Spin).has_value());
    // Replays the expected draws for seed 99 by hand: all five b draws come before any s draw, and
    // each draw uses one 32-bit word.
    random::ChaCha12 rng(random::key_from_seed(99));
    std::vector<double> b(5), s(5);
    // Shifting right by 31 keeps only the top bit, so each binary value is 0 or 1.
    for (auto& v : b) v = rng.next_u32() >> 31;
    // 2 * bit - 1 maps bit 0 to -1 and bit 1 to +1.
    for (auto& v : s) v = 2.0 * (rng.next_u32() >> 31) - 1.0;
    const Solution got = Solution::from_random(5, 99, source_of(env)).value();
    // Aggregation keeps first occurrences in order, so the first sample is the first draw.
    EXPECT_EQ(got.cell(0, 0), b[0]);
    // Cell (0, 1) is the first s draw, taken only after all five b draws.
    EXPECT_EQ(got.cell(0, 1), s[0]);
    // Every value must lie in its type's domain: {0, 1} for the binary and {-1, 1} for the spin.
    for (const auto& [name, col] : got.samples())
        for (double v : col.values())
            EXPECT_TRUE(name == "b" ? (v == 0 || v == 1) : (v == -1 || v == 1));
}

TEST(SolutionRandom, Ranges) {
    const ArcEnv env = mixed_env();
    // 2000 draws of an integer in [2, 5] must hit each of the four values, and the reals must stay
    // inside the closed interval [-1, 1].
    const Solution s = Solution::from_random(2000, 5, source_of(env)).value();
    std::set<double> ints;
    for (double v : s.samples().at("i").values()) ints.insert(v);
    EXPECT_EQ(ints, (std::set<double>{2, 3, 4, 5}));
    for (double v : s.samples().at("r").values()) {
        EXPECT_GE(v, -1.0);
        EXPECT_LE(v, 1.0);
    }

    // Equal bounds allow only one possible row, so all 100 draws merge into a single sample with
    // count 100.
    ArcEnv fixed = ArcEnv::create();
    ASSERT_TRUE(fixed.add_variable("i", Vtype::Integer, bounds(3.0, 3.0)).has_value());
    ASSERT_TRUE(fixed.add_variable("r", Vtype::Real, bounds(1.5, 1.5)).has_value());
    const Solution f = Solution::from_random(100, 1, source_of(fixed)).value();
    EXPECT_EQ(f.num_samples(), 1u);
    EXPECT_EQ(f.counts(), (std::vector<uint64_t>{100}));
    EXPECT_EQ(f.cell(0, 0), 3.0);
    EXPECT_EQ(f.cell(0, 1), 1.5);

    ArcEnv wide = ArcEnv::create();
    ASSERT_TRUE(
        wide.add_variable("i", Vtype::Integer, bounds(Bound::unbounded(), Bound::unbounded()))
            .has_value());
    // With both bounds unbounded, the integer draw spans the full 64-bit range, so among 100 draws
    // at least one magnitude should exceed 2^32.
    const Solution w = Solution::from_random(100, 2, source_of(wide)).value();
    bool beyond_32_bits = false;
    for (double v : w.samples().at("i").values()) beyond_32_bits |= std::abs(v) > 4294967296.0;
    EXPECT_TRUE(beyond_32_bits);
}

TEST(SolutionRandom, Failures) {
    struct Case {
        Vtype vtype;
        LazyBounds b;
        const char* message;
    };
    // Each message is "random sampling failed due to: " followed by the uniform-distribution error
    // text. 1e19 lies outside the int64 range and gives "unexpected bounds", inverted bounds give
    // the empty-range text, and a real with an unbounded side gives the non-finite text.
    const Case cases[] = {
        {Vtype::Integer, bounds(0.0, 1e19), "random sampling failed due to: unexpected bounds."},
        {Vtype::Integer, bounds(-1e19, 0.0), "random sampling failed due to: unexpected bounds."},
        {Vtype::Integer, bounds(5.0, 4.0),
         "random sampling failed due to: low > high (or equal if exclusive) in uniform "
         "distribution"},
        {Vtype::Real, bounds(0.0, Bound::unbounded()),
         "random sampling failed due to: Non-finite range in uniform distribution"},
        {Vtype::Real, bounds(Bound::unbounded(), Bound::unbounded()),
         "random sampling failed due to: Non-finite range in uniform distribution"},
        {Vtype::Real, bounds(2.0, 1.0),
         "random sampling failed due to: low > high (or equal if exclusive) in uniform "
         "distribution"},
    };
    for (const auto& c : cases) {
        ArcEnv env = ArcEnv::create();
        ASSERT_TRUE(env.add_variable("ok", Vtype::Binary).has_value());
        // add_variable accepts these bounds; the failure only appears once sampling starts.
        ASSERT_TRUE(env.add_variable("x", c.vtype, c.b).has_value()) << c.message;
        // The valid binary "ok" does not rescue the call, because one bad variable fails the whole
        // draw.
        const auto r = Solution::from_random(3, 1, source_of(env));
        ASSERT_FALSE(r.has_value()) << c.message;
        EXPECT_EQ(r.error().kind(), ModelError::Kind::RandomSampling);
        EXPECT_EQ(r.error().message(), c.message);
    }
}

TEST(SolutionRandom, EdgeSizesAndSources) {
    const ArcEnv env = mixed_env();
    // n = 0 still gives four columns, but no rows and no counts.
    const Solution none = Solution::from_random(0, 3, source_of(env)).value();
    EXPECT_EQ(none.num_variables(), 4u);
    EXPECT_EQ(none.num_samples(), 0u);
    EXPECT_TRUE(none.counts().empty());

    ArcEnv one = ArcEnv::create();
    ASSERT_TRUE(one.add_variable("x", Vtype::Binary).has_value());
    // A single binary has only two possible rows, so 100 draws merge into at most two samples, and
    // the Maximize sense is carried into the result.
    const Solution two = Solution::from_random(100, 3, source_of(one, Sense::Maximize)).value();
    EXPECT_LE(two.num_samples(), 2u);
    EXPECT_EQ(two.total_count(), 100u);
    EXPECT_EQ(two.sense(), Sense::Maximize);

    // Only InvertedBinary variables: no columns, n counts of one.
    ArcEnv inv = ArcEnv::create();
    ASSERT_TRUE(inv.add_variable("y", Vtype::InvertedBinary).has_value());
    const Solution ones = Solution::from_random(4, 3, source_of(inv)).value();
    EXPECT_EQ(ones.num_variables(), 0u);
    EXPECT_EQ(ones.counts(), (std::vector<uint64_t>(4, 1)));

    // An evaluation hook sees the aggregated solution and its result is returned.
    RandomSource src = source_of(one, Sense::Maximize);
    src.evaluate = [](const Solution& s) -> Result<Solution> {
        Solution out = s;
        // One objective value per aggregated row, so the count equals num_rows of the solution the
        // hook receives.
        QM_TRY(out.set_obj_values(std::vector<double>(s.num_rows(), 1.0)));
        return out;
    };
    const Solution evaluated = Solution::from_random(10, 3, src).value();
    // obj_values having num_samples entries shows that the hook's output is what from_random
    // returns.
    EXPECT_EQ(evaluated.obj_values()->size(), evaluated.num_samples());
}

}  // namespace
}  // namespace qm
