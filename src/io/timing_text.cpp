/*
 * Writes instants as RFC 3339 UTC text and a Timing as constructor-like text. Seconds are split
 * into a day count and a second of day, and the day count becomes year, month and day.
 */
#include "io/timing_text.hpp"

#include <cstdint>
#include <format>

#include "support/number_text.hpp"

namespace qm {

namespace {

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Proleptic Gregorian date of a day count since 1970-01-01 (any sign).
CivilDate civil_from_days(std::int64_t days) noexcept {
    days += 719468;
    // Subtracting 146096 before dividing makes the division round toward minus infinity, so a
    // negative day count lands in the earlier era instead of era 0.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = static_cast<std::uint64_t>(days - era * 146097);
    const std::uint64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::uint64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::uint64_t mp = (5 * day_of_year + 2) / 153;
    const auto day = static_cast<unsigned>(day_of_year - (153 * mp + 2) / 5 + 1);
    // Months are counted from March: mp 0 is March, and mp 10 and 11 are January and February.
    // Those two months therefore belong to the next calendar year, which the year computation
    // below adds.
    const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    const std::int64_t year =
        static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

}  // namespace

std::string rfc3339_text(const Instant& instant) {
    constexpr std::int64_t kDay = 86400;
    std::int64_t days = instant.secs / kDay;
    // C++ division truncates toward zero. For secs = -1 this gives days 0 and remainder -1, which
    // the adjustment turns into day -1 (1969-12-31) at second 86399, 23:59:59.
    std::int64_t second_of_day = instant.secs % kDay;
    if (second_of_day < 0) {
        second_of_day += kDay;
        --days;
    }
    const CivilDate date = civil_from_days(days);
    std::string text =
        date.year < 0 ? std::format("-{:04}", -date.year) : std::format("{:04}", date.year);
    std::format_to(std::back_inserter(text), "-{:02}-{:02}T{:02}:{:02}:{:02}", date.month, date.day,
                   second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60);
    if (instant.nanos != 0) {
        std::string fraction = std::format("{:09}", instant.nanos);
        while (fraction.ends_with('0')) fraction.pop_back();
        text.push_back('.');
        text.append(fraction);
    }
    text.push_back('Z');
    return text;
}

void fmt_timing(const Timing& timing, std::string& out, const FormatOptions&) {
    out.append("Timing(start=");
    out.append(rfc3339_text(timing.start));
    out.append(", stop=");
    out.append(rfc3339_text(timing.end));
    out.append(", qpu=");
    if (timing.qpu)
        append_default_text(out, *timing.qpu);
    else
        out.append("None");
    out.push_back(')');
}

}  // namespace qm
