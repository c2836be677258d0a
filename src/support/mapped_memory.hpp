#pragma once
// Fresh memory for a large list or buffer that is about to be written in full: mapped at once
// instead of faulting page by page as it is filled (which costs more than the writes themselves
// where faults are expensive, as under virtualization), on huge pages when it is large enough,
// as NumPy does for its arrays.
#include <cstddef>
#include <vector>

namespace qm {

// Asks for huge pages over the whole 2 MiB pages of [data, data + bytes) when the range is at
// least 4 MiB and the kernel gives them on request (they then fault 2 MiB at a time), and
// populates the pieces before and after them; otherwise populates the range for writing
// (prefault_for_write). Best effort; never fails.
void map_for_write(void* data, std::size_t bytes) noexcept;

// Gives the whole pages inside [data, data + bytes) back to the system, for memory of a live
// block that is never read again (a list consumed front to back): they read as zeros after.
// Best effort; never fails.
void release_pages(void* data, std::size_t bytes) noexcept;

// Room for n more entries of `list` (empty or not), mapped for writing.
template <class T, class Alloc>
void reserve_mapped(std::vector<T, Alloc>& list, std::size_t n) {
    list.reserve(list.size() + n);
    map_for_write(list.data() + list.size(), n * sizeof(T));
}

// Blocks of kLargeBlockMin bytes or more get a mapping of their own, starting on a 2 MiB
// boundary and asking for huge pages from the start, so that every page of it faults as a huge
// page (a block carved from the heap may share its 2 MiB pages with memory already touched,
// which leaves them small). Smaller blocks come from operator new, aligned to 64 bytes.
inline constexpr std::size_t kLargeBlockMin = std::size_t{4} << 20;
// Throws std::bad_alloc when no memory is had.
void* allocate_block(std::size_t bytes);
// Releases a block of allocate_block, given the same size.
void release_block(void* p, std::size_t bytes) noexcept;
// A block of allocate_block of `old_bytes` resized to `new_bytes`, keeping the first
// min(old_bytes, new_bytes) bytes; the old block is gone unless this throws std::bad_alloc (then it
// is kept as it was). Large blocks are remapped by the kernel, never copied, so growing one costs
// no second copy of its contents; a block that crosses kLargeBlockMin is copied.
void* resize_block(void* p, std::size_t old_bytes, std::size_t new_bytes);

}  // namespace qm
