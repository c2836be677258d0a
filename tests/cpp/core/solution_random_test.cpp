/*
 * Pins down the random primitives under from_random: the ChaCha block function and its stream, the
 * expansion from seed to key, keys taken from OS entropy, and the uniform integer and real
 * distributions built on the stream. The helpers turn a block of sixteen 32-bit words into 64
 * bytes, or parse a hex string, so block output can be compared with fixed vectors. The stream
 * tests tie next_u32 and next_u64 to consecutive block words. The distribution tests recompute
 * draws by hand, which fixes both the bounds checks and the exact arithmetic.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "core/solution/random/chacha12.hpp"
#include "core/solution/random/seed.hpp"
#include "core/solution/random/uniform.hpp"

namespace qm::random {
namespace {

// Little-endian keystream bytes of one block, as the published vectors list them.
std::array<uint8_t, 64> block_bytes(const ChaCha12::Block& b) {
    // Word i fills bytes 4i to 4i+3, least significant byte first; for example, word 0x04030201
    // gives the bytes 01 02 03 04.
    std::array<uint8_t, 64> out{};
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<uint8_t>(b[i] >> (8 * k));
    return out;
}

// Reads two hex characters per byte using std::stoi in base 16, so the string must hold at least
// 128 characters, as every case below does.
std::array<uint8_t, 64> hex_bytes(const char* hex) {
    std::array<uint8_t, 64> out{};
    for (int i = 0; i < 64; ++i)
        out[i] = static_cast<uint8_t>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
    return out;
}

TEST(SolutionRandomChaCha, PublishedZeroKeyVectors) {
    const ChaCha12::Key zero{};
    struct Case {
        int double_rounds;
        const char* hex;
    };
    const Case cases[] = {
        {4,
         "3e00ef2f895f40d67f5bb8e81f09a5a12c840ec3ce9a7f3b181be188ef711a1e"
         "984ce172b9216f419f445367456d5619314a42a3da86b001387bfdb80e0cfe42"},
        {6,
         "9bf49a6a0755f953811fce125f2683d50429c3bb49e074147e0089a52eae155f"
         "0564f879d27ae3c02ce82834acfa8c793a629f2ca0de6919610be82f411326be"},
        {10,
         "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
         "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586"},
    };
    // The arguments are block(key, counter, stream, double_rounds). Checking 4, 6 and 10 double
    // rounds (8, 12 and 20 rounds) with counter and stream at zero shows the round count is a
    // parameter, not a constant.
    for (const auto& c : cases)
        EXPECT_EQ(block_bytes(ChaCha12::block(zero, 0, 0, c.double_rounds)), hex_bytes(c.hex))
            << c.double_rounds;
}

TEST(SolutionRandomChaCha, BlockFunctionWithCounterAndNonceWords) {
    // The 20-round block function vector with key 00..1f; the 96-bit nonce layout maps onto the
    // 64-bit counter (words 12, 13) and the 64-bit stream (words 14, 15).
    ChaCha12::Key key{};
    for (uint32_t i = 0; i < 8; ++i)
        key[i] = (4 * i) | (4 * i + 1) << 8 | (4 * i + 2) << 16 | (4 * i + 3) << 24;
    const ChaCha12::Block expected = {0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3,
                                      0xc7f4d1c7, 0x0368c033, 0x9aaa2204, 0x4e6cd4c3,
                                      0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9,
                                      0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2};
    // The low half of the counter, 1, fills word 12, and 0x09000000 in the high half fills word
    // 13. By the same low-then-high layout, the stream puts 0x4a000000 in word 14 and 0 in word
    // 15.
    EXPECT_EQ(ChaCha12::block(key, 1ull | (0x09000000ull << 32), 0x4a000000ull, 10), expected);
}

TEST(SolutionRandomChaCha, StreamRunsThroughBlocksInOrder) {
    const ChaCha12::Key key = key_from_seed(7);
    ChaCha12 rng(key);
    // Three consecutive blocks of 6 double rounds with stream 0 must equal the first 48 next_u32
    // outputs. So the generator runs 12 rounds, starts at counter 0 and moves to a new block at
    // each 16-word boundary.
    for (uint64_t blk = 0; blk < 3; ++blk) {
        const auto b = ChaCha12::block(key, blk, 0, 6);
        for (uint32_t w : b) ASSERT_EQ(rng.next_u32(), w);
    }
}

TEST(SolutionRandomChaCha, SixtyFourBitDrawsTakeLowWordFirstAcrossBlocks) {
    const ChaCha12::Key key = key_from_seed(42);
    ChaCha12 rng(key);
    // Fixed outputs for seed 42: these two 32-bit draws are words 0 and 1 of block 0.
    EXPECT_EQ(rng.next_u32(), 0x222724a2u);
    EXPECT_EQ(rng.next_u32(), 0x86cc7763u);
    // next_u64 then takes words 2 and 3, with word 2 as the low half.
    EXPECT_EQ(rng.next_u64(), 0x8af00a133fad517dull);
    // Skipping words 4 to 14 leaves word 15 as the next word.
    for (int i = 4; i < 15; ++i) rng.next_u32();
    EXPECT_EQ(rng.next_u64(), 0xa11c835ed9688d9bull);  // word 15 of block 0, word 0 of block 1
    // The next word is word 1 of block 1, so a 64-bit draw that straddles a block boundary skips
    // no words.
    EXPECT_EQ(rng.next_u32(), 0x219b7e47u);
}

TEST(SolutionRandomSeed, Pcg32Expansion) {
    struct Case {
        uint64_t seed;
        ChaCha12::Key key;
    };
    const Case cases[] = {
        {0,
         {0xf973f2ec, 0x45cdb581, 0x7346f087, 0xad6cad06, 0xe3a3d0d0, 0x67e71733, 0x72ea9bf2,
          0xfe7d8ad7}},
        {1,
         {0x721dd8ea, 0x4e10265d, 0xf83b9c89, 0x2e78ce42, 0xda03d3ba, 0xc2d29799, 0xac560212,
          0x1bfb6673}},
        {42,
         {0x7ba18fa4, 0x0a3d3258, 0xcca1b8ea, 0xb8140169, 0x75c88c2b, 0x54f7b418, 0xa16e448d,
          0xf220dfe4}},
        {UINT64_MAX,
         {0xe392472f, 0x102810d6, 0x952d5435, 0x435ef92c, 0x7b34e99a, 0x37c5dd03, 0xb0c77a63,
          0x3e612043}},
    };
    // Fixed keys for seeds 0, 1, 42 and UINT64_MAX pin the expansion into eight words, so any
    // change to it alters every seeded result in the Solution tests.
    for (const auto& c : cases) EXPECT_EQ(key_from_seed(c.seed), c.key) << c.seed;
}

TEST(SolutionRandomSeed, OsEntropyGivesKeys) {
    const auto a = key_from_os();
    const auto b = key_from_os();
    ASSERT_TRUE(a && b);
    // Two OS-drawn keys must both be present and must differ.
    EXPECT_NE(*a, *b);
}

TEST(SolutionRandomUniform, IntegerRangeSetUp) {
    using E = UniformError;
    struct Case {
        Side lo, hi;
        std::optional<E> err;
    };
    // Side takes a double or nullopt for an unbounded side. The bounds 2.7 and 5.9 truncate to 2
    // and 5. 2^63 is one past the int64 maximum and is rejected, while -2^63 is exactly the int64
    // minimum and is accepted. A NaN bound gives UnexpectedBounds, and inverted bounds give
    // EmptyRange.
    const Case cases[] = {
        {2.7, 5.9, {}},
        {3.0, 3.0, {}},
        {std::nullopt, std::nullopt, {}},
        {0.0, 1e19, E::UnexpectedBounds},
        {-1e19, 0.0, E::UnexpectedBounds},
        {0.0, 9223372036854775808.0, E::UnexpectedBounds},
        {-9223372036854775808.0, 0.0, {}},
        {std::nan(""), 1.0, E::UnexpectedBounds},
        {5.0, 4.0, E::EmptyRange},
        {-0.5, -0.9, {}},  // both truncate to 0
    };
    for (const auto& c : cases) {
        auto r = UniformInt::from_bounds(c.lo, c.hi);
        if (c.err) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), *c.err);
        } else {
            EXPECT_TRUE(r.has_value());
        }
    }
    // The upper side is converted first.
    EXPECT_EQ(UniformInt::from_bounds(std::nan(""), 1e19).error(), E::UnexpectedBounds);
    // These texts are the suffixes of the RandomSampling messages checked in the Solution-level
    // Failures test.
    EXPECT_EQ(uniform_error_text(E::EmptyRange),
              "low > high (or equal if exclusive) in uniform distribution");
    EXPECT_EQ(uniform_error_text(E::NonFinite), "Non-finite range in uniform distribution");
    EXPECT_EQ(uniform_error_text(E::UnexpectedBounds), "unexpected bounds.");
}

TEST(SolutionRandomUniform, IntegerDrawsStayInRange) {
    ChaCha12 rng(key_from_seed(3));
    const auto u = *UniformInt::from_bounds(2.7, 5.9);
    std::set<int64_t> seen;
    // 2000 draws from the truncated range 2 to 5 must cover exactly those four values.
    for (int i = 0; i < 2000; ++i) seen.insert(u.sample(rng));
    EXPECT_EQ(seen, (std::set<int64_t>{2, 3, 4, 5}));

    const auto one = *UniformInt::from_bounds(3.0, 3.0);
    ChaCha12 a(key_from_seed(3)), b(key_from_seed(3));
    EXPECT_EQ(one.sample(a), 3);
    b.next_u64();  // even a one-value range takes a draw
    // Each stream has taken one 64-bit draw, so the streams stay aligned only if sampling a
    // one-value range took exactly one draw.
    EXPECT_EQ(a.next_u32(), b.next_u32());

    const auto full = *UniformInt::from_bounds(std::nullopt, std::nullopt);
    ChaCha12 c(key_from_seed(9)), d(key_from_seed(9));
    // The fully unbounded range casts the 64-bit draw straight to int64, with no scaling.
    EXPECT_EQ(full.sample(c), static_cast<int64_t>(d.next_u64()));

    const auto wide = *UniformInt::inclusive(std::numeric_limits<int64_t>::min(),
                                             std::numeric_limits<int64_t>::max() - 1);
    // The top of the range is one below the int64 maximum, so the maximum itself must never
    // appear.
    for (int i = 0; i < 100; ++i) EXPECT_NE(wide.sample(rng), std::numeric_limits<int64_t>::max());
}

TEST(SolutionRandomUniform, IntegerDrawMatchesWideningMultiply) {
    // Range 0..9: value = high half of draw * 10, after rejecting low halves below 2^64 mod 10.
    const auto u = *UniformInt::inclusive(0, 9);
    ChaCha12 a(key_from_seed(5)), b(key_from_seed(5));
    for (int i = 0; i < 50; ++i) {
        uint64_t v;
        unsigned __int128 p;
        do {
            v = b.next_u64();
            p = static_cast<unsigned __int128>(v) * 10;
        } while (static_cast<uint64_t>(p) < 6);  // 2^64 mod 10 = 6
        // Both generators have taken the same draws, including rejected ones, so each value
        // matches the high half of the product.
        EXPECT_EQ(u.sample(a), static_cast<int64_t>(p >> 64));
    }
}

TEST(SolutionRandomUniform, RealRangeSetUpAndDraws) {
    // An unbounded side gives NonFinite, and inverted bounds or a NaN low give EmptyRange.
    EXPECT_EQ(UniformReal::from_bounds(0.0, std::nullopt).error(), UniformError::NonFinite);
    EXPECT_EQ(UniformReal::from_bounds(std::nullopt, std::nullopt).error(),
              UniformError::NonFinite);
    EXPECT_EQ(UniformReal::from_bounds(2.0, 1.0).error(), UniformError::EmptyRange);
    EXPECT_EQ(UniformReal::from_bounds(std::nan(""), 1.0).error(), UniformError::EmptyRange);
    EXPECT_TRUE(UniformReal::from_bounds(3.1e292, std::nullopt).has_value());

    ChaCha12 rng(key_from_seed(11));
    const auto same = *UniformReal::from_bounds(1.5, 1.5);
    // Equal bounds always return exactly that bound.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(same.sample(rng), 1.5);
    const auto unit = *UniformReal::from_bounds(0.0, 1.0);
    for (int i = 0; i < 1000; ++i) {
        const double v = unit.sample(rng);
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
    }
    // Value = ((u - 1) * scale) + lo with u built from the top 52 bits of a 64-bit draw.
    const auto r = *UniformReal::from_bounds(-2.0, 6.0);
    ChaCha12 a(key_from_seed(1)), b(key_from_seed(1));
    // scale = (hi - lo) / (1 - 2^-52). The largest u, 2 - 2^-52, then maps to (1 - 2^-52) * 8 / (1
    // - 2^-52) - 2 = 6, exactly hi.
    const double scale = 8.0 / (1.0 - 0x1p-52);
    for (int i = 0; i < 20; ++i) {
        // Shifting right by 12 keeps 52 random mantissa bits, and OR-ing in the exponent bits of
        // 1.0 gives a double in [1, 2).
        const double u = std::bit_cast<double>((b.next_u64() >> 12) | 0x3FF0000000000000ull);
        // Exact equality fixes the order of the operations: subtract 1, multiply by scale, then
        // add lo.
        EXPECT_EQ(r.sample(a), (u - 1.0) * scale + -2.0);
    }
}

}  // namespace
}  // namespace qm::random
