#pragma once
// Key material for the ChaCha12 generator: a 64-bit seed expanded with PCG32 (XSH RR), or
// 32 bytes of operating-system entropy.
#include <optional>

#include "core/solution/random/chacha12.hpp"

namespace qm::random {

// The eight key words expanded from `seed`: a PCG32 state starting at the seed, stepped once per
// word with its standard multiplier and increment, each word the XSH RR output of the new state.
ChaCha12::Key key_from_seed(uint64_t seed) noexcept;

// Eight key words read as little-endian words from the operating system's random source;
// nothing when the source cannot supply them.
std::optional<ChaCha12::Key> key_from_os() noexcept;

}  // namespace qm::random
