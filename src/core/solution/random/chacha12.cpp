/*
 * Computes ChaCha blocks and refills the generator's 16-word buffer from them. block lays out the
 * four constant words, the eight key words, the counter and the stream number, then runs column
 * and diagonal quarter rounds and adds the input back. refill calls block with six double rounds
 * and the current counter, then advances the counter and rewinds the read position.
 */
#include "core/solution/random/chacha12.hpp"

#include <bit>

namespace qm::random {

namespace {

constexpr uint32_t kSigma[4] = {0x61707865u, 0x3320646eu, 0x79622d32u,
                                0x6b206574u};  // "expand 32-byte k"

inline void quarter_round(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d) noexcept {
    a += b;
    d ^= a;
    d = std::rotl(d, 16);
    c += d;
    b ^= c;
    b = std::rotl(b, 12);
    a += b;
    d ^= a;
    d = std::rotl(d, 8);
    c += d;
    b ^= c;
    b = std::rotl(b, 7);
}

}  // namespace

ChaCha12::ChaCha12(const Key& key, uint64_t stream) noexcept : key_(key), stream_(stream) {}

ChaCha12::Block ChaCha12::block(const Key& key, uint64_t counter, uint64_t stream,
                                int double_rounds) noexcept {
    Block in{};
    for (int i = 0; i < 4; ++i) in[i] = kSigma[i];
    for (int i = 0; i < 8; ++i) in[4 + i] = key[i];
    // Low word first: counter 2^32 + 5 puts 5 in word 12 and 1 in word 13; the stream number is
    // split the same way.
    in[12] = static_cast<uint32_t>(counter);
    in[13] = static_cast<uint32_t>(counter >> 32);
    in[14] = static_cast<uint32_t>(stream);
    in[15] = static_cast<uint32_t>(stream >> 32);

    Block x = in;
    for (int r = 0; r < double_rounds; ++r) {
        quarter_round(x[0], x[4], x[8], x[12]);
        quarter_round(x[1], x[5], x[9], x[13]);
        quarter_round(x[2], x[6], x[10], x[14]);
        quarter_round(x[3], x[7], x[11], x[15]);
        quarter_round(x[0], x[5], x[10], x[15]);
        quarter_round(x[1], x[6], x[11], x[12]);
        quarter_round(x[2], x[7], x[8], x[13]);
        quarter_round(x[3], x[4], x[9], x[14]);
    }
    // Without this feed-forward the output would be the bare permuted state.
    for (int i = 0; i < 16; ++i) x[i] += in[i];
    return x;
}

void ChaCha12::refill() noexcept {
    buf_ = block(key_, counter_, stream_, 6);
    ++counter_;
    // Position 0 makes next_u32 read the fresh block from its first word; the initial position of
    // 16 forces a refill on the first read.
    pos_ = 0;
}

}  // namespace qm::random
