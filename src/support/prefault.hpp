#pragma once
// Prefaulting memory that is about to be written in full.
//
// Fresh anonymous memory is mapped page by page on first touch, one fault each; asking the
// kernel to populate a large range at once costs one call instead (several times faster where
// faults are expensive, as under virtualization). Only for memory the caller will write anyway:
// populated pages count as resident at once.
#include <cstddef>

namespace qm {

// Populates the whole pages inside [data, data + bytes) for writing when the range is large
// (below kPrefaultMinBytes it does nothing). A kernel without the request leaves the pages to
// fault as usual; the memory is correct either way.
inline constexpr std::size_t kPrefaultMinBytes = std::size_t{1} << 18;
void prefault_for_write(void* data, std::size_t bytes) noexcept;

}  // namespace qm
