#pragma once
// ChaCha keystream generator with 12 rounds, a 64-bit block counter and a 64-bit stream number,
// read as a stream of 32-bit words. Random solutions draw from it so that a seed reproduces them.
#include <array>
#include <cstddef>
#include <cstdint>

namespace qm::random {

class ChaCha12 {
public:
    using Key = std::array<uint32_t, 8>;
    using Block = std::array<uint32_t, 16>;

    explicit ChaCha12(const Key& key, uint64_t stream = 0) noexcept;

    // The next 32-bit word of the keystream.
    uint32_t next_u32() noexcept {
        if (pos_ == buf_.size()) refill();
        return buf_[pos_++];
    }
    // The next two words, the first as the low half.
    uint64_t next_u64() noexcept {
        const uint64_t lo = next_u32();
        const uint64_t hi = next_u32();
        return lo | (hi << 32);
    }

    // The 16 output words of one block of the ChaCha permutation with `double_rounds` double rounds
    // (6 for ChaCha12, 10 for ChaCha20), input words added back in.
    static Block block(const Key& key, uint64_t counter, uint64_t stream,
                       int double_rounds) noexcept;

private:
    void refill() noexcept;

    Key key_;
    uint64_t stream_;
    uint64_t counter_ = 0;
    Block buf_{};
    std::size_t pos_ = 16;
};

}  // namespace qm::random
