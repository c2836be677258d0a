/*
 * Checks saturating_cast from floating point to six integer widths. Values are truncated toward
 * zero, NaN of either sign gives 0, and anything past a target's range clamps to its nearest
 * bound. Each row holds one input and its expected result for every target. A second test checks
 * that float inputs work and that the cast can be evaluated at compile time.
 */
#include "support/saturating_cast.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace qm {
namespace {

// Infinities and NaN take part as ordinary table inputs.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One row per input, the expected result for each target type.
struct Row {
    double in;
    std::int64_t i64;
    std::uint64_t u64;
    std::int32_t i32;
    std::uint32_t u32;
    std::int8_t i8;
    std::uint8_t u8;
};

constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Inputs sit on either side of each bound. For example 128.0 gives 127 as int8 but 128 as uint8,
// and -1.9 truncates to -1 for signed targets but clamps to 0 for unsigned ones.
// 9223372036854774784 is 2^63 - 1024, the largest double below 2^63, so it still fits int64
// exactly, while 2^63 itself clamps. 18446744073709549568 is 2^64 - 2048, the largest double below
// 2^64.
const Row kRows[] = {
    {0.0, 0, 0, 0, 0, 0, 0},
    {-0.0, 0, 0, 0, 0, 0, 0},
    {kNaN, 0, 0, 0, 0, 0, 0},
    {-kNaN, 0, 0, 0, 0, 0, 0},
    {1.9, 1, 1, 1, 1, 1, 1},
    {-1.9, -1, 0, -1, 0, -1, 0},
    {-0.5, 0, 0, 0, 0, 0, 0},
    {127.9, 127, 127, 127, 127, 127, 127},
    {128.0, 128, 128, 128, 128, 127, 128},
    {-128.9, -128, 0, -128, 0, -128, 0},
    {-129.0, -129, 0, -129, 0, -128, 0},
    {255.5, 255, 255, 255, 255, 127, 255},
    {256.0, 256, 256, 256, 256, 127, 255},
    {2147483647.5, 2147483647, 2147483647, kI32Max, 2147483647, 127, 255},
    {2147483648.0, 2147483648, 2147483648, kI32Max, 2147483648u, 127, 255},
    {-2147483648.9, -2147483648, 0, kI32Min, 0, -128, 0},
    {-2147483649.0, -2147483649, 0, kI32Min, 0, -128, 0},
    {4294967295.0, 4294967295, 4294967295u, kI32Max, kU32Max, 127, 255},
    {4294967296.0, 4294967296, 4294967296u, kI32Max, kU32Max, 127, 255},
    {9223372036854774784.0, 9223372036854774784, 9223372036854774784u, kI32Max, kU32Max, 127, 255},
    {9223372036854775808.0, kI64Max, 9223372036854775808u, kI32Max, kU32Max, 127, 255},
    {-9223372036854775808.0, kI64Min, 0, kI32Min, 0, -128, 0},
    {-9223372036854777856.0, kI64Min, 0, kI32Min, 0, -128, 0},
    {18446744073709549568.0, kI64Max, 18446744073709549568u, kI32Max, kU32Max, 127, 255},
    {18446744073709551616.0, kI64Max, kU64Max, kI32Max, kU32Max, 127, 255},
    {1e300, kI64Max, kU64Max, kI32Max, kU32Max, 127, 255},
    {kInf, kI64Max, kU64Max, kI32Max, kU32Max, 127, 255},
    {-kInf, kI64Min, 0, kI32Min, 0, -128, 0},
};

TEST(SupportSaturatingCast, Table) {
    for (const auto& r : kRows) {
        // Tags any failure with the row's input, since the loop alone would not show which row
        // failed.
        SCOPED_TRACE(r.in);
        EXPECT_EQ(saturating_cast<std::int64_t>(r.in), r.i64);
        EXPECT_EQ(saturating_cast<std::uint64_t>(r.in), r.u64);
        EXPECT_EQ(saturating_cast<std::int32_t>(r.in), r.i32);
        EXPECT_EQ(saturating_cast<std::uint32_t>(r.in), r.u32);
        EXPECT_EQ(saturating_cast<std::int8_t>(r.in), r.i8);
        EXPECT_EQ(saturating_cast<std::uint8_t>(r.in), r.u8);
    }
}

TEST(SupportSaturatingCast, FloatSourceAndConstexpr) {
    // static_assert proves the cast is constexpr: 3e9f exceeds the int32 maximum and clamps to it.
    static_assert(saturating_cast<std::int32_t>(3e9f) == kI32Max);
    static_assert(saturating_cast<std::uint8_t>(-1.0f) == 0);
    static_assert(saturating_cast<std::int64_t>(-2.75) == -2);
    EXPECT_EQ(saturating_cast<std::int64_t>(std::numeric_limits<float>::quiet_NaN()), 0);
    // 1e20 is past the uint64 maximum, so a float source saturates just like a double.
    EXPECT_EQ(saturating_cast<std::uint64_t>(1e20f), kU64Max);
}

}  // namespace
}  // namespace qm
