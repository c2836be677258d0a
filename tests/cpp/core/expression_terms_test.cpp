// Term parts of an expression: sorted storage, zero rules, summation order, keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "core/expression/terms.hpp"
#include "support/internal_failure.hpp"

namespace qm {
namespace {

std::vector<OneVarTerm> entries(const Linear& l) {
    std::vector<OneVarTerm> out;
    for (std::size_t k = 0; k < l.size(); ++k) out.push_back(l.term(k));
    return out;
}

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Adding 0.0 or -0.0 to an absent index stores nothing. Terms that cancel after being stored leave
// an explicit 0.0 entry. Indices come out ascending whatever the insertion order, and a NaN bias
// is kept as given.
TEST(ExpressionTermsLinear, ZeroRulesAndOrder) {
    Linear l;
    l.add_term(4, 0.0);
    l.add_term(4, -0.0);
    EXPECT_TRUE(l.empty());
    l.add_term(4, 1.5);
    // 1.5 then -1.5 leaves index 4 with bias 0.0: cancellation keeps the entry, unlike a zero
    // added to an index that has none.
    l.add_term(4, -1.5);
    EXPECT_EQ(entries(l), (std::vector<OneVarTerm>{{4, 0.0}}));
    l.add_term(9, 1.0);
    l.add_term(2, 2.0);
    l.add_term(5, 3.0);
    // Indices arrive as 9, 2, 5 and are stored ascending as 2, 4, 5, 9, with the cancelled 4 still
    // among them.
    EXPECT_EQ(entries(l), (std::vector<OneVarTerm>{{2, 2.0}, {4, 0.0}, {5, 3.0}, {9, 1.0}}));
    EXPECT_EQ(l.get(5), 3.0);
    // Index 6 was never added, so get reports 0.0; the debug text below shows that the lookup
    // inserted no entry for it.
    EXPECT_EQ(l.get(6), 0.0);
    // A NaN is not treated as zero, so index 7 gets an entry and prints as NaN.
    l.add_term(7, std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(l.get(7)));
    // The entries print in index order, and each bias uses the same float text that FloatTexts
    // checks, including the trailing .0 on whole numbers.
    EXPECT_EQ(
        l.debug_text(),
        "Linear { biases: [OneVarTerm { idx: 2, bias: 2.0 }, OneVarTerm { idx: 4, bias: 0.0 }, "
        "OneVarTerm { idx: 5, bias: 3.0 }, OneVarTerm { idx: 7, bias: NaN }, OneVarTerm { idx: 9, "
        "bias: 1.0 }] }");
}

// Whatever the order of additions and however they mix with the sorted fast paths, the result is
// bit for bit the sequential sum per index, in arrival order.
TEST(ExpressionTermsLinear, MatchesSequentialSumsInAnyOrder) {
    // Each size seeds its own generator, so every run repeats exactly. Random indices range over
    // 0..n/3+1, so most of them recur several times.
    for (std::size_t n : {10u, 700u, 20000u}) {
        std::mt19937_64 rng(n);
        std::uniform_int_distribution<std::uint32_t> idx(0, static_cast<std::uint32_t>(n / 3 + 1));
        std::uniform_real_distribution<double> val(-1.0, 1.0);
        Linear l;
        std::map<std::uint32_t, double> expect;
        for (std::size_t k = 0; k < n; ++k) {
            // Here k is usually past every random index (at most n/3+1), so these arrivals tend to
            // land after the current largest index instead of inside the stored range.
            std::uint32_t i =
                k % 5 == 0 ? static_cast<std::uint32_t>(k) : idx(rng);  // mix in ascending runs
            // Every seventh value is an exact zero. The others are scaled by 10^(k%9), so k = 8
            // gives about 1e8 and k = 9 gives about 1. Mixed magnitudes make the rounded sums
            // depend on addition order, which gives the bit comparison something to catch.
            double v = k % 7 == 0 ? 0.0 : val(rng) * std::pow(10.0, static_cast<double>(k % 9));
            l.add_term(i, v);
            // Zeros stay out of the model, because Linear makes no entry for a zero added to an
            // index it has not seen.
            if (v != 0.0) {
                auto it = expect.find(i);
                if (it == expect.end())
                    expect.emplace(i, v);
                else
                    it->second = it->second + v;
            }
            // This fires at k = 0, 3001, 6002, and so on. The 20000 run therefore folds seven
            // times mid-way, while the 10 and 700 runs fold only at k = 0.
            if (k % 3001 == 0) (void)l.get(0);  // fold the pending tail part way through
        }
        // std::map iterates its keys ascending, so position k of the model must match position k
        // of indices() and biases().
        ASSERT_EQ(l.size(), expect.size());
        std::size_t k = 0;
        for (auto [i, v] : expect) {
            EXPECT_EQ(l.indices()[k], i);
            EXPECT_TRUE(same_bits(l.biases()[k], v)) << i;
            ++k;
        }
    }
}

// Copies, merges and moves are checked against entry lists, with a copy taken while one addition
// is still pending.
TEST(ExpressionTermsLinear, CopiesAndMergeKeepEntries) {
    Linear a;
    a.add_term(3, 1.0);
    a.add_term(1, 2.0);  // pending
    Linear b = a;        // copy folds the tail
    b.add_term(3, -1.0);
    EXPECT_EQ(entries(a), (std::vector<OneVarTerm>{{1, 2.0}, {3, 1.0}}));
    EXPECT_EQ(entries(b), (std::vector<OneVarTerm>{{1, 2.0}, {3, 0.0}}));
    a.merge(b);  // b's zero entry adds nothing
    EXPECT_EQ(entries(a), (std::vector<OneVarTerm>{{1, 4.0}, {3, 1.0}}));
    // The result 8.0 and 2.0 shows that merging a part into itself adds each entry exactly once.
    // The entries are not re-read after being doubled.
    a.merge(a);
    EXPECT_EQ(entries(a), (std::vector<OneVarTerm>{{1, 8.0}, {3, 2.0}}));
    // The moved-to part holds both entries.
    Linear moved = std::move(a);
    EXPECT_EQ(moved.size(), 2u);
    a.add_term(0, 1.0);  // a moved-from part is empty and usable
    EXPECT_EQ(entries(a), (std::vector<OneVarTerm>{{0, 1.0}}));
}

// The storage switches between one inline term and a heap block (growing, shrinking, copies and
// moves of either, with or without a pending tail); every state keeps the sequential sums.
TEST(ExpressionTermsLinear, StorageTransitionsKeepTerms) {
    // With only seven indices the part never holds more than seven entries. Each clear returns it
    // to zero, so it keeps passing through the empty, one-term and multi-term states.
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<std::uint32_t> idx(0, 6);
    // Values 0 to 5 pick one of the six other operations, each about one step in twenty. The
    // remaining fourteen values add a term, so additions dominate.
    std::uniform_int_distribution<int> op(0, 19);
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    Linear l;
    std::map<std::uint32_t, double> expect;
    // Compares a part with the model entry by entry, both ascending, and tags any failure with its
    // step. ASSERT_EQ here returns only from the lambda.
    auto check = [&](const Linear& part, int step) {
        ASSERT_EQ(part.size(), expect.size()) << step;
        std::size_t k = 0;
        for (auto [i, v] : expect) {
            EXPECT_EQ(part.indices()[k], i) << step;
            EXPECT_TRUE(same_bits(part.biases()[k], v)) << step;
            ++k;
        }
    };
    for (int step = 0; step < 4000; ++step) {
        switch (op(rng)) {
            case 0: {  // copy (folds and copies exactly), then continue on the copy
                Linear copy(l);
                check(copy, step);
                // Assigning the copy back means the rest of the run works on storage made by copy
                // construction and copy assignment.
                l = copy;
                break;
            }
            case 1: {  // move out and back, with a pending tail possibly still there
                // Move construction out, then move assignment back; the periodic check below
                // covers the result.
                Linear moved(std::move(l));
                l = std::move(moved);
                break;
            }
            case 2:
                l.shrink_to_fit();
                break;
            case 3:
                // The reserved count, 0 to 18, can be below or above the current size; either way
                // the next check expects the same entries.
                l.reserve(static_cast<std::size_t>(idx(rng)) * 3);
                break;
            case 4:
                // Clearing only on steps divisible by five makes it rarer than the other
                // operations, so the part spends long stretches growing.
                if (step % 5 == 0) {
                    l.clear();
                    expect.clear();
                }
                break;
            case 5:
                // Multiplying by -2.0 is exact for these magnitudes, so scaling the model's sums
                // gives the same bits as scaling the stored biases. Zero entries turn into -0.0 on
                // both sides.
                l.scale(-2.0);
                for (auto& [i, v] : expect) v *= -2.0;
                break;
            default: {
                std::uint32_t i = idx(rng);
                double v = val(rng);
                l.add_term(i, v);
                auto it = expect.find(i);
                if (it == expect.end())
                    expect.emplace(i, v);
                else
                    it->second = it->second + v;
                break;
            }
        }
        // A check every third step, plus one after the loop, inspects the states left by every
        // kind of operation.
        if (step % 3 == 0) check(l, step);
    }
    check(l, -1);
    // One term needs no heap block; a second one does.
    Linear one;
    one.add_term(9, 1.0);
    EXPECT_EQ(one.allocated_bytes(), 0u);
    // Index 3 arrives after 9, so moving into the heap block must also place the new term ahead of
    // the old one.
    one.add_term(3, 1.0);
    EXPECT_GT(one.allocated_bytes(), 0u);
    EXPECT_EQ(entries(one), (std::vector<OneVarTerm>{{3, 1.0}, {9, 1.0}}));
}

// A pair is keyed without regard to order: (5,2) and (2,5) add into one term under row 2. The
// diagonal (3,3) is kept, and a zero for a new pair stores nothing.
TEST(ExpressionTermsQuadratic, PairsStoredOnceUnderSmallerIndex) {
    Quadratic q;
    q.add_term(5, 2, 1.0);
    q.add_term(2, 5, 2.0);
    q.add_term(3, 3, 2.0);
    q.add_term(1, 7, 0.0);
    ASSERT_EQ(q.size(), 2u);
    // term(k) walks the rows ascending: first row 2 with partner 5 and bias 1.0 + 2.0 = 3.0, then
    // row 3 with itself.
    EXPECT_EQ(q.term(0), (QuadraticTerm{2, 5, 3.0}));
    EXPECT_EQ(q.term(1), (QuadraticTerm{3, 3, 2.0}));
    // get accepts either order of the pair. The pair (1,7) received only a zero, so it has no
    // entry and reads 0.0.
    EXPECT_EQ(q.get(5, 2), 3.0);
    EXPECT_EQ(q.get(1, 7), 0.0);
    EXPECT_EQ(q.get(9, 9), 0.0);
    EXPECT_EQ(q.size(), 2u);  // lookups insert nothing
    // Partner 4 lands ahead of 5 in row 2, as the text shows, because each neighborhood lists its
    // partners ascending.
    q.add_term(2, 4, -1.0);
    EXPECT_EQ(q.debug_text(),
              "Quadratic { adj: [TwoVarTerm { idx: 2, neighborhood: Neighborhood([OneVarTerm { "
              "idx: 4, bias: -1.0 }, "
              "OneVarTerm { idx: 5, bias: 3.0 }]) }, TwoVarTerm { idx: 3, neighborhood: "
              "Neighborhood([OneVarTerm { idx: 3, bias: 2.0 }]) }] }");
    // rows() gives one view per row that has terms. Row 2's partners sum to -1.0 + 3.0 = 2.0, so
    // it does not sum to zero.
    auto rows = q.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].row(), 2u);
    EXPECT_EQ(rows[0].size(), 2u);
    EXPECT_FALSE(rows[0].sums_to_zero());
}

// Row 0's partners sum to 1.0 + -1.0 = 0. Row 1 holds only NaN, which does not count as zero. A
// Neighborhood built with empty arguments counts as summing to zero.
TEST(ExpressionTermsQuadratic, NeighborhoodSumsToZero) {
    Quadratic q;
    q.add_term(0, 1, 1.0);
    q.add_term(0, 2, -1.0);
    q.add_term(1, 1, std::numeric_limits<double>::quiet_NaN());
    auto rows = q.rows();
    EXPECT_TRUE(rows[0].sums_to_zero());
    EXPECT_FALSE(rows[1].sums_to_zero());
    EXPECT_TRUE(Neighborhood(0, {}, {}).sums_to_zero());
}

TEST(ExpressionTermsQuadratic, RandomPairsMatchSequentialSums) {
    std::mt19937_64 rng(7);
    // 301 indices give about 45000 unordered pairs for 30000 additions, so many pairs repeat and
    // rows gain partners in random order.
    std::uniform_int_distribution<std::uint32_t> idx(0, 300);
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    Quadratic q;
    std::map<std::pair<std::uint32_t, std::uint32_t>, double> expect;
    for (int k = 0; k < 30000; ++k) {
        std::uint32_t i = idx(rng), j = idx(rng);
        // Scaling to about ±1000 makes the rounding depend on summation order, as in the Linear
        // test.
        double v = val(rng) * 1e3;
        q.add_term(i, j, v);
        // std::minmax puts the smaller index first, as Quadratic does, so ascending map pairs line
        // up with term order row by row.
        auto key = std::minmax(i, j);
        auto it = expect.find(key);
        if (it == expect.end())
            expect.emplace(key, v);
        else
            it->second = it->second + v;
    }
    ASSERT_EQ(q.size(), expect.size());
    std::size_t k = 0;
    for (auto [key, v] : expect) {
        auto t = q.term(k++);
        EXPECT_EQ(t.row, key.first);
        EXPECT_EQ(t.partner, key.second);
        EXPECT_TRUE(same_bits(t.bias, v));
    }
}

// Keys join the sorted indices with '-' and compare them as numbers, so 10 comes after 3
// ("2-3-10") and repeats stay in the key.
TEST(ExpressionTermsHigherOrder, KeysAreSortedNumerically) {
    std::vector<std::uint32_t> a{10, 2, 3}, b{7, 2, 2};
    EXPECT_EQ(HigherOrder::key_of(a), "2-3-10");
    EXPECT_EQ(HigherOrder::key_of(b), "2-2-7");
    EXPECT_EQ(HigherOrder::key_indices("2-2-7"), (std::vector<std::uint32_t>{2, 2, 7}));
    // 4294967295 is the largest uint32_t and parses. One past it throws InternalFailure, as do an
    // empty key, an empty field, a non-digit, and a leading or trailing dash.
    EXPECT_EQ(HigherOrder::key_indices("4294967295"), (std::vector<std::uint32_t>{4294967295u}));
    for (const char* bad : {"", "1--2", "a-1", "1-", "4294967296", "-1"})
        EXPECT_THROW(HigherOrder::key_indices(bad), InternalFailure) << bad;
    // An empty index list has no key and throws.
    EXPECT_THROW(HigherOrder::key_of({}), InternalFailure);
}

// add_term returns the coefficient after the addition. A zero still creates an entry here, unlike
// in Linear and Quadratic.
TEST(ExpressionTermsHigherOrder, EntriesAndNoZeroTest) {
    HigherOrder h;
    std::vector<std::uint32_t> k123{1, 2, 3}, k321{3, 2, 1}, k2207{2, 7, 2};
    EXPECT_EQ(h.add_term(k123, 0.0), 0.0);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h.key(0), "1-2-3");
    // {3,2,1} sorts to 1-2-3 and adds to the first entry, while {2,7,2} becomes the new key 2-2-7.
    h.add_term(k321, 2.0);
    h.add_term(k2207, 1.5);
    EXPECT_EQ(h.size(), 2u);
    EXPECT_EQ(h.get(k123), 2.0);
    // Multiplicity matters: {2,2,7,7} is a different key from 2-2-7, so get finds nothing and
    // returns 0.0.
    EXPECT_EQ(h.get(std::vector<std::uint32_t>{2, 2, 7, 7}), 0.0);
    EXPECT_EQ(h.degree(), 3u);
    // entry_key takes a ready-made key and yields a reference, inserting the entry when it is
    // absent. The degree becomes the longest index count, 4.
    h.entry_key("0-0-0-0") += 1.0;
    EXPECT_EQ(h.degree(), 4u);
    // Entries print in insertion order, not key order.
    EXPECT_EQ(h.debug_text(),
              "HigherOrder { entries: {\"1-2-3\": 2.0, \"2-2-7\": 1.5, \"0-0-0-0\": 1.0} }");
    HigherOrder copy = h;
    EXPECT_EQ(copy.key(2), "0-0-0-0");  // copies keep the order
}

TEST(ExpressionTermsHigherOrder, ManyEntriesStayFindable) {
    HigherOrder h;
    // Each key is distinct, because its largest index, i + 1, is always at least i % 7 and differs
    // for every i.
    for (std::uint32_t i = 0; i < 5000; ++i) {
        std::vector<std::uint32_t> idx{i, i + 1, i % 7};
        h.add_term(idx, static_cast<double>(i));
    }
    EXPECT_EQ(h.size(), 5000u);
    for (std::uint32_t i = 0; i < 5000; i += 97) {
        // The lookup lists the same indices in another order, so get has to sort them before
        // matching.
        std::vector<std::uint32_t> idx{i % 7, i + 1, i};
        EXPECT_EQ(h.get(idx), static_cast<double>(i));
    }
    // Insertion order is map order, across every growth of the index.
    for (std::uint32_t i = 0; i < 5000; i += 7) EXPECT_EQ(h.coefficient(i), static_cast<double>(i));
}

TEST(ExpressionTermsHigherOrder, RepeatedFactorsKeepCompactKeys) {
    // Keys with and without repeats, reached through every form of lookup, in insertion order.
    HigherOrder h;
    // cube and mixed repeat their factors, and mixed sorts to 2-2-9-9-9.
    std::vector<std::uint32_t> cube{5, 5, 5}, mixed{9, 2, 9, 2, 9}, plain{3, 1, 2};
    h.add_term(cube, 1.0);
    h.add_term(plain, 2.0);
    h.add_term(mixed, 3.0);
    // encode turns an unsorted list into a lookup key, so {9,9,9,2,2} reaches the entry added as
    // mixed.
    HigherOrder::KeyBuffer buffer;
    EXPECT_EQ(h.get(buffer.encode(std::vector<std::uint32_t>{9, 9, 9, 2, 2})), 3.0);
    EXPECT_EQ(h.get(std::vector<std::uint32_t>{5, 5}), 0.0);  // another multiplicity, another key
    EXPECT_EQ(h.get(std::vector<std::uint32_t>{5, 5, 5, 5}), 0.0);
    // The text key and the already sorted list both find existing entries, so the size stays 3.
    // cube goes from 1.0 to 2.0 and mixed from 3.0 to 4.0.
    h.entry_key("2-2-9-9-9") += 1.0;
    h.entry_sorted(std::vector<std::uint32_t>{5, 5, 5}) += 1.0;
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h.debug_text(),
              "HigherOrder { entries: {\"5-5-5\": 2.0, \"1-2-3\": 2.0, \"2-2-9-9-9\": 4.0} }");
    // indices(k) expands the k-th key back to its full sorted list, repeats included.
    auto indices = [&](std::size_t k) {
        return std::vector<std::uint32_t>(h.indices(k).begin(), h.indices(k).end());
    };
    EXPECT_EQ(indices(0), (std::vector<std::uint32_t>{5, 5, 5}));
    EXPECT_EQ(indices(1), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(indices(2), (std::vector<std::uint32_t>{2, 2, 9, 9, 9}));
    // Degree counts factors with repetition, so 2-2-9-9-9 gives five.
    EXPECT_EQ(h.degree(), 5u);
    // The expanded lists follow later insertions, copies and moves.
    h.add_term(std::vector<std::uint32_t>{7, 7, 8}, 1.0);
    EXPECT_EQ(indices(3), (std::vector<std::uint32_t>{7, 7, 8}));
    HigherOrder copy = h;
    HigherOrder moved = std::move(copy);
    EXPECT_EQ(moved.key(3), "7-7-8");
    EXPECT_TRUE(std::ranges::equal(moved.indices(2), std::vector<std::uint32_t>{2, 2, 9, 9, 9}));
    // The entries survive a copy followed by a move and still compare equal to the source.
    EXPECT_TRUE(HigherOrder::coefficients_equal(moved, h));
    // A key of many equal factors costs two words, not one per factor.
    HigherOrder big;
    // The keys run from 3 to 2999 zeros, giving 2997 entries and degree 2999. An average under 64
    // bytes per entry rules out storing each factor of these keys separately.
    for (std::uint32_t d = 3; d < 3000; ++d) big.add_term(std::vector<std::uint32_t>(d, 0u), 1.0);
    EXPECT_EQ(big.degree(), 2999u);
    EXPECT_LT(big.allocated_bytes(), 64u * big.size());
}

// A zero entry on one side and no entry on the other compare equal, in either order.
TEST(ExpressionTermsHigherOrder, CoefficientsEqual) {
    HigherOrder a, b;
    std::vector<std::uint32_t> k012{0, 1, 2}, k123{1, 2, 3};
    a.add_term(k012, 0.0);
    EXPECT_TRUE(HigherOrder::coefficients_equal(a, b));
    EXPECT_TRUE(HigherOrder::coefficients_equal(b, a));
    b.add_term(k123, 1.0);
    EXPECT_FALSE(HigherOrder::coefficients_equal(a, b));
    a.add_term(k123, 1.0);
    // Adding -0.0 leaves a's zero entry at zero, so a now matches b.
    a.add_term(k012, -0.0);
    EXPECT_TRUE(HigherOrder::coefficients_equal(a, b));
    a.add_term(k123, std::numeric_limits<double>::quiet_NaN());
    // A NaN coefficient makes a part unequal even to itself.
    EXPECT_FALSE(HigherOrder::coefficients_equal(a, a));
    // An empty part sums to -0.0, the identity of floating-point addition, so even a sum of -0.0
    // terms keeps its sign.
    EXPECT_TRUE(same_bits(HigherOrder().coefficient_sum(), -0.0));
}

TEST(ExpressionTermsDebug, FloatTexts) {
    // Whole numbers get a trailing .0, zeros and infinities keep their sign, and NaN prints as
    // NaN.
    EXPECT_EQ(debug_float_text(1.0), "1.0");
    EXPECT_EQ(debug_float_text(-0.0), "-0.0");
    EXPECT_EQ(debug_float_text(0.25), "0.25");
    EXPECT_EQ(debug_float_text(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(debug_float_text(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(debug_float_text(std::numeric_limits<double>::quiet_NaN()), "NaN");
}

}  // namespace
}  // namespace qm
