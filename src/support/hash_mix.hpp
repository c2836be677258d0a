#pragma once
// The 64-bit finalizer of MurmurHash3: every input bit reaches every output bit, so that hash
// tables may use any slice of the result.
#include <cstdint>

namespace qm {

[[nodiscard]] constexpr std::uint64_t avalanche64(std::uint64_t h) noexcept {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

}  // namespace qm
