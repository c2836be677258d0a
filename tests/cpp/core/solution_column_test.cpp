/*
 * Checks `ColElement`, a column of doubles tagged with a `ColKind` of Binary, Spin, Integer or
 * Real. `push_checked` and `checked` validate values for the kind and truncate them toward zero.
 * The typed pushes accept only the `SampleValue` alternative of the matching kind. `to_u8`,
 * `to_i8` and `to_i64` read with saturation. `binary_spin_flipped` converts between Binary and
 * Spin. `select` and `single` copy cells, and `sample_value_text` formats a value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core/solution/col_element.hpp"
#include "support/internal_failure.hpp"

namespace qm {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// This is 2^63, the first double above INT64_MAX. It is exactly representable as a double.
const double kTwo63 = 9223372036854775808.0;

// Binary accepts the open range (-1,2) and Spin accepts (-2,-1] or [1,2), each truncated toward
// zero. So Spin refuses 0.99, which truncates to 0. Integer accepts [-2^63, 2^63) and refuses NaN
// and infinity. Real stores any value unchanged.
TEST(SolutionColumn, PushCheckedBoundaries) {
    struct Case {
        ColKind kind;
        double x;
        std::optional<double> stored;
    };
    // This is the largest double below 2, the last value inside the Binary and Spin ranges.
    const double below_two = std::nextafter(2.0, 0.0);
    const Case cases[] = {
        {ColKind::Binary, 0.0, 0.0},
        {ColKind::Binary, 0.9, 0.0},
        {ColKind::Binary, 1.99, 1.0},
        {ColKind::Binary, below_two, 1.0},
        {ColKind::Binary, -0.5, 0.0},
        {ColKind::Binary, std::nextafter(-1.0, 0.0), 0.0},
        {ColKind::Binary, -1.0, std::nullopt},
        {ColKind::Binary, 2.0, std::nullopt},
        {ColKind::Binary, 255.0, std::nullopt},
        {ColKind::Binary, kNaN, std::nullopt},
        {ColKind::Spin, 1.5, 1.0},
        {ColKind::Spin, -1.2, -1.0},
        {ColKind::Spin, 1.0, 1.0},
        {ColKind::Spin, -1.0, -1.0},
        {ColKind::Spin, std::nextafter(-2.0, 0.0), -1.0},
        {ColKind::Spin, below_two, 1.0},
        {ColKind::Spin, 0.0, std::nullopt},
        {ColKind::Spin, 0.99, std::nullopt},
        {ColKind::Spin, -0.99, std::nullopt},
        {ColKind::Spin, 2.0, std::nullopt},
        {ColKind::Spin, -2.0, std::nullopt},
        {ColKind::Spin, kNaN, std::nullopt},
        {ColKind::Integer, 2.9, 2.0},
        {ColKind::Integer, -2.9, -2.0},
        {ColKind::Integer, -kTwo63, -kTwo63},
        {ColKind::Integer, std::nextafter(kTwo63, 0.0), std::nextafter(kTwo63, 0.0)},
        {ColKind::Integer, kTwo63, std::nullopt},
        {ColKind::Integer, 1e19, std::nullopt},
        {ColKind::Integer, -1e19, std::nullopt},
        {ColKind::Integer, kNaN, std::nullopt},
        {ColKind::Integer, std::numeric_limits<double>::infinity(), std::nullopt},
        {ColKind::Real, kNaN, kNaN},
        {ColKind::Real, -0.0, -0.0},
        {ColKind::Real, 1e300, 1e300},
    };
    for (const auto& c : cases) {
        ColElement col(c.kind);
        const Status st = col.push_checked(c.x);
        // A refused value yields `SampleIncompatibleVtype` and leaves the column empty.
        if (!c.stored) {
            ASSERT_FALSE(st.has_value()) << c.x;
            EXPECT_EQ(st.error(), ModelError::SampleIncompatibleVtype());
            EXPECT_TRUE(col.empty());
            continue;
        }
        ASSERT_TRUE(st.has_value()) << static_cast<int>(c.kind) << " " << c.x;
        const double got = col.at(0);
        if (std::isnan(*c.stored)) {
            EXPECT_TRUE(std::isnan(got));
        } else {
            EXPECT_EQ(got, *c.stored) << c.x;
            EXPECT_EQ(std::signbit(got), std::signbit(*c.stored))
                << c.x;  // truncated -0.5 is stored as 0.0
        }
    }
}

TEST(SolutionColumn, CheckedColumnStopsAtFirstRefusal) {
    const std::vector<double> ok = {0.0, 0.9, 1.99, -0.5};
    // 1.99 in the third place is stored truncated as 1.0.
    EXPECT_EQ(ColElement::checked(ColKind::Binary, ok)->values()[2], 1.0);
    const std::vector<double> bad = {0.0, 2.0, 1.0};
    EXPECT_EQ(ColElement::checked(ColKind::Binary, bad).error().message(),
              "sample contains incompatible variable assignments");
}

TEST(SolutionColumn, TypedPushNamesTheOfferedKind) {
    ColElement bin(ColKind::Binary);
    // `SampleValue` alternatives are index 0 uint8 (binary), 1 int8 (spin), 2 int64 (integer) and
    // 3 double (real). The error text names the kind that was offered, not the kind of the column.
    EXPECT_TRUE(bin.push_value(SampleValue(std::in_place_index<0>, uint8_t{1})).has_value());
    const auto err = bin.push_value(SampleValue(std::in_place_index<1>, int8_t{-1}));
    ASSERT_FALSE(err.has_value());
    EXPECT_EQ(err.error().message(), "invalid data type: spin");
    EXPECT_EQ(bin.size(), 1u);  // the values appended before stay

    ColElement real(ColKind::Real);
    EXPECT_EQ(real.push_value(SampleValue(std::in_place_index<2>, int64_t{3})).error().detail(),
              "integer");
    // `push_binary` on a Real column is refused with detail "binary". `push_real` with a real
    // value is accepted.
    EXPECT_EQ(real.push_binary(SampleValue(std::in_place_index<0>, uint8_t{1})).error().detail(),
              "binary");
    EXPECT_TRUE(real.push_real(SampleValue(std::in_place_index<3>, 2.5)).has_value());
    ColElement integer(ColKind::Integer);
    EXPECT_EQ(integer.push_value(SampleValue(std::in_place_index<3>, 2.0)).error().detail(),
              "real");
}

TEST(SolutionColumn, TypedReadsAndClampedCopies) {
    const auto col =
        ColElement::from_stored(ColKind::Real, {300.0, -5.0, kNaN, -200.0, 1e30, -1e30, 2.7});
    // Reads truncate toward zero and clamp to the target range. NaN reads as 0, so 2.7 gives 2,
    // 300 gives 255 in u8 and 127 in i8, and 1e30 gives INT64_MAX.
    EXPECT_EQ(col.to_u8(), (std::vector<uint8_t>{255, 0, 0, 0, 255, 0, 2}));
    EXPECT_EQ(col.to_i8(), (std::vector<int8_t>{127, -5, 0, -128, 127, -128, 2}));
    EXPECT_EQ(col.to_i64(), (std::vector<int64_t>{300, -5, 0, -200, INT64_MAX, INT64_MIN, 2}));

    // An Integer cell appended from the top of the 64-bit range rounds to 2^63 and reads back
    // saturated instead of overflowing.
    ColElement big(ColKind::Integer);
    // INT64_MAX has no exact double, so it is stored as 2^63. `value_at` clamps it back to
    // INT64_MAX.
    ASSERT_TRUE(big.push_integer(SampleValue(std::in_place_index<2>, INT64_MAX)).has_value());
    EXPECT_EQ(big.at(0), kTwo63);
    EXPECT_EQ(std::get<int64_t>(big.value_at(0)), INT64_MAX);

    const auto spins = ColElement::from_stored(ColKind::Spin, {-1.0, 1.0});
    EXPECT_EQ(spins.to_values(),
              (std::vector<SampleValue>{SampleValue(std::in_place_index<1>, int8_t{-1}),
                                        SampleValue(std::in_place_index<1>, int8_t{1})}));
    // An index past the end throws `InternalFailure` instead of returning an error.
    EXPECT_THROW((void)spins.value_at(2), InternalFailure);
    EXPECT_THROW((void)spins.single(2), InternalFailure);
}

// Turned in place, every cell (odd stored values included) ends as the saturating typed read
// would give it.
TEST(SolutionColumn, BinarySpinFlippedInPlace) {
    const std::vector<double> odd{0.0, 1.0, kNaN, 300.0, -5.0, 1.7, -200.0, -3.5};
    const auto binary = ColElement::from_stored(ColKind::Binary, odd);
    // The source column is copied first because `binary_spin_flipped` turns its own object. Each
    // cell becomes 1-2b, where b is the saturating u8 read. So 300 reads as 255 and gives -509,
    // and NaN reads as 0 and gives 1.
    const ColElement spin = ColElement(binary).binary_spin_flipped();
    EXPECT_EQ(spin.kind(), ColKind::Spin);
    std::vector<double> expected;
    for (uint8_t b : binary.to_u8()) expected.push_back(1.0 - 2.0 * b);
    EXPECT_EQ(spin.to_f64(), expected);
    EXPECT_EQ(spin.to_f64(), (std::vector<double>{1, -1, 1, -509, 1, -1, 1, 1}));

    const auto spins = ColElement::from_stored(ColKind::Spin, odd);
    const ColElement bin = ColElement(spins).binary_spin_flipped();
    EXPECT_EQ(bin.kind(), ColKind::Binary);
    // Spin to Binary gives (1-s)/2, rounded toward zero, where s is the saturating i8 read. 300
    // reads as 127 and gives -63. -200 reads as -128 and gives 64. -3.5 reads as -3 and gives 2.
    EXPECT_EQ(bin.to_f64(), (std::vector<double>{0, 0, 0, -63, 3, 0, 64, 2}));

    const auto real = ColElement::from_stored(ColKind::Real, {0.5, 2.0});
    // A Real column comes back unchanged.
    EXPECT_EQ(ColElement(real).binary_spin_flipped(), real);
    EXPECT_TRUE(ColElement(ColKind::Spin).binary_spin_flipped().empty());
}

TEST(SolutionColumn, SelectAndSingle) {
    const auto col = ColElement::from_stored(ColKind::Integer, {1.0, 2.0, 3.0});
    // Cells whose mask entry is missing count as unselected, and mask entries past the end are
    // ignored. `single(i)` gives a one-cell column of the same kind. The `EXPECT_NE` shows that
    // equality compares kinds too.
    EXPECT_EQ(col.select({true, false, true}),
              ColElement::from_stored(ColKind::Integer, {1.0, 3.0}));
    EXPECT_EQ(col.select({false, true}),
              ColElement::from_stored(ColKind::Integer, {2.0}));  // shorter mask
    EXPECT_EQ(col.select({true, true, true, true}).size(), 3u);
    EXPECT_EQ(col.single(1), ColElement::from_stored(ColKind::Integer, {2.0}));
    EXPECT_NE(col.single(1), ColElement::from_stored(ColKind::Real, {2.0}));
}

// Integer alternatives print plainly. Real values always carry a fractional part, so NaN becomes
// "NaN.0", infinity becomes "inf.0" and 1e21 is written out in full.
TEST(SolutionColumn, SampleValueText) {
    struct Case {
        SampleValue v;
        const char* text;
    };
    const Case cases[] = {
        {SampleValue(std::in_place_index<0>, uint8_t{1}), "1"},
        {SampleValue(std::in_place_index<1>, int8_t{-1}), "-1"},
        {SampleValue(std::in_place_index<2>, int64_t{42}), "42"},
        {SampleValue(std::in_place_index<2>, INT64_MIN), "-9223372036854775808"},
        {SampleValue(std::in_place_index<3>, 2.0), "2.0"},
        {SampleValue(std::in_place_index<3>, 0.1), "0.1"},
        {SampleValue(std::in_place_index<3>, 1e21), "1000000000000000000000.0"},
        {SampleValue(std::in_place_index<3>, -0.0), "-0.0"},
        {SampleValue(std::in_place_index<3>, kNaN), "NaN.0"},
        {SampleValue(std::in_place_index<3>, std::numeric_limits<double>::infinity()), "inf.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(sample_value_text(c.v), c.text);
}

}  // namespace
}  // namespace qm
