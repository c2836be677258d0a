/*
 * Tests an insertion-ordered map against expected key orders and against a plain vector model.
 * insert_or_assign reports each entry's position and whether it was new, and positional accessors
 * (key_at, value_at, nth) agree with index_of. Removal closes the gap without reordering the rest.
 * Equality ignores order, while equal_in_order does not.
 */
#include "support/ordered_map.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/internal_failure.hpp"

namespace qm {
namespace {

// Collects keys in iteration order, so each test can compare the map's order with an expected
// list.
template <class M>
std::vector<typename M::key_type> keys_of(const M& m) {
    std::vector<typename M::key_type> out;
    for (const auto& [k, v] : m) out.push_back(k);
    return out;
}

TEST(OrderedMap, KeepsInsertionOrderAndReplacesInPlace) {
    OrderedMap<std::string, int> m;
    EXPECT_TRUE(m.empty());
    // The result pairs the entry's position with a flag that is true only when the key was new.
    EXPECT_EQ(m.insert_or_assign("b", 1), (std::pair<std::size_t, bool>{0, true}));
    EXPECT_EQ(m.insert_or_assign("a", 2), (std::pair<std::size_t, bool>{1, true}));
    EXPECT_EQ(m.insert_or_assign("c", 3), (std::pair<std::size_t, bool>{2, true}));
    // An existing key keeps its position 1 and gets the flag false; only its value changes to 20.
    EXPECT_EQ(m.insert_or_assign("a", 20), (std::pair<std::size_t, bool>{1, false}));
    EXPECT_EQ(keys_of(m), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(*m.get("a"), 20);
    EXPECT_EQ(m.get(std::string_view("zz")), nullptr);
    EXPECT_TRUE(m.contains("c"));
    EXPECT_EQ(m.index_of("c"), 2u);
    EXPECT_EQ(m.index_of("d"), std::nullopt);
    EXPECT_EQ(m.key_at(0), "b");
    EXPECT_EQ(m.value_at(2), 3);
    // With three entries, position 3 is one past the end and throws instead of returning.
    EXPECT_THROW(m.nth(3), InternalFailure);
    EXPECT_THROW(m.at("nope"), InternalFailure);
}

TEST(OrderedMap, TryEmplaceKeepsExistingValue) {
    OrderedMap<std::string, std::string> m;
    EXPECT_TRUE(m.try_emplace("k", "v").second);
    EXPECT_FALSE(m.try_emplace("k", "w").second);
    EXPECT_EQ(m.at("k"), "v");
    // A missing key gets a default-constructed empty string, so the two appends give "xy".
    m.get_or_insert("n") += "x";
    m.get_or_insert("n") += "y";
    EXPECT_EQ(m.at("n"), "xy");
    EXPECT_EQ(keys_of(m), (std::vector<std::string>{"k", "n"}));
}

TEST(OrderedMap, RemovalKeepsOrderOfTheOthers) {
    OrderedMap<uint32_t, int> m;
    for (uint32_t i = 0; i < 10; ++i) m.insert_or_assign(i, static_cast<int>(i) * 10);
    EXPECT_TRUE(m.erase(3u));
    EXPECT_FALSE(m.erase(3u));
    EXPECT_EQ(m.take(7u), 70);
    EXPECT_EQ(m.take(7u), std::nullopt);
    m.erase_at(0);
    EXPECT_EQ(keys_of(m), (std::vector<uint32_t>{1, 2, 4, 5, 6, 8, 9}));
    // After removals the later entries shift down, so every position must still map back to
    // itself.
    for (std::size_t i = 0; i < m.size(); ++i) EXPECT_EQ(m.index_of(m.key_at(i)), i);
    // A removed key can come back; it goes to the end.
    m.insert_or_assign(3u, 33);
    EXPECT_EQ(m.key_at(m.size() - 1), 3u);
    EXPECT_EQ(m.at(3u), 33);
}

TEST(OrderedMap, RetainAndSort) {
    OrderedMap<std::string, int> m;
    for (int i = 0; i < 20; ++i) m.insert_or_assign("k" + std::to_string(i), i);
    // Multiples of 3 below 20 are 0, 3, ..., 18, seven keys, so retain reports the other 13 as
    // removed.
    EXPECT_EQ(m.retain([](const std::string&, int v) { return v % 3 == 0; }), 13u);
    EXPECT_EQ(keys_of(m), (std::vector<std::string>{"k0", "k3", "k6", "k9", "k12", "k15", "k18"}));
    EXPECT_EQ(m.at("k9"), 9);
    EXPECT_FALSE(m.contains("k1"));
    // The comparator sees key-value pairs; sorting by descending value moves k18 to the front and
    // k0 to the last of seven positions.
    m.sort_by([](const auto& a, const auto& b) { return a.second > b.second; });
    EXPECT_EQ(m.key_at(0), "k18");
    EXPECT_EQ(m.index_of("k0"), 6u);
}

TEST(OrderedMap, EqualityIgnoresOrder) {
    OrderedMap<std::string, int> a{{"x", 1}, {"y", 2}};
    OrderedMap<std::string, int> b{{"y", 2}, {"x", 1}};
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a.equal_in_order(b));
    b.insert_or_assign("x", 5);
    EXPECT_NE(a, b);
    OrderedMap<std::string, int> c = a;
    EXPECT_TRUE(c.equal_in_order(a));
    c.erase("x");
    // Erasing from the copy leaves the source with both entries.
    EXPECT_EQ(a.size(), 2u);  // copies are independent
}

TEST(OrderedMap, RandomisedAgainstAReferenceModel) {
    // A fixed seed makes the 20000-step sequence repeat exactly on every run.
    std::mt19937_64 rng(42);
    OrderedMap<uint64_t, uint64_t> m;
    std::vector<std::pair<uint64_t, uint64_t>> ref;  // insertion-ordered reference
    // Linear scan of the model; -1 means the key is absent.
    auto ref_find = [&](uint64_t k) {
        for (std::size_t i = 0; i < ref.size(); ++i)
            if (ref[i].first == k) return static_cast<long>(i);
        return -1L;
    };
    for (int step = 0; step < 20000; ++step) {
        // Only 500 distinct keys, so inserts often hit existing keys and erases often find them.
        const uint64_t k = rng() % 500;
        // Ops 0 and 1 insert or assign, so writes are half the steps; 2 erases and 3 looks up a
        // position.
        const int op = static_cast<int>(rng() % 4);
        if (op <= 1) {
            m.insert_or_assign(k, static_cast<uint64_t>(step));
            const long i = ref_find(k);
            if (i < 0)
                ref.emplace_back(k, step);
            else
                ref[static_cast<std::size_t>(i)].second = static_cast<uint64_t>(step);
        } else if (op == 2) {
            const long i = ref_find(k);
            EXPECT_EQ(m.erase(k), i >= 0);
            // Vector erase shifts later entries down, the same order-keeping removal the map must
            // match.
            if (i >= 0) ref.erase(ref.begin() + i);
        } else {
            const long i = ref_find(k);
            const auto got = m.index_of(k);
            if (i < 0)
                EXPECT_FALSE(got.has_value());
            else
                EXPECT_EQ(got, static_cast<std::size_t>(i));
        }
    }
    ASSERT_EQ(m.size(), ref.size());
    // The map's positional pairs must equal the model's in both order and value.
    for (std::size_t i = 0; i < ref.size(); ++i) EXPECT_EQ(m.nth(i), ref[i]);
}

TEST(OrderedMap, ManyEntries) {
    OrderedMap<std::string, std::size_t> m;
    m.reserve(100000);
    for (std::size_t i = 0; i < 100000; ++i) m.insert_or_assign("v" + std::to_string(i), i);
    // Stepping by 997 samples about a hundred keys spread over the whole range.
    for (std::size_t i = 0; i < 100000; i += 997) EXPECT_EQ(m.at("v" + std::to_string(i)), i);
    EXPECT_EQ(m.size(), 100000u);
}

}  // namespace
}  // namespace qm
