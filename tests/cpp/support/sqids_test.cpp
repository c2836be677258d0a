#include "support/sqids.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qm {
namespace {

struct EncodeCase {
    std::vector<std::uint64_t> numbers;
    const char* id;
};

// Known answers of the published algorithm with default settings; the single numbers 15583,
// 239355 and 262388 and the three-number list first produce a blocked candidate and are re-encoded.
const EncodeCase kEncodeCases[] = {
    {{}, ""},
    {{1, 2, 3}, "86Rf07"},
    {{0}, "bM"},
    {{1}, "Uk"},
    {{2}, "gb"},
    {{9}, "nJ"},
    {{10}, "98"},
    {{61}, "Ukp"},
    {{62}, "bnn"},
    {{100}, "86u"},
    {{1000}, "pnd"},
    {{3721}, "Ukpp"},
    {{3722}, "gXVX"},
    {{4294967295}, "EFF5Loc"},
    {{4294967296}, "V334TK6"},
    {{9007199254740991}, "ABARpJzdz9"},
    {{0, 0}, "SvIz"},
    {{0, 0, 0}, "jfwVp0"},
    {{100, 200, 300, 400}, "Dz0PWQsWuIWf"},
    {{1358247936336, 1445521408176}, "2bgUDzrwYLfleTuQ"},
    {{15583}, "rxzk"},
    {{239355}, "JyCYW"},
    {{262388}, "HbTNl"},
    {{1999091200256, 1677171072632, 1933511680304}, "J8M7SEHFafDTTY7CEiyc59po"},
};

TEST(SupportSqids, KnownAnswers) {
    for (const auto& c : kEncodeCases) {
        std::string label;
        for (auto n : c.numbers) label += std::to_string(n) + ",";
        EXPECT_EQ(sqids_encode(c.numbers), c.id) << "[" << label << "]";
    }
    EXPECT_EQ(sqids_encode({1, 2, 3}), "86Rf07");
}

TEST(SupportSqids, BlocklistMatching) {
    struct Case {
        const char* id;
        bool blocked;
    };
    const Case cases[] = {
        {"cock", true},    // whole id
        {"CoCK", true},    // case-insensitive
        {"xcOckx", true},  // a word without digits anywhere inside
        {"ass", true},     // a three-letter word only as the whole id
        {"xass", false},  {"assx", false},   {"z1zi", true},  // a word with digits only at either
                                                              // end
        {"z1ziab", true}, {"abz1zi", true},  {"az1zia", false}, {"", false},
        {"bM", false},    {"86Rf07", false},
    };
    for (const auto& c : cases) EXPECT_EQ(sqids_is_blocked(c.id), c.blocked) << c.id;
}

// Ids of distinct numbers are distinct, short, alphanumeric and never blocked.
TEST(SupportSqids, SingleNumbersGiveDistinctCleanIds) {
    std::set<std::string> seen;
    for (std::uint64_t n = 0; n < 20000; ++n) {
        const std::string id = sqids_encode({n});
        ASSERT_FALSE(id.empty());
        ASSERT_LE(id.size(), 4u) << n;
        for (char ch : id) ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(ch))) << id;
        ASSERT_FALSE(sqids_is_blocked(id)) << id;
        ASSERT_TRUE(seen.insert(id).second) << "duplicate id " << id << " for " << n;
    }
    EXPECT_FALSE(sqids_encode({UINT64_MAX}).empty());
}

}  // namespace
}  // namespace qm
