/*
 * One-shot SipHash-1-3 and SipHash-2-4 digests, each fed the whole view in a single write before
 * finishing.
 */
#include "support/siphash.hpp"

namespace qm {

// Both hasher settings are instantiated explicitly in this file.
template class SipHasher<1, 3>;
template class SipHasher<2, 4>;

std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0, std::uint64_t k1) noexcept {
    SipHasher13 h(k0, k1);
    h.write(bytes);
    return h.finish();
}

std::uint64_t siphash24(std::string_view bytes, std::uint64_t k0, std::uint64_t k1) noexcept {
    SipHasher24 h(k0, k1);
    h.write(bytes);
    return h.finish();
}

}  // namespace qm
