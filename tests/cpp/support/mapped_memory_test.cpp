// Blocks of allocate_block: resizing keeps their contents across the small and large kinds.
#include "support/mapped_memory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace qm::testing {
namespace {

void fill(void* p, std::size_t bytes) {
    auto* b = static_cast<uint8_t*>(p);
    for (std::size_t i = 0; i < bytes; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 4096);
}

bool filled(const void* p, std::size_t bytes) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (std::size_t i = 0; i < bytes; ++i)
        if (b[i] != static_cast<uint8_t>(i * 7 + i / 4096)) return false;
    return true;
}

TEST(MappedMemoryTest, ResizeKeepsContents) {
    constexpr std::size_t kSmall = 1000, kLarge = kLargeBlockMin + 12345;
    // small -> small -> large -> larger -> large -> small, each step keeping the common bytes.
    const std::size_t sizes[] = {kSmall, 3 * kSmall, kLarge, 5 * kLarge, 2 * kLarge, kSmall};
    void* p = allocate_block(sizes[0]);
    fill(p, sizes[0]);
    for (std::size_t k = 1; k < std::size(sizes); ++k) {
        p = resize_block(p, sizes[k - 1], sizes[k]);
        const std::size_t kept = std::min(sizes[k - 1], sizes[k]);
        ASSERT_TRUE(filled(p, kept)) << "step " << k;
        fill(p, sizes[k]);
    }
    release_block(p, sizes[std::size(sizes) - 1]);
    // A null block is a new one.
    void* q = resize_block(nullptr, 0, kLarge);
    fill(q, kLarge);
    release_block(q, kLarge);
}

}  // namespace
}  // namespace qm::testing
