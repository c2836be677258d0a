/*
 * Tests Environment, the indexed store of variable entries: the name rule, additions, removals,
 * inverse links, fallback names, bulk construction from decoded entries, and the paged storage
 * behind them. Indices come from next_index, which only grows, so a removal leaves a gap that is
 * never reused and iteration follows index order. Entries live in pages. A page holding few far
 * indices stays small and sparse, and it turns dense once it holds more than kSparseLimit entries,
 * so a decoded index in the billions costs little memory. BulkReference, a plain map model, checks
 * bulk builds, removals, additions and copies against the same expected state.
 */
#include "core/environment/environment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/internal_failure.hpp"
#include "support/mapped_memory.hpp"
#include "support/sqids.hpp"

namespace qm {
namespace {

using K = ModelError::Kind;

// for_each visits live entries in index order, as the expectations below rely on.
std::vector<std::string> names_of(const Environment& env) {
    std::vector<std::string> out;
    env.for_each([&](uint32_t, const VariableEntry& e) { out.push_back(e.name); });
    return out;
}

// The first character must be an ASCII letter. Later characters may be letters, digits, '_', ',',
// '(' or ')', and parentheses need not pair. Any non-ASCII byte is refused in either position.
TEST(VariableNameRule, AcceptedAndRefusedNames) {
    const char* first = "must start with an alphabetic character.";
    const char* rest = "must only contain alphanumeric characters, '_' or ','";
    struct Case {
        std::string name;
        const char* reason;  // nullptr: accepted
    };
    const std::vector<Case> cases = {
        {"x", nullptr},
        {"Z", nullptr},
        {"x123", nullptr},
        {"a_b,c", nullptr},
        {"y(2,3)", nullptr},
        {"y)", nullptr},
        {"y(", nullptr},
        {"", first},
        {"1x", first},
        {"_x", first},
        {"~x", first},
        {"(x", first},
        {"\xC3\xA9t\xC3\xA9", first},  // non-ASCII letter first
        {"x y", rest},
        {"x-y", rest},
        {"x.y", rest},
        {"x[0]", rest},
        {"x~", rest},
        {"caf\xC3\xA9", rest},
        {"x\n", rest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Status s = validate_variable_name(c.name);
        if (c.reason == nullptr) {
            EXPECT_TRUE(s.has_value());
        } else {
            ASSERT_FALSE(s.has_value());
            EXPECT_EQ(s.error(), ModelError::VariableNameInvalid(c.name, c.reason));
            EXPECT_EQ(s.error().message(),
                      "variable name '" + c.name + "' invalid: " + std::string(c.reason));
        }
    }
}

// Each new Environment and each take_environment_id call draw from one counter, so consecutive
// calls get consecutive ids.
TEST(Environment, IdsComeFromOneCounter) {
    Environment a;
    Environment b;
    EXPECT_EQ(b.id(), a.id() + 1);
    const uint64_t next = take_environment_id();
    EXPECT_EQ(next, b.id() + 1);
    // Ids are unique across threads.
    std::vector<uint64_t> ids(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < ids.size(); ++t)
        threads.emplace_back([&ids, t] { ids[t] = Environment().id(); });
    for (auto& th : threads) th.join();
    // After sorting, std::unique returns end() only if no two threads got the same id.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

// Indices follow the order of addition. A Real added without bounds gets lower bound 0 and no
// upper bound.
TEST(Environment, AddVariables) {
    Environment env;
    EXPECT_EQ(env.num_variables(), 0u);
    EXPECT_EQ(env.add_variable("x", Vtype::Binary).value(), 0u);
    EXPECT_EQ(env.add_variable("n", Vtype::Integer, LazyBounds{Bound(-2.0), Bound(5.0)}).value(),
              1u);
    EXPECT_EQ(env.add_variable("r", Vtype::Real).value(), 2u);
    EXPECT_EQ(env.next_index(), 3u);
    EXPECT_EQ(env.num_variables(), 3u);

    const VariableEntry& n = env.entry_unchecked(1);
    EXPECT_EQ(n.name, "n");
    EXPECT_EQ(n.vtype, Vtype::Integer);
    EXPECT_EQ(n.bounds(), (Bounds{-2.0, 5.0}));
    EXPECT_EQ(n.inverse, std::nullopt);
    EXPECT_EQ(env.entry_unchecked(2).bounds(), (Bounds{0.0, Bound::unbounded()}));
    EXPECT_EQ(env.index_of("r"), 2u);
    EXPECT_EQ(env.index_of("q"), std::nullopt);
    EXPECT_TRUE(env.contains("x"));
    EXPECT_EQ(env.vtype_of("n").value(), Vtype::Integer);
    EXPECT_EQ(env.vtype_of("q").error(), ModelError::VariableNotExisting("q"));
    EXPECT_EQ((*env.entry(0).value()).name, "x");
    EXPECT_EQ(env.entry(7).error().message(), "variable does not exist: 7");
    // The checked accessor returns an error for a missing index, while the unchecked one throws.
    EXPECT_THROW(env.entry_unchecked(7), InternalFailure);
}

// The checks run in this order: name rule, then taken name, then bounds. A failed add consumes no
// index, so next_index stays 1.
TEST(Environment, FailedAddsChangeNothing) {
    Environment env;
    ASSERT_TRUE(env.add_variable("x", Vtype::Binary).has_value());
    // Taken name.
    EXPECT_EQ(env.add_variable("x", Vtype::Real).error(), ModelError::VariableExists("x"));
    // Refused bounds.
    EXPECT_EQ(env.add_variable("b", Vtype::Binary, LazyBounds{}).error().kind(), K::InvalidBounds);
    // Name rule comes before bounds.
    EXPECT_EQ(env.add_variable("1b", Vtype::Binary, LazyBounds{}).error().kind(),
              K::VariableNameInvalid);
    // Name rule comes before the taken-name test.
    EXPECT_EQ(env.add_variable("~x", Vtype::Binary).error().kind(), K::VariableNameInvalid);
    EXPECT_EQ(env.next_index(), 1u);
    EXPECT_EQ(env.num_variables(), 1u);
    EXPECT_FALSE(env.contains("b"));
    // InvertedBinary may be added directly; it has no link.
    const uint32_t ib = env.add_variable("ib", Vtype::InvertedBinary).value();
    EXPECT_EQ(env.entry_unchecked(ib).inverse, std::nullopt);
}

// Removing d (index 3) leaves a gap, and re-adding "d" gets the next fresh index, 5.
TEST(Environment, RemoveKeepsOrderAndNeverReusesIndices) {
    Environment env;
    for (const char* n : {"a", "b", "c", "d", "e"}) ASSERT_TRUE(env.add_variable(n, Vtype::Real));
    env.remove_variable(3);  // d
    EXPECT_EQ(env.entry(3).error(), ModelError::VariableNotExisting("3"));
    EXPECT_FALSE(env.contains("d"));
    EXPECT_EQ(env.num_variables(), 4u);
    EXPECT_EQ(env.next_index(), 5u);
    EXPECT_EQ(names_of(env), (std::vector<std::string>{"a", "b", "c", "e"}));
    // The name comes back under a new index.
    EXPECT_EQ(env.add_variable("d", Vtype::Real).value(), 5u);
    EXPECT_EQ(names_of(env), (std::vector<std::string>{"a", "b", "c", "e", "d"}));
    EXPECT_EQ(env.indices(), (std::vector<uint32_t>{0, 1, 2, 4, 5}));
    // Removing an index that is not live throws InternalFailure.
    EXPECT_THROW(env.remove_variable(3), InternalFailure);
    env.remove_variable(0);
    EXPECT_EQ(env.index_of("b"), 1u);
    EXPECT_EQ(env.entries().front().first, 1u);
}

// The inverse is appended at the next index (2), takes bounds [0, 1], and links back to b.
TEST(Environment, CreateInverse) {
    Environment env;
    const uint32_t b = env.add_variable("b", Vtype::Binary).value();
    const uint32_t s = env.add_variable("s", Vtype::Spin).value();
    const uint32_t inv = env.create_inverse(b).value();
    EXPECT_EQ(inv, 2u);
    const VariableEntry& e = env.entry_unchecked(inv);
    EXPECT_EQ(e.name, "~b");
    EXPECT_EQ(e.vtype, Vtype::InvertedBinary);
    EXPECT_EQ(e.bounds(), (Bounds{0.0, 1.0}));
    EXPECT_EQ(e.inverse, b);
    EXPECT_EQ(env.entry_unchecked(b).inverse, inv);
    EXPECT_EQ(env.index_of("~b"), inv);
    // Not Binary.
    EXPECT_EQ(env.create_inverse(s).error(),
              ModelError::InvalidInversion("vtype Spin cannot be inverted"));
    EXPECT_EQ(env.create_inverse(inv).error(),
              ModelError::InvalidInversion("vtype InvertedBinary cannot be inverted"));
    // "~b" is held by the partner of an earlier b.
    env.remove_variable(b);
    const uint32_t b2 = env.add_variable("b", Vtype::Binary).value();
    EXPECT_EQ(env.create_inverse(b2).error(), ModelError::VariableExists("~b"));
    EXPECT_EQ(env.next_index(), 4u);
    EXPECT_THROW((void)env.create_inverse(99), InternalFailure);
    // The old partner keeps naming the removed index.
    EXPECT_EQ(env.entry_unchecked(inv).inverse, b);
}

// When a name is taken, one retry uses the name plus "_" plus sqids_encode of the holder's index,
// here x at 0. If the derived name is taken too, its VariableExists error is returned without a
// further retry.
TEST(Environment, AddWithFallback) {
    Environment env;
    EXPECT_EQ(env.add_variable_with_fallback("x", Vtype::Binary).value(), 0u);
    const uint32_t second = env.add_variable_with_fallback("x", Vtype::Binary).value();
    const std::string derived = "x_" + sqids_encode({0});
    EXPECT_EQ(env.entry_unchecked(second).name, derived);
    // A third time derives the same name, which is taken now.
    EXPECT_EQ(env.add_variable_with_fallback("x", Vtype::Binary).error(),
              ModelError::VariableExists(derived));
    // Given numbers.
    const std::vector<uint64_t> nums = {1, 2, 3};
    // With numbers given, they are encoded instead of the holder's index.
    const uint32_t third =
        env.add_variable_with_fallback("x", Vtype::Real, std::nullopt, nums).value();
    EXPECT_EQ(env.entry_unchecked(third).name, "x_86Rf07");
    // Other errors pass unchanged; no retry.
    EXPECT_EQ(env.add_variable_with_fallback("1x", Vtype::Binary).error().kind(),
              K::VariableNameInvalid);
    // x and its derived name are both taken, so the retry's name test fails before its bounds are
    // checked.
    EXPECT_EQ(env.add_variable_with_fallback("x", Vtype::Binary, LazyBounds{}).error(),
              ModelError::VariableExists(derived));  // name tests come before bounds
    ASSERT_TRUE(env.add_variable("z", Vtype::Binary));
    // z's derived name is free, so the retry reaches the bounds check and fails there.
    // num_variables is 4: x, its derived name, x_86Rf07 and z.
    EXPECT_EQ(env.add_variable_with_fallback("z", Vtype::Binary, LazyBounds{}).error().kind(),
              K::InvalidBounds);  // the retry's own error
    EXPECT_EQ(env.num_variables(), 4u);
}

// c holds index 2, so the suffix comes from 2, not from next_index 3.
TEST(Environment, FallbackUsesTheHoldersIndex) {
    Environment env;
    for (const char* n : {"a", "b", "c"}) ASSERT_TRUE(env.add_variable(n, Vtype::Real));
    const uint32_t i = env.add_variable_with_fallback("c", Vtype::Real).value();
    EXPECT_EQ(env.entry_unchecked(i).name, "c_" + sqids_encode({2}));
}

// make does not apply the name rule. A Spin defaults to bounds [-1, 1], and a fractional integer
// lower bound is refused.
TEST(Environment, VariableEntryMake) {
    const VariableEntry e = VariableEntry::make("1 odd name", Vtype::Spin, std::nullopt).value();
    EXPECT_EQ(e.name, "1 odd name");
    EXPECT_EQ(e.bounds(), (Bounds{-1.0, 1.0}));
    EXPECT_EQ(e.inverse, std::nullopt);
    EXPECT_EQ(VariableEntry::make("i", Vtype::Integer, LazyBounds{Bound(0.5), std::nullopt})
                  .error()
                  .message(),
              "invalid bounds: Invalid lower bound for integer variable.");
    EXPECT_EQ(inverse_name("x"), "~x");
}

// next_index defaults to the highest decoded index plus one (5001). An explicit value is kept only
// when it is higher.
TEST(Environment, FromEntriesAndCopies) {
    std::vector<std::pair<uint32_t, VariableEntry>> entries;
    entries.emplace_back(0, VariableEntry::make("x", Vtype::Binary, std::nullopt).value());
    entries.emplace_back(7, VariableEntry::make("y", Vtype::Real, std::nullopt).value());
    entries.emplace_back(5000, VariableEntry::make("z", Vtype::Spin, std::nullopt).value());
    Environment env = Environment::from_entries(entries);
    EXPECT_EQ(env.next_index(), 5001u);
    EXPECT_EQ(env.num_variables(), 3u);
    EXPECT_EQ(env.index_of("z"), 5000u);
    EXPECT_EQ(env.indices(), (std::vector<uint32_t>{0, 7, 5000}));
    EXPECT_EQ(env.add_variable("w", Vtype::Binary).value(), 5001u);

    Environment explicit_next = Environment::from_entries(entries, 9000);
    EXPECT_EQ(explicit_next.next_index(), 9000u);
    // A next index at or below a decoded index is raised: the next variable must not replace z.
    Environment low_next = Environment::from_entries(entries, 12);
    EXPECT_EQ(low_next.next_index(), 5001u);
    EXPECT_EQ(low_next.add_variable("w", Vtype::Binary).value(), 5001u);
    EXPECT_EQ(low_next.index_of("z"), 5000u);
    EXPECT_EQ(Environment::from_entries({}).next_index(), 0u);

    // The copy keeps indices and contents but gets a new id. Removing y from env later leaves the
    // copy untouched.
    const Environment copy = env.copy_with_new_id();
    EXPECT_NE(copy.id(), env.id());
    EXPECT_TRUE(copy.same_contents_and_indices(env));
    env.remove_variable(7);
    EXPECT_FALSE(copy.same_contents_and_indices(env));
    EXPECT_EQ(copy.index_of("y"), 7u);
    EXPECT_EQ(copy.num_variables(), 4u);
}

// The lambda counts how many indices from 0 upward report true, which is the position of the
// lowest gap.
TEST(Environment, DensePrefixFollowsTheLiveIndices) {
    // in_dense_prefix may only answer true for live indices; it tracks the lowest gap.
    auto prefix = [](const Environment& env) {
        uint32_t n = 0;
        while (env.in_dense_prefix(n)) ++n;
        return n;
    };
    Environment env;
    for (const char* n : {"a", "b", "c", "d"})
        ASSERT_TRUE(env.add_variable(n, Vtype::Binary).has_value());
    EXPECT_EQ(prefix(env), 4u);
    env.remove_variable(2);
    EXPECT_EQ(prefix(env), 2u);
    ASSERT_TRUE(env.add_variable("e", Vtype::Binary).has_value());  // index 4, past the gap
    EXPECT_EQ(prefix(env), 2u);
    EXPECT_EQ(prefix(env.copy_with_new_id()), 2u);
    // Decoded entries in any order: the prefix grows when a gap closes.
    std::vector<std::pair<uint32_t, VariableEntry>> entries;
    for (uint32_t i : {2u, 1u, 4u, 0u})
        entries.emplace_back(
            i, VariableEntry::make("v" + std::to_string(i), Vtype::Real, std::nullopt).value());
    // Live indices are 0, 1, 2 and 4, so the prefix stops at the gap at 3. The loop checks that
    // the prefix never claims a missing index.
    const Environment decoded = Environment::from_entries(entries);
    EXPECT_EQ(prefix(decoded), 3u);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_TRUE(!decoded.in_dense_prefix(i) || decoded.has_index(i)) << i;
}

// A single entry at index 4e9 stays under 64 MiB, and the next added variable takes 4e9 + 1.
TEST(Environment, SparseDecodedIndicesStayCheap) {
    std::vector<std::pair<uint32_t, VariableEntry>> entries;
    entries.emplace_back(4'000'000'000u,
                         VariableEntry::make("far", Vtype::Real, std::nullopt).value());
    Environment env = Environment::from_entries(entries);
    EXPECT_EQ(env.index_of("far"), 4'000'000'000u);
    EXPECT_LT(env.memory_bytes(), 64u * 1024 * 1024);
    EXPECT_EQ(env.add_variable("near", Vtype::Real).value(), 4'000'000'001u);
}

// The removals empty the page [8, 16) and the first full-size page [1024, 2048). find's pointer to
// entry 5 stays valid, and the sampled indices sit on both sides of the page boundaries.
TEST(Environment, SmallPagesGrowWithTheIndices) {
    // One variable takes a small first page.
    Environment one;
    ASSERT_TRUE(one.add_variable("x", Vtype::Binary));
    EXPECT_LE(one.memory_bytes(), 1024u);
    // Indices on both sides of every page boundary, removals that empty whole pages, and copies.
    Environment env;
    for (int i = 0; i < 3000; ++i)
        ASSERT_TRUE(env.add_variable("v" + std::to_string(i), Vtype::Binary));
    const VariableEntry* kept = env.find(5);
    for (uint32_t i = 8; i < 16; ++i) env.remove_variable(i);       // the page [8, 16)
    for (uint32_t i = 1024; i < 2048; ++i) env.remove_variable(i);  // the first full-size page
    EXPECT_EQ(env.find(5), kept);                                   // entries never move
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < 3000; ++i)
        if (!(i >= 8 && i < 16) && !(i >= 1024 && i < 2048)) expected.push_back(i);
    EXPECT_EQ(env.indices(), expected);
    EXPECT_EQ(env.copy_with_new_id().indices(), expected);
    for (uint32_t i : {0u, 3u, 4u, 7u, 16u, 31u, 32u, 511u, 512u, 1023u, 2048u, 2999u})
        EXPECT_EQ(env.entry_unchecked(i).name, "v" + std::to_string(i)) << i;
    EXPECT_FALSE(env.has_index(12));
    EXPECT_FALSE(env.has_index(1500));
    EXPECT_FALSE(env.has_index(3000));
}

// Bulk construction against a plain model: a later entry of an index replaces the earlier one,
// and a name goes to the entry put last among those that remain. Indices mix full pages, pages at
// and just past the sparse limit, and lone variables in far pages; later removals and additions
// (which turn a sparse page dense) and copies keep the two in step.
class BulkReference {
public:
    // Later puts to an index overwrite its slot. puts_ keeps the order of puts, which settle
    // needs.
    void put(uint32_t index, const VariableEntry& e) {
        slots_[index] = e;
        puts_.push_back(index);
    }
    // The name map of the puts so far.
    void settle() {
        // Walking the puts newest first, each index is seen once with its surviving entry, and
        // try_emplace lets the first claimant keep the name. For example, put(3,"a") then
        // put(5,"a") maps "a" to 5. put(3,"a") then put(3,"b") leaves "a" unmapped, because slot 3
        // now holds "b".
        std::set<uint32_t> seen;
        for (auto it = puts_.rbegin(); it != puts_.rend(); ++it)
            if (seen.insert(*it).second) names_.try_emplace(slots_.at(*it).name, *it);
        puts_.clear();
    }
    // A one-by-one addition takes its name outright.
    void add(uint32_t index, const VariableEntry& e) {
        slots_[index] = e;
        names_[e.name] = index;
    }
    void remove(uint32_t index) {
        names_.erase(slots_.at(index).name);
        slots_.erase(index);
    }
    const std::map<uint32_t, VariableEntry>& slots() const { return slots_; }

    // Compares entries in index order, the count, each name's index, and the dense prefix. The
    // index just below the lowest missing one must be in the prefix, and the missing one must not.
    void expect_same(const Environment& env) const {
        std::vector<std::pair<uint32_t, VariableEntry>> expected(slots_.begin(), slots_.end());
        ASSERT_EQ(env.entries(), expected);
        EXPECT_EQ(env.num_variables(), slots_.size());
        for (const auto& [name, index] : names_) EXPECT_EQ(env.index_of(name), index) << name;
        uint32_t gap = 0;
        while (slots_.contains(gap)) ++gap;
        EXPECT_TRUE(gap == 0 || env.in_dense_prefix(gap - 1));
        EXPECT_FALSE(env.in_dense_prefix(gap));
    }

private:
    std::map<uint32_t, VariableEntry> slots_;
    std::map<std::string, uint32_t> names_;
    std::vector<uint32_t> puts_;
};

TEST(EnvironmentBulk, MatchesOneByOnePlacement) {
    constexpr uint32_t kPage = Environment::kPageSize;
    constexpr uint32_t kLimit = Environment::kSparseLimit;
    // The fixed seed makes every round repeat exactly from run to run.
    std::mt19937_64 rng(5);
    for (int round = 0; round < 4; ++round) {
        std::vector<uint32_t> indices;
        for (uint32_t i = 0; i < 3000; ++i)
            if (rng() % 4 != 0) indices.push_back(i);
        for (uint32_t s = 0; s < kLimit; ++s) indices.push_back(3 * kPage + 2 * s);  // sparse, full
        for (uint32_t s = 0; s <= kLimit; ++s) indices.push_back(4 * kPage + 3 * s + 1);  // dense
        for (uint32_t k = 0; k < 40; ++k)
            indices.push_back(static_cast<uint32_t>((7 + rng() % 16000) * kPage + rng() % kPage));
        for (int k = 0; k < 50; ++k)
            indices.push_back(indices[rng() % indices.size()]);  // replaced entries
        const uint32_t highest = 16384 * kPage + 5;              // alone in its page
        indices.push_back(highest);
        std::shuffle(indices.begin(), indices.end(), rng);

        std::vector<std::pair<uint32_t, VariableEntry>> entries;
        BulkReference reference;
        for (uint32_t index : indices) {
            // Some names repeat.
            const std::string name = "v" + std::to_string(rng() % 16 == 0 ? rng() % 64 : index);
            const Vtype vtype = rng() % 2 ? Vtype::Binary : Vtype::Real;
            VariableEntry e = VariableEntry::make(name, vtype, std::nullopt).value();
            reference.put(index, e);
            entries.emplace_back(index, std::move(e));
        }
        // Both kinds of put: a made entry, and one made in its slot from its name and type.
        Environment::Bulk bulk;
        for (const auto& [index, entry] : entries) bulk.expect(index);
        for (auto& [index, entry] : entries) {
            if (rng() % 2)
                bulk.put(index, std::move(entry));
            else
                bulk.put(index, entry.name, entry.vtype);
        }
        // finish consumes the bulk builder.
        Environment env = std::move(bulk).finish();
        reference.settle();
        reference.expect_same(env);
        EXPECT_EQ(env.next_index(), highest + 1);
        // Far pages stay small: a lone variable does not take a full page.
        EXPECT_LT(env.memory_bytes(), 2 * 1024 * 1024u);

        // Roughly a third of the entries are removed, but the highest index stays, so its page
        // remains sparse for the additions below.
        std::vector<uint32_t> removed;
        for (const auto& [index, entry] : reference.slots())
            if (rng() % 3 == 0 && index != highest) removed.push_back(index);
        for (uint32_t index : removed) {
            env.remove_variable(index);
            reference.remove(index);
        }
        reference.expect_same(env);
        // Filling the highest (sparse) page past the limit turns it dense.
        for (uint32_t k = 0; k < kLimit + 10; ++k) {
            const std::string name = "w" + std::to_string(k);
            const uint32_t index = env.add_variable(name, Vtype::Spin).value();
            reference.add(index, VariableEntry::make(name, Vtype::Spin, std::nullopt).value());
        }
        reference.expect_same(env);
        reference.expect_same(env.copy_with_new_id());
    }
}

// A bulk build of the dense indices 0 to 4999 equals the one-by-one build and uses no more memory.
TEST(EnvironmentBulk, DenseIndicesEqualAddedVariables) {
    Environment added;
    std::vector<std::pair<uint32_t, VariableEntry>> entries;
    for (uint32_t i = 0; i < 5000; ++i) {
        const std::string name = "x" + std::to_string(i);
        ASSERT_EQ(added.add_variable(name, Vtype::Integer).value(), i);
        entries.emplace_back(i, added.entry_unchecked(i));
    }
    const Environment bulk = Environment::from_entries(std::move(entries));
    EXPECT_TRUE(bulk.same_contents_and_indices(added));
    EXPECT_LE(bulk.memory_bytes(), added.memory_bytes());
}

// Enough variables for the entry block of a bulk build to get a mapping of its own: the
// environment, a copy of it, and later changes to both keep every entry.
TEST(EnvironmentBulk, LargeEntryBlock) {
    // The static_assert ensures the entry block is above the size at which it gets its own
    // mapping.
    constexpr uint32_t n = 80'000;  // n * sizeof(VariableEntry) > kLargeBlockMin
    static_assert(n * sizeof(VariableEntry) > kLargeBlockMin);
    std::vector<std::pair<uint32_t, VariableEntry>> entries;
    for (uint32_t i = 0; i < n; ++i)
        entries.emplace_back(i, VariableEntry::make("a_longer_name_" + std::to_string(i),
                                                    Vtype::Binary, std::nullopt)
                                    .value());
    Environment env = Environment::from_entries(std::move(entries));
    // The copy is taken before the changes, so it keeps index 7, while env loses 7 and gives
    // "extra" index n.
    Environment copy = env.copy_with_new_id();
    env.remove_variable(7);
    ASSERT_EQ(env.add_variable("extra", Vtype::Real).value(), n);
    for (const Environment* e : {&env, &copy})
        for (uint32_t i : {0u, 8u, n / 2, n - 1})
            EXPECT_EQ(e->index_of("a_longer_name_" + std::to_string(i)), i);
    EXPECT_FALSE(env.has_index(7));
    EXPECT_EQ(copy.index_of("a_longer_name_7"), 7u);
    EXPECT_EQ(env.num_variables(), std::size_t{n});
}

// Removing every even index leaves 25000 variables. Removed names no longer resolve, and each odd
// one keeps its original index.
TEST(Environment, ManyVariables) {
    Environment env;
    for (int i = 0; i < 50000; ++i)
        ASSERT_TRUE(env.add_variable("v" + std::to_string(i), Vtype::Binary));
    for (int i = 0; i < 50000; i += 2) env.remove_variable(static_cast<uint32_t>(i));
    EXPECT_EQ(env.num_variables(), 25000u);
    for (int i = 0; i < 50000; ++i) {
        const auto idx = env.index_of("v" + std::to_string(i));
        if (i % 2 == 0)
            EXPECT_FALSE(idx.has_value());
        else
            EXPECT_EQ(idx, static_cast<uint32_t>(i));
    }
}

}  // namespace
}  // namespace qm
