/*
 * Produces ChaCha12 keys either deterministically from a 64-bit seed, by stepping a PCG32 state
 * once per key word, or from getrandom. The seed path cannot fail; the OS path returns nothing if
 * the source reports any error other than an interruption.
 */
#include "core/solution/random/seed.hpp"

#include <sys/random.h>

#include <bit>
#include <cerrno>
#include <cstddef>

namespace qm::random {

ChaCha12::Key key_from_seed(uint64_t seed) noexcept {
    constexpr uint64_t kMul = 6364136223846793005ull;
    constexpr uint64_t kInc = 11634580027462260723ull;  // -6812164046247290893 modulo 2^64
    ChaCha12::Key key{};
    uint64_t state = seed;
    for (auto& word : key) {
        state = state * kMul + kInc;
        // The xorshift folds high bits down and keeps 32 bits; the top five state bits give the
        // rotation r in 0..31.
        const auto x = static_cast<uint32_t>(((state >> 18) ^ state) >> 27);
        const auto r = static_cast<int>(state >> 59);
        word = std::rotr(x, r);
    }
    return key;
}

std::optional<ChaCha12::Key> key_from_os() noexcept {
    unsigned char bytes[32];
    std::size_t have = 0;
    while (have < sizeof bytes) {
        // A call may return fewer bytes than asked, so the remainder is requested until all 32 are
        // in; EINTR just retries.
        const ssize_t got = ::getrandom(bytes + have, sizeof bytes - have, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        have += static_cast<std::size_t>(got);
    }
    ChaCha12::Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<uint32_t>(bytes[4 * i]) |
                 static_cast<uint32_t>(bytes[4 * i + 1]) << 8 |
                 static_cast<uint32_t>(bytes[4 * i + 2]) << 16 |
                 static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
    }
    return key;
}

}  // namespace qm::random
