/*
 * Checks SipHash-2-4 and SipHash-1-3 against fixed digests, both one-shot and through the
 * incremental hasher classes. The streaming test feeds the same bytes in pieces of every size from
 * 1 to 17 and expects the one-shot digest. The typed writers (write_u8, write_u64_le) must equal
 * writing those bytes directly. finish must leave the state usable, so more bytes can follow and a
 * later finish covers them all.
 */
#include "support/siphash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace qm {
namespace {

// Reference vectors of SipHash-2-4 from its authors: key 00 01 .. 0f, message 00 01 .. (n-1)
// for n = 0 .. 63, 64-bit output.
const std::uint64_t kSip24Vectors[64] = {
    0x726fdb47dd0e0e31ULL, 0x74f839c593dc67fdULL, 0x0d6c8009d9a94f5aULL, 0x85676696d7fb7e2dULL,
    0xcf2794e0277187b7ULL, 0x18765564cd99a68dULL, 0xcbc9466e58fee3ceULL, 0xab0200f58b01d137ULL,
    0x93f5f5799a932462ULL, 0x9e0082df0ba9e4b0ULL, 0x7a5dbbc594ddb9f3ULL, 0xf4b32f46226bada7ULL,
    0x751e8fbc860ee5fbULL, 0x14ea5627c0843d90ULL, 0xf723ca908e7af2eeULL, 0xa129ca6149be45e5ULL,
    0x3f2acc7f57c29bdbULL, 0x699ae9f52cbe4794ULL, 0x4bc1b3f0968dd39cULL, 0xbb6dc91da77961bdULL,
    0xbed65cf21aa2ee98ULL, 0xd0f2cbb02e3b67c7ULL, 0x93536795e3a33e88ULL, 0xa80c038ccd5ccec8ULL,
    0xb8ad50c6f649af94ULL, 0xbce192de8a85b8eaULL, 0x17d835b85bbb15f3ULL, 0x2f2e6163076bcfadULL,
    0xde4daaaca71dc9a5ULL, 0xa6a2506687956571ULL, 0xad87a3535c49ef28ULL, 0x32d892fad841c342ULL,
    0x7127512f72f27cceULL, 0xa7f32346f95978e3ULL, 0x12e0b01abb051238ULL, 0x15e034d40fa197aeULL,
    0x314dffbe0815a3b4ULL, 0x027990f029623981ULL, 0xcadcd4e59ef40c4dULL, 0x9abfd8766a33735cULL,
    0x0e3ea96b5304a7d0ULL, 0xad0c42d6fc585992ULL, 0x187306c89bc215a9ULL, 0xd4a60abcf3792b95ULL,
    0xf935451de4f21df2ULL, 0xa9538f0419755787ULL, 0xdb9acddff56ca510ULL, 0xd06c98cd5c0975ebULL,
    0xe612a3cb9ecba951ULL, 0xc766e62cfcadaf96ULL, 0xee64435a9752fe72ULL, 0xa192d576b245165aULL,
    0x0a8787bf8ecb74b2ULL, 0x81b3e73d20b49b6fULL, 0x7fa8220ba3b2eceaULL, 0x245731c13ca42499ULL,
    0xb78dbfaf3a8d83bdULL, 0xea1ad565322a1a0bULL, 0x60e61c23a3795013ULL, 0x6606d7e446282b93ULL,
    0x6ca4ecb15c5f91e1ULL, 0x9f626da15c9625f3ULL, 0xe51b38608ef25f57ULL, 0x958a324ceb064572ULL,
};

// The two 64-bit halves of the reference key from the vector comment, read little-endian.
constexpr std::uint64_t kRefK0 = 0x0706050403020100ULL;
constexpr std::uint64_t kRefK1 = 0x0f0e0d0c0b0a0908ULL;

// Builds message bytes 0, 1, ..., n-1, so message n is a prefix of message n+1, matching the
// vector layout.
std::string counting_message(std::size_t n) {
    std::string m;
    for (std::size_t i = 0; i < n; ++i) m.push_back(static_cast<char>(i));
    return m;
}

// Lengths 0 to 63 cover the empty message, every tail length below 8 and several full 8-byte
// blocks.
TEST(SupportSipHash, Sip24ReferenceVectors) {
    for (std::size_t n = 0; n < 64; ++n)
        EXPECT_EQ(siphash24(counting_message(n), kRefK0, kRefK1), kSip24Vectors[n])
            << "length " << n;
}

// SipHash-1-3 values computed by an independent implementation (and matching CPython's own bytes
// hash, which is SipHash-1-3 under the zero key when hash randomization is off).
TEST(SupportSipHash, Sip13KnownValues) {
    struct Case {
        std::string message;
        std::uint64_t digest;
    };
    const Case cases[] = {
        {"", 0xd1fba762150c532cULL},
        {"a", 0x407448d2b89b1813ULL},
        {"abc", 0xc03bc3a0042630f2ULL},
        {"x\xff", 0x735b2f4734cda621ULL},
        {"hello world", 0xb1b1f2e707e4ac8aULL},
        {"0123456789abcdef", 0x1d42b30f7e060c24ULL},
        {"\xc3\xa9~\xc3\x9f\xff", 0x78719b88cd56b663ULL},
        {"The quick brown fox jumps over the lazy dog", 0x8df676d3d00c451eULL},
    };
    // Calls without a key argument; the keyed call below gives a different digest for the same
    // "abc".
    for (const auto& c : cases) EXPECT_EQ(siphash13(c.message), c.digest) << c.message;
    EXPECT_EQ(siphash13("abc", kRefK0, kRefK1), 0x6fce24e8af8146ebULL);
}

// Feeding the bytes in pieces of any size gives the digest of the whole.
TEST(SupportSipHash, StreamingMatchesOneShot) {
    const std::string message = counting_message(61);
    // 61 bytes are seven full 8-byte blocks plus a 5-byte tail, so piece sizes 1 to 17 split
    // blocks at every offset.
    for (std::size_t piece = 1; piece <= 17; ++piece) {
        SipHasher24 h(kRefK0, kRefK1);
        // substr clamps at the end, so the final piece may be shorter than the others.
        for (std::size_t at = 0; at < message.size(); at += piece)
            h.write(std::string_view(message).substr(at, piece));
        EXPECT_EQ(h.finish(), kSip24Vectors[61]) << "piece " << piece;
    }
    // A name followed by the byte 0xff, and a length prefix, as the stable hashes feed them.
    SipHasher13 named;
    named.write("x");
    named.write_u8(0xff);
    // A one-byte write of 0xff after "x" matches the one-shot digest of "x\xff" in the table
    // above.
    EXPECT_EQ(named.finish(), 0x735b2f4734cda621ULL);

    SipHasher13 prefixed;
    prefixed.write_u64_le(3);
    prefixed.write("abc");
    // The length 3 is written as eight little-endian bytes, so the whole input is the 11-byte
    // string on the right.
    EXPECT_EQ(prefixed.finish(), siphash13(std::string("\x03\0\0\0\0\0\0\0abc", 11)));
}

TEST(SupportSipHash, FinishDoesNotConsumeTheState) {
    SipHasher24 h(kRefK0, kRefK1);
    h.write(counting_message(7));
    EXPECT_EQ(h.finish(), kSip24Vectors[7]);
    h.write_u8(7);
    // 7 bytes, then the byte 7, equals counting_message(8), so the second finish must cover all
    // eight bytes.
    EXPECT_EQ(h.finish(), kSip24Vectors[8]);
}

}  // namespace
}  // namespace qm
