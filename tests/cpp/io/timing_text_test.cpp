/*
 * Checks the text of a Timing: each instant is printed as an RFC 3339 UTC time with a trimmed
 * fraction, and qpu as a plain number or None; the debug mode gives the same text.
 */
#include "io/timing_text.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qm {
namespace {

// Renders in the plain text mode, which every expected string below is written for.
std::string text_of(const Timing& timing) {
    std::string out;
    fmt_timing(timing, out, FormatOptions::text());
    return out;
}

// 2024-05-06T07:08:09Z
constexpr std::int64_t kMay6 = 1714979289;

TEST(TimingText, WorkedExamples) {
    Timing timing{{kMay6, 250'000'000}, {kMay6 + 1, 0}, std::nullopt};
    // 250'000'000 nanoseconds print as .25 because trailing zeros of the fraction drop, and a
    // whole second prints no fraction at all.
    EXPECT_EQ(text_of(timing),
              "Timing(start=2024-05-06T07:08:09.25Z, stop=2024-05-06T07:08:10Z, qpu=None)");
    timing.qpu = 0.5;
    EXPECT_EQ(text_of(timing),
              "Timing(start=2024-05-06T07:08:09.25Z, stop=2024-05-06T07:08:10Z, qpu=0.5)");
    EXPECT_EQ(FormatOptions::debug().mode, FormatMode::Debug);
    std::string debug;
    fmt_timing(timing, debug, FormatOptions::debug());
    EXPECT_EQ(debug, text_of(timing));
}

TEST(TimingText, Instants) {
    struct Case {
        Instant instant;
        const char* text;
    } const cases[] = {
        {{0, 0}, "1970-01-01T00:00:00Z"},
        {{0, 1}, "1970-01-01T00:00:00.000000001Z"},
        {{0, 120'000'000}, "1970-01-01T00:00:00.12Z"},
        {{-1, 999'999'999}, "1969-12-31T23:59:59.999999999Z"},
        {{951782400, 0}, "2000-02-29T00:00:00Z"},
        {{-62135596800, 0}, "0001-01-01T00:00:00Z"},
        {{253402300799, 0}, "9999-12-31T23:59:59Z"},
        {{253402300800, 0}, "10000-01-01T00:00:00Z"},
        {{-62167219200, 0}, "0000-01-01T00:00:00Z"},
        {{-62167219200 - 86400 * 365, 0}, "-0001-01-01T00:00:00Z"},
    };
    // Negative seconds count back from the epoch while nanoseconds still add forward, so {-1,
    // 999999999} lands just before 1970; years past 9999 widen to five digits, and years before 0
    // take a sign.
    for (const auto& c : cases) EXPECT_EQ(rfc3339_text(c.instant), c.text) << c.instant.secs;
    // The extremes of the seconds range give some text, never a fault.
    EXPECT_FALSE(rfc3339_text({std::numeric_limits<std::int64_t>::min(), 0}).empty());
    EXPECT_FALSE(rfc3339_text({std::numeric_limits<std::int64_t>::max(), 999'999'999}).empty());
}

TEST(TimingText, QpuUsesDefaultNumberText) {
    // The qpu number keeps the sign of negative zero and prints NaN by name.
    Timing timing{{0, 0}, {0, 0}, -0.0};
    EXPECT_TRUE(text_of(timing).ends_with("qpu=-0)"));
    timing.qpu = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(text_of(timing).ends_with("qpu=NaN)"));
}

}  // namespace
}  // namespace qm
