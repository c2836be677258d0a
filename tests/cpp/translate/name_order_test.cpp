#include "translate/name_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace qm::translate {
namespace {

using namespace std::string_literals;

// The ids of `names` in the order sort_by_name gives, beside the order of comparing the texts.
void expect_text_order(const std::vector<std::string>& names) {
    std::vector<std::uint32_t> ids(names.size()), expected(names.size());
    std::iota(ids.begin(), ids.end(), 0u);
    std::iota(expected.begin(), expected.end(), 0u);
    auto name_of = [&](std::uint32_t k) { return std::string_view(names[k]); };
    std::ranges::stable_sort(expected, {}, name_of);
    sort_by_name(ids, name_of);
    EXPECT_EQ(ids, expected);
}

TEST(SortByName, OrdersAsTheTextsCompare) {
    // The first 8 bytes decide most comparisons: ties there, a name ending inside them, NUL and
    // high bytes (compared unsigned), and equal names (kept by id) are where that could go wrong.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"x"},
        {"x10", "x2", "x1", "x", "x100", ""},
        {"abcdefgh2", "abcdefgh10", "abcdefgh", "abcdefgh1", "abcdefg"},
        {"a\0b"s, "a"s, "a\0"s, "a\0a"s, "\0"s, ""s},
        {"\xC3\xA9t\xC3\xA9", "zeta", "\x7F", "\x80", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "A"},
        {"same", "other", "same", "same"},
        {"a", "b", "c", "d"},  // in order already
    };
    for (const auto& names : cases) expect_text_order(names);
}

TEST(SortByName, ManyNamesOfFewLetters) {
    std::mt19937 rng(7);
    std::vector<std::string> names(3000);
    for (std::string& name : names) {
        name.resize(rng() % 14);
        for (char& c : name) c = "ab\0\xFF"[rng() % 4];
    }
    expect_text_order(names);
}

}  // namespace
}  // namespace qm::translate
