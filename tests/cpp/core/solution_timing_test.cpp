/*
 * Checks the solution timing types. Instant splits signed nanoseconds by floor division, so the
 * sub-second part stays in 0 to 999,999,999 even before the epoch. Timing::total yields the
 * Duration from start to end or an Internal error when end precedes start. Timing equality counts
 * an absent QPU time as different from 0.0, and Timer::stop builds a Timing from a given start.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/solution/timing.hpp"

namespace qm {
namespace {

// Floor division example: -1,500,000,000 ns is -2 s plus 500,000,000 ns, since -2 + 0.5 = -1.5.
TEST(SolutionTiming, InstantsBefore1970UseFloorDivision) {
    struct Case {
        int64_t nanos;
        int64_t secs;
        uint32_t sub;
    };
    const Case cases[] = {
        {0, 0, 0},
        {1, 0, 1},
        {-1, -1, 999'999'999},
        {-1'000'000'000, -1, 0},
        {-1'500'000'000, -2, 500'000'000},
        {2'500'000'001, 2, 500'000'001},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Instant::from_unix_nanos(c.nanos), (Instant{c.secs, c.sub})) << c.nanos;
        EXPECT_EQ(Instant::from_parts(0, c.nanos), (Instant{c.secs, c.sub})) << c.nanos;
    }
    // 5 s minus 1 ns borrows a second: 4 s and 999,999,999 ns.
    EXPECT_EQ(Instant::from_parts(5, -1), (Instant{4, 999'999'999}));
    // Going 1 ns below the least int64 second cannot be represented, so from_parts returns
    // nothing.
    EXPECT_FALSE(Instant::from_parts(std::numeric_limits<int64_t>::min(), -1).has_value());
    EXPECT_LT((Instant{-1, 999'999'999}), (Instant{0, 0}));
}

TEST(SolutionTiming, Total) {
    const Timing same{{10, 5}, {10, 5}, std::nullopt};
    EXPECT_EQ(same.total().value(), (Duration{0, 0}));

    // 12.1 s - 10.9 s: 100,000,000 - 900,000,000 ns borrows one second, giving 1 s and 200,000,000
    // ns.
    const Timing borrow{{10, 900'000'000}, {12, 100'000'000}, std::nullopt};
    EXPECT_EQ(borrow.total().value(), (Duration{1, 200'000'000}));
    EXPECT_DOUBLE_EQ(borrow.total()->as_seconds(), 1.2);

    const Timing across_epoch{{-1, 999'999'999}, {0, 1}, std::nullopt};
    EXPECT_EQ(across_epoch.total().value(), (Duration{0, 2}));

    // The span from the least to the greatest int64 second is 2^64 - 1 seconds, which fits the
    // unsigned secs field exactly.
    const Timing extreme{
        {std::numeric_limits<int64_t>::min(), 0}, {std::numeric_limits<int64_t>::max(), 0}, {}};
    EXPECT_EQ(extreme.total()->secs, std::numeric_limits<uint64_t>::max());

    const Timing backwards{{10, 5}, {10, 4}, std::nullopt};
    const auto r = backwards.total();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), ModelError::Kind::Internal);
    EXPECT_EQ(r.error().detail(), "second time provided was later than self");
}

TEST(SolutionTiming, Equality) {
    const Timing a{{1, 2}, {3, 4}, std::nullopt};
    Timing b = a;
    EXPECT_EQ(a, b);
    b.qpu = 0.0;
    EXPECT_NE(a, b);  // absent QPU time differs from 0.0
    Timing c = b;
    // QPU times compare as doubles: -0.0 equals 0.0, and a NaN makes a Timing unequal to itself.
    c.qpu = -0.0;
    EXPECT_EQ(b, c);
    c.qpu = std::nan("");
    EXPECT_NE(c, c);
    Timing d = a;
    d.end.nanos = 5;
    EXPECT_NE(a, d);
}

TEST(SolutionTiming, TimerStop) {
    const Instant start = Timer::now();
    const Timing t = Timer::stop(start);
    EXPECT_EQ(t.start, start);
    EXPECT_FALSE(t.qpu.has_value());
    EXPECT_LT(t.start.nanos, 1'000'000'000u);
    EXPECT_GT(t.start.secs, 1'600'000'000);  // a wall-clock reading, not a monotonic one
}

}  // namespace
}  // namespace qm
