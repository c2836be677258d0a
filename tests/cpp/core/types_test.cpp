/*
 * Checks the environment's enumerations and bound types: the fixed numbers and texts of Vtype,
 * Sense, Comparator and Ctype, their std::format support, Bound's text and equality, and sense
 * parsing. Bound holds either a double or an unbounded marker; value() throws on the marker and
 * as_optional returns nothing for it. bounds_for_vtype settles a variable's bounds from its type
 * and optional lazy bounds. With no lazy bounds it gives the defaults. It refuses lazy bounds for
 * Binary (even empty ones) and for Spin, fills a missing side with the default, requires whole,
 * finite Integer bounds, and lets Real keep any double.
 */
#include "core/environment/types.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <format>
#include <limits>
#include <vector>

#include "support/internal_failure.hpp"

namespace qm {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The unbounded marker, shared by the tests below.
const Bound U = Bound::unbounded();

TEST(Types, EnumNumbersAndTexts) {
    // The numbers are fixed: Binary 0 up to Real 4; vtype_from_number maps them back and gives
    // nothing for 5.
    EXPECT_EQ(static_cast<int>(Vtype::Binary), 0);
    EXPECT_EQ(static_cast<int>(Vtype::InvertedBinary), 1);
    EXPECT_EQ(static_cast<int>(Vtype::Spin), 2);
    EXPECT_EQ(static_cast<int>(Vtype::Integer), 3);
    EXPECT_EQ(static_cast<int>(Vtype::Real), 4);
    const std::vector<std::string_view> vt = {"Binary", "InvertedBinary", "Spin", "Integer",
                                              "Real"};
    for (int i = 0; i < 5; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // kAllVtypes lists the types in numeric order, so its position equals each type's number.
        EXPECT_EQ(to_text(kAllVtypes[k]), vt[k]);
        EXPECT_EQ(vtype_from_number(i), kAllVtypes[k]);
    }
    EXPECT_EQ(vtype_from_number(5), std::nullopt);
    EXPECT_EQ(to_text(Sense::Minimize), "Minimize");
    EXPECT_EQ(to_text(Sense::Maximize), "Maximize");
    // debug_text gives the short form that parse_sense also accepts.
    EXPECT_EQ(debug_text(Sense::Minimize), "Min");
    EXPECT_EQ(debug_text(Sense::Maximize), "Max");
    EXPECT_EQ(static_cast<int>(Sense::Maximize), 1);
    EXPECT_EQ(to_text(Comparator::Eq), "==");
    EXPECT_EQ(to_text(Comparator::Le), "<=");
    EXPECT_EQ(to_text(Comparator::Ge), ">=");
    EXPECT_EQ(debug_text(Comparator::Eq), "Eq");
    EXPECT_EQ(debug_text(Comparator::Le), "Le");
    EXPECT_EQ(debug_text(Comparator::Ge), "Ge");
    EXPECT_EQ(static_cast<int>(Comparator::Ge), 2);
    const std::vector<std::string_view> ct = {"Unconstrained", "Equality", "Inequality",
                                              "LessEqual", "GreaterEqual"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(to_text(kAllCtypes[i]), ct[i]);
        // Ctype numbers follow the order of kAllCtypes, 0 through 4.
        EXPECT_EQ(static_cast<std::size_t>(kAllCtypes[i]), i);
    }
}

TEST(Types, FormatHonoursWidthForEnumsAndIgnoresItForBounds) {
    // Enums honour fill, alignment and width, and a precision truncates the text ("Equality"
    // becomes "Equ").
    EXPECT_EQ(std::format("[{:>8}]", Vtype::Spin), "[    Spin]");
    EXPECT_EQ(std::format("[{:*<10}]", Sense::Minimize), "[Minimize**]");
    EXPECT_EQ(std::format("[{:^4}]", Comparator::Le), "[ <= ]");
    EXPECT_EQ(std::format("{:.3}", Ctype::Equality), "Equ");
    // Bound ignores the format spec entirely.
    EXPECT_EQ(std::format("[{:>10}]", Bound(1.0)), "[1]");
    EXPECT_EQ(std::format("[{:.3}]", Bound(-2.5)), "[-2.5]");
    EXPECT_EQ(std::format("{}", U), "Unbounded");
}

TEST(Types, BoundTexts) {
    EXPECT_EQ(to_text(Bound(1.0)), "1");
    EXPECT_EQ(to_text(Bound(-2.5)), "-2.5");
    // The sign of -0.0 is kept, 1e21 prints in full without an exponent, and negative infinity
    // prints as "-inf".
    EXPECT_EQ(to_text(Bound(-0.0)), "-0");
    EXPECT_EQ(to_text(Bound(0.5)), "0.5");
    EXPECT_EQ(to_text(Bound(1e21)), "1000000000000000000000");
    EXPECT_EQ(to_text(Bound(kNaN)), "NaN");
    EXPECT_EQ(to_text(Bound(-kInf)), "-inf");
    EXPECT_EQ(to_text(U), "Unbounded");
}

TEST(Types, BoundEquality) {
    // Bounds compare as doubles, so 0.0 equals -0.0 and NaN is unequal to itself; unbounded equals
    // only unbounded.
    EXPECT_EQ(Bound(0.0), Bound(-0.0));
    EXPECT_NE(Bound(kNaN), Bound(kNaN));
    EXPECT_EQ(U, U);
    EXPECT_NE(U, Bound(0.0));
    EXPECT_EQ(Bound(0.0).value(), 0.0);
    EXPECT_THROW((void)U.value(), InternalFailure);
    EXPECT_EQ(U.as_optional(), std::nullopt);
    EXPECT_EQ(Bound(3.0).as_optional(), 3.0);
}

TEST(Types, SenseParse) {
    EXPECT_EQ(parse_sense("Minimize"), Sense::Minimize);
    EXPECT_EQ(parse_sense("Min"), Sense::Minimize);
    EXPECT_EQ(parse_sense("Maximize"), Sense::Maximize);
    EXPECT_EQ(parse_sense("Max"), Sense::Maximize);
    // Matching is exact: case-sensitive, with no trimming and no other spellings.
    for (const char* bad : {"minimize", "MIN", " Min", "Min ", "", "Maximise"})
        EXPECT_EQ(parse_sense(bad), std::nullopt) << bad;
    EXPECT_EQ(kSenseParseFailure, "Matching variant not found");
}

struct BoundsCase {
    const char* what;
    Vtype vtype;
    std::optional<LazyBounds> lazy;
    std::optional<Bounds> expected;  // nothing: fails
    // Empty in cases that succeed.
    const char* message;             // the failure's message
};

TEST(Types, BoundsForVtype) {
    using LB = LazyBounds;
    const std::vector<BoundsCase> cases = {
        {"binary default", Vtype::Binary, std::nullopt, Bounds{0.0, 1.0}, ""},
        {"inverted default", Vtype::InvertedBinary, std::nullopt, Bounds{0.0, 1.0}, ""},
        {"spin default", Vtype::Spin, std::nullopt, Bounds{-1.0, 1.0}, ""},
        {"integer default", Vtype::Integer, std::nullopt, Bounds{0.0, U}, ""},
        {"real default", Vtype::Real, std::nullopt, Bounds{0.0, U}, ""},
        {"binary, empty lazy", Vtype::Binary, LB{}, std::nullopt,
         "invalid bounds: cannot set bounds for vtype Binary"},
        {"spin given", Vtype::Spin, LB{Bound(-1.0), Bound(1.0)}, std::nullopt,
         "invalid bounds: cannot set bounds for vtype Spin"},
        {"inverted given reversed", Vtype::InvertedBinary, LB{Bound(5.0), Bound(3.0)},
         Bounds{5.0, 3.0}, ""},
        {"inverted upper unbounded", Vtype::InvertedBinary, LB{std::nullopt, U}, Bounds{0.0, U},
         ""},
        {"inverted empty lazy", Vtype::InvertedBinary, LB{}, Bounds{0.0, 1.0}, ""},
        {"integer empty lazy", Vtype::Integer, LB{}, Bounds{0.0, U}, ""},
        {"real empty lazy", Vtype::Real, LB{}, Bounds{0.0, U}, ""},
        {"integer lower 0.5", Vtype::Integer, LB{Bound(0.5), std::nullopt}, std::nullopt,
         "invalid bounds: Invalid lower bound for integer variable."},
        {"integer both fractional", Vtype::Integer, LB{Bound(0.5), Bound(2.5)}, std::nullopt,
         "invalid bounds: Invalid lower and upper bound for integer variable."},
        {"integer upper infinite", Vtype::Integer, LB{U, Bound(kInf)}, std::nullopt,
         "invalid bounds: Invalid upper bound for integer variable."},
        {"integer NaN lower", Vtype::Integer, LB{Bound(kNaN), U}, std::nullopt,
         "invalid bounds: Invalid lower bound for integer variable."},
        {"integer ok", Vtype::Integer, LB{Bound(-3.0), Bound(7.0)}, Bounds{-3.0, 7.0}, ""},
        {"integer -0 and 1e300", Vtype::Integer, LB{Bound(-0.0), Bound(1e300)}, Bounds{-0.0, 1e300},
         ""},
        {"integer both unbounded", Vtype::Integer, LB{U, U}, Bounds{U, U}, ""},
        {"real any", Vtype::Real, LB{Bound(-kInf), Bound(0.25)}, Bounds{-kInf, 0.25}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Result<Bounds> got = bounds_for_vtype(c.vtype, c.lazy);
        // Every failing case must fail with the InvalidBounds kind and the exact message.
        if (c.expected.has_value()) {
            ASSERT_TRUE(got.has_value()) << got.error().message();
            EXPECT_EQ(*got, *c.expected);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().kind(), ModelError::Kind::InvalidBounds);
            EXPECT_EQ(got.error().message(), c.message);
        }
    }
}

TEST(Types, RealWithNaNBoundKeepsIt) {
    // Real keeps a NaN lower bound and does not compare it with the upper; the NaN is checked with
    // isnan because a NaN Bound is unequal to itself.
    const Result<Bounds> got = bounds_for_vtype(Vtype::Real, LazyBounds{Bound(kNaN), Bound(-1.0)});
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(std::isnan(got->lower.value()));
    EXPECT_EQ(got->upper, Bound(-1.0));
}

}  // namespace
}  // namespace qm
