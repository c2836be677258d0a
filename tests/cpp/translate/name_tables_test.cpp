// The name tables of the readers and writers (NameIndex, PackedNames) and the LP token numbers
// kept in their codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "translate/lp/lp_tokens.hpp"
#include "translate/name_index.hpp"
#include "translate/packed_names.hpp"

namespace qm::translate {
namespace {

using namespace std::string_literals;

// Names that share a prefix or differ only in length around the inline limit (23 bytes), or only
// in NUL bytes, must stay distinct; every name finds its own id after the table has grown.
TEST(NameIndex, DistinctNamesAroundTheInlineLimit) {
    std::vector<std::string> names = {
        ""s,
        "a"s,
        "a\0"s,
        "\0"s,
        std::string(22, 'x'),
        std::string(23, 'x'),
        std::string(24, 'x'),
        std::string(23, 'x') + "y",
        std::string(23, 'x') + "z",
        std::string(23, 'x') + "yz",
        std::string(100, 'q'),
        std::string(99, 'q') + "r",
    };
    for (int k = 0; k < 5000; ++k) names.push_back("v" + std::to_string(k));
    NameIndex index;
    for (std::size_t k = 0; k < names.size(); ++k) {
        const auto [id, added] = index.intern(names[k]);
        EXPECT_TRUE(added) << k;
        EXPECT_EQ(id, k);
    }
    ASSERT_EQ(index.size(), names.size());
    for (std::size_t k = 0; k < names.size(); ++k) {
        // A copy of the name (other bytes, same text) finds the first.
        const std::string copy = names[k];
        const auto [id, added] = index.intern(copy);
        EXPECT_FALSE(added) << k;
        EXPECT_EQ(id, k);
        ASSERT_NE(index.find(copy), nullptr);
        EXPECT_EQ(*index.find(copy), k);
        EXPECT_EQ(index.name(static_cast<uint32_t>(k)), names[k]);
    }
    for (const std::string& absent : {"b"s, std::string(25, 'x'), std::string(100, 'r'), "v5000"s})
        EXPECT_EQ(index.find(absent), nullptr) << absent;
    EXPECT_EQ(NameIndex().find("x"), nullptr);
}

TEST(PackedNames, CopiesAndMissingPositions) {
    const std::vector<std::string> names = {"x", std::string(16, 'a'), std::string(17, 'b'), ""};
    PackedNames packed(names.size() + 1);  // the last position stays missing
    for (std::size_t k = 0; k < names.size(); ++k) packed.set(k, names[k]);
    packed.finish();
    for (std::size_t k = 0; k < names.size(); ++k) {
        const auto name = packed[k];
        ASSERT_TRUE(name) << k;
        EXPECT_EQ(*name, names[k]);
        // A copy writes the name's bytes (and at most the padding beyond them).
        std::string out(40, '#');
        char* end = packed.copy(out.data() + 1, *name);
        EXPECT_EQ(end - out.data(), static_cast<std::ptrdiff_t>(1 + names[k].size()));
        EXPECT_EQ(out.substr(1, names[k].size()), names[k]);
        EXPECT_EQ(out[0], '#');
    }
    EXPECT_FALSE(packed[names.size()]);
    EXPECT_FALSE(packed[names.size() + 7]);
    // A name from elsewhere is copied by its length.
    const std::string other = "elsewhere";
    std::string out(8 + PackedNames::kPadding, '#');
    EXPECT_EQ(packed.copy(out.data(), other), out.data() + other.size());
    EXPECT_EQ(out.substr(0, other.size()), other);
}

// Whole numbers below the inline limit live in their token's code; the others aside. Either way
// the token reads back the value written (and a zero is +0).
TEST(LpTokens, NumbersInCodesAndAside) {
    const double limit = LpTokenList::kInlineNumber;
    const std::vector<double> values = {0.0,  1.0,          7.0,        limit - 1, limit,
                                        0.5,  limit + 1.5,  1e300,      2.5,       1e-7,
                                        42.0, 4294967296.0, 123456789.0};
    LpTokenList tokens;
    for (const double v : values) ASSERT_TRUE(tokens.push_number(v));
    ASSERT_EQ(tokens.size(), values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
        EXPECT_EQ(tokens.kind(k), LpTokenKind::Number);
        EXPECT_EQ(tokens.number(k), values[k]) << k;
        EXPECT_FALSE(std::signbit(tokens.number(k)));
    }
}

}  // namespace
}  // namespace qm::translate
