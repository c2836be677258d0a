#include "support/mapped_memory.hpp"

#include <sys/mman.h>

#include <cstdint>

#include "support/prefault.hpp"

namespace qm {

void map_for_write(void* data, std::size_t bytes) noexcept {
    if (bytes >= (std::size_t{4} << 20)) {
        constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
        const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) / kHuge * kHuge;
        const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / kHuge * kHuge;
        if (begin < end) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
    prefault_for_write(data, bytes);
}

}  // namespace qm
